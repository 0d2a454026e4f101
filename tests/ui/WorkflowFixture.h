#pragma once
// A main window on a scripted lane: devices whose state the test sets, and outside
// parties that record what they were asked and answer when the test says so.
#include "engine/Dimensor.h"
#include "integration/StationServices.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/NoFramMain.h"

#include "RecordingPresenter.h"
#include "workflow/ScriptedParties.h"
#include "station/StationSandbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QtTest>
#include <atomic>
#include <functional>

class WorkflowFixture : public ScriptedParties
{
public:
    std::unique_ptr<StationSandbox> box;
    RecordingPresenter *boxes = nullptr;
    std::unique_ptr<NoFramMain> window;
    ScriptedLane *lane = nullptr;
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
        QLoggingCategory::setFilterRules(QStringLiteral("ui.status.info=false\nworkflow.status.info=false"));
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

        StationServices services = makeServices(reporting);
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
            d->curtainInit = [this] { return curtainInit ? curtainInit() : 0; };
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
        window->workflow().LeftBackgroundOk();
        window->workflow().RightBackgroundOk();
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
        window->workflow().VehicleOut();
    }
    void complete(int length = 10050, int width = 2490, int height = 3610)
    {
        complete(passage(length, width, height));
    }
    // The engine hands the passage over: its values and its frames together.
    void complete(const PassageResult &result)
    {
        vehicleOut();
        lane->st = 6;
        emit window->engine().PassageFinished(result);
    }
};
