#pragma once
// The station's measuring workflow without widgets: start and stop, background, new
// measurement, start measuring, progress, failures, completion, automatic operation and
// exit. The window, the command channel and the headless runner all drive this one object
// and the view only binds to what it says (the form, the controls, the lamps, the gauge,
// the passage for the 3D view).
//
// One phase says where the workflow stands. A phase that waits for an answer (the
// supervision service's time or start acknowledgement, the devices, the light curtain)
// holds every further command in a bounded queue; once the answer has been taken up the
// queued commands run one after the other in the order they arrived. Every answer is
// checked against the measurement that asked for it, so a late answer never acts on a
// newer form.
#include "engine/Dimensor.h"
#include "engine/PassageResult.h"
#include "integration/StationServices.h"
#include "station/judgement/Judgement.h"
#include "station/meters/AxleEvaluation.h"
#include "station/store/MeasurementStore.h"
#include "station/command/ResultFile.h"
#include "station/form/VehicleForm.h"
#include "station/types/MeasuringItems.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <array>
#include <deque>
#include <functional>
#include <memory>

class AxleMeterReader;
class LaneDevices;
class OperatorMessages;
class QThread;
class QTimer;
class WeightReader;

// The codes the status datagram carries for the host (the numbers are the wire values).
enum class StationStatus : int {
    Normal = 1,
    FrontCameraFailed = 2,
    RearCameraFailed = 3,
    NoVehicleType = 11,
    NotReadyToMeasure = 12,
    NotStartedOrNoBackground = 13,
    MeasurementRunning = 14,
};
void setStationStatus(StationStatus code);

struct MeasuringWorkflowOptions
{
    // Installs the engine's devices; the lane's real devices unless a test gives others.
    std::function<void(Dimensor &)> installDevices;
    // The pause after a shut-down before the state is read, and the engine's own pause at
    // the end of its shut-down (both 1000 ms on the lane).
    int shutdownWaitMs = 1000;
    int engineShutdownPauseMs = 1000;
    // Chooses the recording of the offline test; an empty path means the operator cancelled.
    std::function<QString()> chooseOfflineFile;
    // The station's identity as the settings hold it now (the window's settings page).
    std::function<StationIdentity()> stationIdentity;
    // Commands held while a step waits; more are refused.
    int queueLimit = 16;
};

class MeasuringWorkflow : public QObject, public WorkflowCommands
{
    Q_OBJECT
public:
    using Options = MeasuringWorkflowOptions;

    enum class Phase {
        Off,                // scanners stopped or never started
        SynchronisingClock, // start/stop asked: the supervision service's time is awaited
        Starting,           // the devices are being started on the device thread
        Stopping,           // the devices are being stopped (and the pause after)
        Started,            // scanners running, no background
        BuildingBackground, // the background is being learnt
        Ready,              // background ready, no vehicle armed
        NotifyingStart,     // the inspection-start notice awaits its answer
        Measuring,          // scanners armed: a vehicle is expected or passing
        Computing,          // the vehicle has left and its values are being computed
        Overtaken,          // ... and a new measurement waits for that to end: no result shown
        Exiting,
    };
    Q_ENUM(Phase)

    // The lamps of the three scanners.
    enum class Lamp { Off, Ready, Measuring, Blink };
    enum class Scanner { Left, Front, Right };

    // What the buttons of the view may do now.
    struct Controls
    {
        bool systemInitEnabled = true;
        bool scannersOn = false;      // the start button shows "系统关闭"
        bool buildBackground = false;
        bool backgroundReady = false; // its icon
        bool next = false;
        bool start = false;
        bool save = false;
        bool print = false;
        bool operator==(const Controls &o) const;
    };

    MeasuringWorkflow(StationServices services, std::unique_ptr<OperatorMessages> messages,
                      Options options = {}, QObject *parent = nullptr);
    ~MeasuringWorkflow() override;

    // Late parts of the options, for a view built after the workflow.
    void setOfflineFileChooser(std::function<QString()> choose) { m_options.chooseOfflineFile = std::move(choose); }
    void setStationIdentitySource(std::function<StationIdentity()> source)
    {
        m_options.stationIdentity = std::move(source);
    }

    // ---- state ------------------------------------------------------------------------
    Phase phase() const { return m_phase; }
    VehicleForm &form() { return m_form; }
    const VehicleForm &form() const { return m_form; }
    Dimensor &engine() { return m_engine; }
    LaneDevices *lane() const { return m_lane; }
    StationServices &services() { return m_services; }
    OperatorMessages &messages() { return *m_messages; }
    MeasuringItems &items() { return m_items; }
    AxleMeterReader *axleReader() const { return m_axleReader; }
    WeightReader *weightReader() const { return m_weightReader; }
    const Controls &controls() const { return m_controls; }
    Lamp lamp(Scanner s) const { return m_lamps[int(s)]; }
    int progress() const { return m_progress; }
    // The verdicts of the completion shown (judged false: none).
    const ResultVerdicts &verdicts() const { return m_verdicts; }
    // The last completion's axle evaluation and the last save's outcome.
    const AxleEvaluation &lastAxles() const { return m_lastAxles; }
    const SaveOutcome &lastSave() const { return m_lastSave; }
    StationIdentity stationIdentity() const;
    // The lane code the notices of the current inspection carry (an order's "检测线号" or
    // the settings').
    QString inspectionLineCode() const;
    int queuedCommands() const { return int(m_queue.size()); }

    bool scannersStarted() const;
    bool backgroundReady() const;
    bool autoCheck() const { return m_autoCheck; }
    bool autoCheckBusy() const { return m_autoOrder == AutoOrder::Measuring; }
    // The engine computes the passage's values (shown or, once overtaken, not).
    bool computing() const { return m_phase == Phase::Computing || m_phase == Phase::Overtaken; }
    // A start, shut-down or background build runs on the engine's device thread and its
    // answer has not been taken up yet.
    bool devicesWorking() const { return m_deviceSteps > 0; }
    // A step waits for an answer: commands are held until it comes.
    bool waiting() const;

    struct PassageFigures
    {
        int count = 0;            // passages ended since the workflow was made
        QString outcome;          // complete, DE, FE, overspeed, failed
        qint64 stallMaxMs = 0;    // longest event-loop stall since StartMeasure
        qint64 resultsMs = -1;    // VehicleOut to the values shown (-1: no VehicleOut)
        long long rssKb = 0;
    };
    PassageFigures lastPassage() const { return m_lastPassage; }

    // ---- WorkflowCommands ---------------------------------------------------------------
    void VSSystemInit() override;
    void VSSystemSystemShutdown() override;
    void VSSystemBuildBackground() override;
    void NewMeasurement() override;
    void orderMeasurement(const QString &typeCode, int checkTypeIndex, int startAxisIndex) override;
    void savedata() override;
    void goback() override;
    void gonext() override;
    void closeStation() override;
    int engineState() const override;
    VehicleForm formSnapshot() const override { return m_form; }

    // ---- the operator's other commands ---------------------------------------------------
    void StartMeasure();
    void VSSystemReadBackground();
    void ExitSystem();
    // The exit once decided (ExitSystem asks the operator first; a tool standing in for
    // him goes here): the farewell, the devices shut down, then exitDone.
    void exitStation();
    void OfflineTest();
    void QueryVehicleInfo();
    void GetWeight();
    // The vehicle type changed (its index already in the form): the type's rules.
    void VehicleTypeChange(const QString &text);
    void setAutoCheck(bool on);
    void AutoCheckTimer();
    void setPrintEnabled(bool on);
    // A command socket that could not be bound: a station under network control is deaf.
    void commandChannelFailed(const QString &why);

    // ---- settings with effects beyond their key --------------------------------------------
    void setMeasureFender(bool on);
    void setMeasureCargobox(bool on);
    void setMeasureAxisDistance(bool on);
    void setMeasurePinPos(bool on);
    void setMeasureWeight(bool on);
    void setMeasureWeightAuto(bool on);

    // ---- what the engine and the scanners report (queued from their threads) -------------
    void Processing(QString info);
    void DataError();
    void FileReadFailed();
    void VehicleSpeedIsOverSpeed();
    void PassageAborted(QString text);
    void VehicleIn();
    void VehicleOut();
    void FrontScanning(int distance);
    void LeftScanning(int distance);
    void RightScanning(int distance);
    void FrontSettingError(int code);
    void FrontWaiting();
    void LeftWaiting();
    void RightWaiting();
    void LeftBackgroundOk();
    void RightBackgroundOk();
    // The end of every passage, after the signals above.
    void passageFinished(const PassageResult &result);

signals:
    // The form changed: the view pushes it to its widgets.
    void formChanged();
    // A text for the status line (already in the form); `now`: shown before a long step.
    void statusShown(const QString &text, bool now);
    void controlsChanged();
    void lampChanged(Scanner scanner, Lamp lamp);
    void progressChanged(int percent);
    void verdictsChanged();
    void snapshotsHidden();
    // The 3D view drops its vehicle and looks from the front (a new measurement).
    void view3DCleared();
    // A completed passage for the 3D view.
    void passageShown(const PassageResult &result);
    void vehicleTypeFocused();
    void browseBack();
    void browseNext();
    // The view closes (closeStation) and, after the exit, quits.
    void closeRequested();
    void exitDone();
    void phaseChanged(Phase phase);

private:
    using Command = std::function<void()>;
    // Runs `command` now, or holds it while a step waits (refused when the queue is full).
    bool submit(const char *name, Command command);
    void setPhase(Phase phase);
    void runQueued();
    void setStatus(const QString &text);
    void showStatusNow(const QString &text);
    void setLamp(Scanner s, Lamp lamp);
    void setLamps(Lamp lamp);
    void blink(Scanner s);
    void setControls(const std::function<void(Controls &)> &change);
    void setProgress(int percent);
    void information(const QString &title, const QString &text);
    void warning(const QString &title, const QString &text);
    bool question(const QString &title, const QString &text);
    bool inNetworkControl() const;
    int declaredLength() const;
    void runDeviceStep(std::function<bool()> work, std::function<void(bool)> then);
    void afterDeviceSteps(std::function<void()> next);
    void deviceStepDone();

    void doSystemInit();
    void doShutdown();
    void doBuildBackground();
    void doNewMeasurement();
    void doStartMeasure();
    void doOrder(const QString &typeCode, int checkTypeIndex, int startAxisIndex);
    void startScanners();
    void startDone(bool started);
    void shutDownScanners(bool command);
    void shutDownDone(bool command);
    void backgroundSideReady();
    void stopMeasuringAndCloseRecords();
    void prepareForm();
    bool removeOldPictures();
    void armScanners();
    void reinitialiseLightCurtain();
    void lightCurtainReady(int result);
    void complete(const PassageResult &result);
    bool passageEnds();
    void engineFailed(const QString &status, const char *outcome);
    void sendPhotoNotices(int generation);
    ResultVerdicts judgeForm() const;
    ResultFileValues resultFileValues(const ResultVerdicts &v) const;
    void applyVehicleInfo(const VehicleInfoAnswer &answer);
    void setStartAxis(int index);
    // The automatic check may take the next order (its passage has ended, or it is reset).
    void endAutoOrder();
    void finishSave();
    void startStallWatch();
    void stopStallWatch();
    void stallTick();
    void logPassage(const QString &outcome);
    void connectEngine();
    void openMeters();

    Options m_options;
    StationServices m_services;
    std::unique_ptr<OperatorMessages> m_messages;
    VehicleForm m_form;
    Dimensor m_engine;
    LaneDevices *m_lane = nullptr;
    MeasuringItems m_items;
    AxleMeterReader *m_axleReader = nullptr;
    WeightReader *m_weightReader = nullptr;

    Phase m_phase = Phase::Off;
    Phase m_beforeWait = Phase::Off; // where a clock or start notice wait returns to
    std::deque<std::pair<const char *, Command>> m_queue;
    bool m_running = false;         // a command runs (the queue waits for it)
    Controls m_controls;
    Lamp m_lamps[3] = {Lamp::Off, Lamp::Off, Lamp::Off};
    bool m_blinkPhase[3] = {false, false, false};
    int m_progress = 0;
    ResultVerdicts m_verdicts;
    AxleEvaluation m_lastAxles;
    SaveOutcome m_lastSave;

    bool m_leftBackgroundOk = false;
    bool m_rightBackgroundOk = false;
    bool m_autoCheck = false;
    // Where the order file's order stands in automatic operation: its vehicle asked for,
    // then measured until its passage ends. Beside the phase: the order spans several.
    enum class AutoOrder { None, Querying, Measuring };
    AutoOrder m_autoOrder = AutoOrder::None;
    // Beside the phase: the offline analysis runs on the engine's thread whether the
    // scanners are off, started or ready, and the phase stays theirs.
    bool m_offlineRunning = false;
    // The last passage has ended; its late texts are dropped until the next one is armed
    // (an offline analysis, which leaves the phase alone, sends them too).
    bool m_passageEnded = false;
    bool m_orderRestartBlocked = false; // an order file that could not be removed
    int m_deviceSteps = 0;
    std::function<void()> m_afterDeviceSteps;
    // Bumped by every new measurement and query: answers to older ones are dropped.
    int m_generation = 0;
    QString m_orderLineCode;            // "检测线号" of the current order, empty: the settings'
    int m_photosPending = 0;            // photo notices of the completion not yet answered
    bool m_saveAfterPhotos = false;     // the automatic save waits for them
    // Camera pictures 1 and 2 left from an earlier vehicle that could not be removed.
    std::array<bool, 2> m_stalePictures{};

    static constexpr int StallTickMs = 5;
    QTimer *m_stallTimer = nullptr;
    QTimer *m_autoCheckTimer = nullptr;
    QElapsedTimer m_stallTick;
    qint64 m_stallMaxMs = 0;
    PassageFigures m_lastPassage;
    QElapsedTimer m_sinceVehicleOut;
    qint64 m_vehicleOutToResultsMs = -1;
};
