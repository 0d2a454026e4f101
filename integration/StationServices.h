#pragma once
// The outside parties as the measuring workflow sees them: the LED board, the cameras, the
// supervision web service, the vehicle-information command and the hand-over of a stored
// record (upload, result database). The main window holds one StationServices; each part
// is an interface whose calls return at once and whose answers arrive later on the GUI
// thread, so no step of the workflow waits on a peer.
//
// Answers: every `done` callback runs on the GUI thread, queued (never inside the call
// that asked), exactly once, and not at all once `context` is destroyed. A workflow step
// continues in its callback.
//
// The Null* implementations answer at once as "absent" (no board, cameras never
// connected, reporting off, no vehicle data), so the workflow's no-board and
// reporting-off branches run until a real implementation is installed.
#include "station/form/VehicleForm.h"

#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// ---- LED board -----------------------------------------------------------------------
// The texts of each workflow step, shown as the board's kind shows them; the board paces
// its own pauses (100 ms between clears, 300 ms between lines) on a timer, never by
// sleeping the caller, and one call's packets never interleave with the next call's.
class LedBoard : public QObject
{
    Q_OBJECT
public:
    enum class Kind { None, Network, Serial };
    using QObject::QObject;
    ~LedBoard() override = default;

    // Network only when the start-up greeting reached the board (NetworkLedPresent).
    virtual Kind kind() const = 0;
    // Start-up greeting (main window construction).
    virtual void greet() = 0;
    // NewMeasurement step 4: wait at the stop line / "号牌" + plate, "测量即将开始,请等待测量指令".
    virtual void showAwaitingOrder(const QString &plate) = 0;
    // StartMeasure step 5: "请控制车速!" / "号牌" + plate, "请注意控制车速!".
    virtual void showControlSpeed(const QString &plate) = 0;
    // Over-speed failure: "超过限定车速" / "  测量不成功:  ", "超过限定车速".
    virtual void showOverSpeed() = 0;
    // Completion step 7: the network board shows `summary`; the serial board shows
    // `verdictLine` ("  测量结果:  " or "测量结果:合格"/"测量结果:不合格") then `summary`.
    virtual void showResult(const QString &verdictLine, const QString &summary) = 0;
    // Exit: the farewell, then `done` once it is on the wire (the caller then waits
    // 1000 ms and quits).
    virtual void farewell(bool networkControlMode, QObject *context, std::function<void()> done) = 0;

signals:
    // Texts for the status line ("Led文本数据提交失败！", "Led数据发送失败！").
    void statusText(const QString &text);
};

class NullLedBoard : public LedBoard
{
public:
    using LedBoard::LedBoard;
    Kind kind() const override { return Kind::None; }
    void greet() override {}
    void showAwaitingOrder(const QString &) override {}
    void showControlSpeed(const QString &) override {}
    void showOverSpeed() override {}
    void showResult(const QString &, const QString &) override {}
    void farewell(bool, QObject *context, std::function<void()> done) override;
};

// ---- cameras -------------------------------------------------------------------------
class CameraService : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CameraService() override = default;

    // Once, while the main window is built; outcomes arrive as connectFailed.
    virtual void connectCameras() = 0;
    // n = 1 front, 2 rear: writes the newest live picture to "C:\VMTemp\<n>.jpg" (mapped)
    // and reports it with snapshotTaken; never waits on the network.
    virtual void captureSnapshot(int n) = 0;

signals:
    // A live picture for widget_FrontCamera (1) or widget_RearCamera (2).
    void liveFrame(int camera, const QImage &picture);
    // After captureSnapshot: the file written, or ok == false ("图片不存在").
    void snapshotTaken(int camera, const QString &path, bool ok);
    // Connecting failed: StationStatusCode 2 or 3, and the box unless in network control mode.
    void connectFailed(int camera);
};

class NullCameraService : public CameraService
{
public:
    using CameraService::CameraService;
    void connectCameras() override {}
    void captureSnapshot(int) override {}
};

// ---- supervision web service (the workflow's calls) ----------------------------------
class SupervisionService
{
public:
    virtual ~SupervisionService() = default;
    // ReportToSupervision.
    virtual bool reporting() const = 0;
    // VSSystemInit step 1: ask the service for its time and set the clock from it; `done`
    // runs when that is over, whatever the outcome (a failure is logged by the service).
    // The question carries the station's identity as every other request does.
    virtual void synchroniseClock(const StationIdentity &station, QObject *context,
                                  std::function<void()> done) = 0;
    // StartMeasure step 3 ("18C55"): accepted when the answer's code is "1".
    virtual void notifyInspectionStart(const VehicleForm &form, const StationIdentity &station,
                                       QObject *context, std::function<void(bool accepted)> done) = 0;
    // Completion step 9: one photo notice of kind "0360" or "0361".
    virtual void notifyPhoto(const VehicleForm &form, const StationIdentity &station,
                             const QString &photoKind, QObject *context,
                             std::function<void(bool accepted)> done) = 0;
};

class NullSupervisionService : public SupervisionService
{
public:
    bool reporting() const override { return false; }
    void synchroniseClock(const StationIdentity &, QObject *context, std::function<void()> done) override;
    void notifyInspectionStart(const VehicleForm &, const StationIdentity &, QObject *context,
                               std::function<void(bool)> done) override;
    void notifyPhoto(const VehicleForm &, const StationIdentity &, const QString &,
                     QObject *context, std::function<void(bool)> done) override;
};

// ---- vehicle-information command (QueryVehicleInfo, "获取信息") -----------------------
struct VehicleInfoAnswer
{
    bool ok = false;       // what QueryVehicleInfo returns (the auto check starts on true)
    VehicleForm filled;    // the asked form with the vehicle fields the source filled
    bool hasData = false;  // `filled` carries data to apply to the window's form
    // From an order file: the lane code "检测线号" for edit_linecode (hasLineCode false: keep).
    bool hasLineCode = false;
    QString lineCode;
};

class VehicleInfoSource
{
public:
    virtual ~VehicleInfoSource() = default;
    // Reads the order file, the result database or the supervision service, by the
    // command channel's precedence. `autoCheck`: asked by the auto-check timer (no box
    // for a missing order file). An answer overtaken by a newer query or by
    // NewMeasurement is the caller's to drop. Applying `filled`, set cb_VehicleType first
    // (its rules run) and the declared values after it, so the source's values remain.
    virtual void queryVehicleInfo(const VehicleForm &form, const StationIdentity &station,
                                  bool autoCheck, QObject *context,
                                  std::function<void(VehicleInfoAnswer)> done) = 0;
};

class NullVehicleInfoSource : public VehicleInfoSource
{
public:
    void queryVehicleInfo(const VehicleForm &form, const StationIdentity &, bool, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override;
};

// ---- hand-over of a stored record ---------------------------------------------------
// Called by the save once its transaction has committed: uploads to the supervision
// service (with the end notice) and updates the result database. Never waits; reports its
// own failures. `storedAt` is the time the save used for the record (the end notice and
// the result database carry it); an invalid one means now.
class RecordReporter
{
public:
    virtual ~RecordReporter() = default;
    virtual void recordStored(const VehicleForm &form, const StationIdentity &station,
                              bool dimensionsPass, const QDateTime &storedAt = QDateTime()) = 0;
};

class NullRecordReporter : public RecordReporter
{
public:
    void recordStored(const VehicleForm &, const StationIdentity &, bool, const QDateTime &) override {}
};

// ---- the workflow as the command channel drives it -----------------------------------
// MeasuringWorkflow implements it; the window's buttons and the command channel (for each
// UDP command) call the same object.
class WorkflowCommands
{
public:
    virtual ~WorkflowCommands() = default;
    virtual void VSSystemInit() = 0;                 // 3
    virtual void VSSystemSystemShutdown() = 0;       // 4
    virtual void VSSystemBuildBackground() = 0;      // 5
    virtual void NewMeasurement() = 0;               // 6
    // 7: cb_VehicleType's edit text := typeCode, cb_CheckType's index, cb_StartAxis's
    // index, then StartMeasure.
    virtual void orderMeasurement(const QString &typeCode, int checkTypeIndex, int startAxisIndex) = 0;
    virtual void savedata() = 0;                     // 8
    virtual void goback() = 0;                       // 9
    virtual void gonext() = 0;                       // 10
    virtual void closeStation() = 0;                 // 11
    // For the status datagram: the engine's state code and a snapshot of the form.
    virtual int engineState() const = 0;
    virtual VehicleForm formSnapshot() const = 0;
};

// Everything the main window talks to outside the lane. Missing parts are Null*.
struct StationServices
{
    std::unique_ptr<LedBoard> led;
    std::unique_ptr<CameraService> cameras;
    std::unique_ptr<SupervisionService> supervision;
    std::unique_ptr<VehicleInfoSource> vehicleInfo;
    std::unique_ptr<RecordReporter> reporter;

    // Fills every missing part with its Null implementation.
    void fillMissing();
};
