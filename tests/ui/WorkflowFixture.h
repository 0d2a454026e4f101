#pragma once
// A main window on a scripted lane: devices whose state the test sets, and outside
// parties that record what they were asked and answer when the test says so.
#include "engine/Dimensor.h"
#include "integration/StationServices.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/NoFramMain.h"

#include "RecordingPresenter.h"
#include "station/StationSandbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QtTest>
#include <atomic>
#include <functional>

// The lane's devices as the engine sees them, moved by the test.
class ScriptedLane : public DeviceOperations
{
public:
    explicit ScriptedLane(Dimensor &engine) : m_engine(engine) {}

    bool startSucceeds = true;
    bool loadSucceeds = true;
    // Set on the engine's device thread by start, shut-down and background work, read by
    // the test on its own.
    std::atomic<int> st{1};
    int startMeasurementCalls = 0;
    int stopMeasurementCalls = 0;
    std::atomic<int> shutDownCalls{0};
    // Called first by the start and the shut-down, on the engine's device thread: a test
    // holds a device there as a scanner that answers late.
    std::function<void()> hold;

    bool startSystem() override
    {
        if (hold)
            hold();
        if (!startSucceeds) {
            m_engine.setDevicePresence(false, true, false, false);
            m_engine.setStartFailure(QStringLiteral("右侧雷达无法连接，前置雷达无法连接"));
            m_engine.setStatus(4);
            st = 4;
            return false;
        }
        m_engine.setDevicePresence(false, true, true, true);
        st = 3;
        m_engine.setStatus(3);
        return true;
    }
    bool shutDown() override
    {
        if (hold)
            hold();
        ++shutDownCalls;
        st = 1;
        return true;
    }
    int state() override
    {
        m_engine.setStatus(st);
        return st;
    }
    bool buildBackground() override
    {
        if (st == 3)
            st = 5;
        return true;
    }
    bool loadBackgrounds() override
    {
        st = loadSucceeds ? 6 : 7;
        return loadSucceeds;
    }
    bool startMeasurement() override
    {
        ++startMeasurementCalls;
        if (st != 6 && st != 8 && st != 9)
            return false;
        st = 9;
        return true;
    }
    bool stopMeasurement() override
    {
        ++stopMeasurementCalls;
        if (st != 6 && st != 8)
            return false;
        st = 8;
        return true;
    }
    void applyCalibration(CalibrationItem, int, int) override {}
    ScanMailbox *latestScans(int) override { return nullptr; }
    int frontReportedDistance() const override { return 0; }

private:
    Dimensor &m_engine;
};

class RecordingLed : public LedBoard
{
public:
    Kind boardKind = Kind::None;
    QStringList calls;
    Kind kind() const override { return boardKind; }
    void greet() override { calls << "greet"; }
    void showAwaitingOrder(const QString &plate) override { calls << "awaiting " + plate; }
    void showControlSpeed(const QString &plate) override { calls << "speed " + plate; }
    void showOverSpeed() override { calls << "overspeed"; }
    void showResult(const QString &verdictLine, const QString &summary) override
    {
        calls << "result " + verdictLine + "|" + summary;
    }
    void farewell(bool networkControlMode, QObject *context, std::function<void()> done) override
    {
        calls << QStringLiteral("farewell %1").arg(networkControlMode);
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    }
};

class RecordingCameras : public CameraService
{
public:
    QList<int> captured;
    void connectCameras() override {}
    void captureSnapshot(int n) override { captured << n; }
};

// Holds each answer until the test releases it.
class ScriptedSupervision : public SupervisionService
{
public:
    bool reportingOn = false;
    QList<std::function<void()>> pending;
    QStringList asked;
    bool answer = true;

    bool reporting() const override { return reportingOn; }
    void synchroniseClock(const StationIdentity &, QObject *context, std::function<void()> done) override
    {
        asked << "clock";
        hold(context, [done] { done(); });
    }
    void notifyInspectionStart(const VehicleForm &form, const StationIdentity &, QObject *context,
                               std::function<void(bool)> done) override
    {
        asked << "start " + form.le_plateNo.text;
        hold(context, [this, done] { done(answer); });
    }
    void notifyPhoto(const VehicleForm &, const StationIdentity &, const QString &kind, QObject *context,
                     std::function<void(bool)> done) override
    {
        asked << "photo " + kind;
        hold(context, [this, done] { done(answer); });
    }
    // Releases every held answer (queued, as a real service answers).
    void releaseAll()
    {
        const auto answers = pending;
        pending.clear();
        for (const auto &a : answers)
            a();
    }
    bool autoRelease = true;

private:
    void hold(QObject *context, std::function<void()> f)
    {
        if (autoRelease)
            QMetaObject::invokeMethod(context, std::move(f), Qt::QueuedConnection);
        else
            pending << [context, f] { QMetaObject::invokeMethod(context, f, Qt::QueuedConnection); };
    }
};

class ScriptedVehicleInfo : public VehicleInfoSource
{
public:
    VehicleInfoAnswer answer;
    int asked = 0;
    void queryVehicleInfo(const VehicleForm &form, const StationIdentity &, bool, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override
    {
        ++asked;
        VehicleInfoAnswer a = answer;
        if (!a.hasData)
            a.filled = form;
        QMetaObject::invokeMethod(context, [done, a] { done(a); }, Qt::QueuedConnection);
    }
};

class RecordingReporter : public RecordReporter
{
public:
    int stored = 0;
    void recordStored(const VehicleForm &, const StationIdentity &, bool, const QDateTime &) override { ++stored; }
};

class WorkflowFixture
{
public:
    std::unique_ptr<StationSandbox> box;
    RecordingPresenter *boxes = nullptr;
    std::unique_ptr<NoFramMain> window;
    ScriptedLane *lane = nullptr;
    RecordingLed *led = nullptr;
    RecordingCameras *cameras = nullptr;
    ScriptedSupervision *supervision = nullptr;
    ScriptedVehicleInfo *vehicleInfo = nullptr;
    RecordingReporter *reporter = nullptr;
    int quits = 0;
    int offlineAsked = 0;
    QString offlineFile;
    // The light curtain's configuration, run on the window's worker thread.
    std::function<int()> curtainInit;

    // `outside` may replace the scripted parties with real ones before the window is built
    // (the replaced parts' pointers below are then null).
    WorkflowFixture(bool networkControl = false, bool reporting = false, bool commandFiles = false,
                    const std::function<void(StationServices &)> &outside = {})
    {
        // Every status text is logged; the tests read the form instead.
        QLoggingCategory::setFilterRules(QStringLiteral("ui.status.info=false"));
        box = std::make_unique<StationSandbox>();
        StationDatabase::open();
        boxes = RecordingPresenter::install();
        CurrentUser = {1001, "admin", AdministratorPermission};
        NetworkControlMode = networkControl;
        ReportToSupervision = reporting;
        CommandFileMode = commandFiles;
        StationSettings::setValue(keys::ConnectNetmode, reporting);
        StationSettings::setValue(keys::CommandNetmode, commandFiles);
        StationSettings::setValue(keys::CommandNetFilePath, box->root() + "/cmd");
        QDir(box->root()).mkpath("cmd");

        StationServices services;
        auto l = std::make_unique<RecordingLed>();
        led = l.get();
        services.led = std::move(l);
        auto c = std::make_unique<RecordingCameras>();
        cameras = c.get();
        services.cameras = std::move(c);
        auto s = std::make_unique<ScriptedSupervision>();
        supervision = s.get();
        supervision->reportingOn = reporting;
        services.supervision = std::move(s);
        auto v = std::make_unique<ScriptedVehicleInfo>();
        vehicleInfo = v.get();
        services.vehicleInfo = std::move(v);
        auto r = std::make_unique<RecordingReporter>();
        reporter = r.get();
        services.reporter = std::move(r);
        if (outside) {
            outside(services);
            if (services.supervision.get() != supervision)
                supervision = nullptr;
            if (services.vehicleInfo.get() != vehicleInfo)
                vehicleInfo = nullptr;
            if (services.reporter.get() != reporter)
                reporter = nullptr;
        }

        NoFramMainOptions options;
        options.installDevices = [this](Dimensor &e) {
            auto d = std::make_unique<ScriptedLane>(e);
            lane = d.get();
            e.setDevices(std::move(d));
        };
        options.shutdownWaitMs = 0;
        options.engineShutdownPauseMs = 0;
        options.quit = [this] { ++quits; };
        options.chooseOfflineFile = [this] {
            ++offlineAsked;
            return offlineFile;
        };
        options.initialiseLightCurtain = [this] { return curtainInit ? curtainInit() : 0; };
        window = std::make_unique<NoFramMain>(std::move(services), options);
        window->show();
    }
    ~WorkflowFixture()
    {
        window.reset();
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        NetworkControlMode = false;
        ReportToSupervision = false;
        CommandFileMode = false;
    }

    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return window->findChild<T *>(name);
    }
    QAbstractButton *button(const QString &name) const { return child<QAbstractButton>(name); }
    bool enabled(const QString &name) const { return child(name)->isEnabled(); }
    QString status() const { return window->form().lb_InfoLabel.text; }
    QString cmd(const QString &file) const { return box->root() + "/cmd/" + file; }

    void click(const QString &name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Scanners started (the clock answer arrives queued).
    bool start()
    {
        click("tb_SystemInit");
        return QTest::qWaitFor([&] { return window->scannersStarted(); }, 5000);
    }
    // Background built: both side scanners report.
    bool background()
    {
        click("tb_BuildBackground");
        // The build runs on the engine's device thread; the lane moves on once it has.
        if (!QTest::qWaitFor([&] { return !window->devicesWorking(); }, 5000))
            return false;
        lane->st = 6;
        window->LeftBackgroundOk();
        window->RightBackgroundOk();
        return window->backgroundReady();
    }
    // A new measurement with a vehicle type and declared values.
    void newVehicle(const QString &type = "H21 中型普通货车", const QString &length = "10000")
    {
        click("tb_next");
        window->form().cb_VehicleType.text = type;
        window->form().le_length.text = length;
        window->form().le_width.text = "2500";
        window->form().le_height.text = "3600";
        window->form().le_plateNo.text = "A12345";
        window->pushForm();
    }
    // Measuring: the scanners armed.
    bool measure()
    {
        click("tb_Start");
        return QTest::qWaitFor([&] { return lane->st == 9; }, 5000);
    }
    // The vehicle left; the engine computes.
    void vehicleOut()
    {
        lane->st = 8;
        window->VehicleOut();
    }
    void complete(int length = 10050, int width = 2490, int height = 3610)
    {
        vehicleOut();
        lane->st = 6;
        window->ScanComplete(length, width, height, 600, 610, 2300, 6000, "{abc}");
    }
};
