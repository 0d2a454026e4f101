// The measuring workflow without a window: commands held while a step waits and run in
// their order, what the supervision service hears around a completion, the host's start
// axle and lane code, the axle evaluation's own messages, and the failures that must
// reach the operator instead of the log only.
#include "workflow/MeasuringWorkflow.h"

#include "ScriptedParties.h"
#include "station/RecordingMessages.h"
#include "station/StationSandbox.h"

#include "config/StationSettings.h"
#include "platform/DrivePathMap.h"
#include "station/database/StationDatabase.h"
#include "station/meters/AxleEvaluation.h"
#include "station/meters/AxleMeterReader.h"
#include "station/state/StationState.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QLoggingCategory>
#include <QtTest>

namespace {

PassageResult completed(int length = 10050, int width = 2490, int height = 3610)
{
    PassageResult r;
    r.length = length;
    r.width = width;
    r.height = height;
    r.recordBase = "Datas//0//R20260101_120000$";
    r.imageName = "{abc}";
    return r;
}

// A workflow on a scripted lane with recording parties; no window anywhere.
struct Flow : ScriptedParties
{
    StationSandbox box;
    RecordingMessages *messages = nullptr;
    ScriptedLane *lane = nullptr;
    QString offlineFile = QStringLiteral("unset");
    int offlineAsked = 0;
    std::unique_ptr<MeasuringWorkflow> flow;

    explicit Flow(bool network = false, bool reporting = false, bool commandFiles = false, int queueLimit = 16)
    {
        QLoggingCategory::setFilterRules(QStringLiteral("workflow.status.info=false\nworkflow.info=false"));
        StationDatabase::open();
        CurrentUser = {1001, "admin", AdministratorPermission};
        NetworkControlMode = network;
        ReportToSupervision = reporting;
        CommandFileMode = commandFiles;
        StationSettings::setValue(keys::ConnectNetmode, reporting);
        StationSettings::setValue(keys::CommandNetmode, commandFiles);
        StationSettings::setValue(keys::CommandNetFilePath, box.root() + "/cmd");
        QDir(box.root()).mkpath("cmd");

        StationServices services = makeServices(reporting);
        auto m = std::make_unique<RecordingMessages>();
        messages = m.get();

        MeasuringWorkflowOptions options;
        options.installDevices = [this](Dimensor &e) {
            auto d = std::make_unique<ScriptedLane>(e);
            lane = d.get();
            e.setDevices(std::move(d));
        };
        options.shutdownWaitMs = 0;
        options.engineShutdownPauseMs = 0;
        options.chooseOfflineFile = [this] {
            ++offlineAsked;
            return offlineFile;
        };
        options.stationIdentity = [] {
            StationIdentity id;
            id.dept = QStringLiteral("测试站");
            id.linecode = QStringLiteral("01");
            return id;
        };
        options.queueLimit = queueLimit;
        flow = std::make_unique<MeasuringWorkflow>(std::move(services), std::move(m), options);
    }
    ~Flow()
    {
        flow.reset();
        StationDatabase::close();
        NetworkControlMode = false;
        ReportToSupervision = false;
        CommandFileMode = false;
    }
    MeasuringWorkflow &w() { return *flow; }
    QString status() const { return flow->form().lb_InfoLabel.text; }
    QString cmd(const QString &file) const { return box.root() + "/cmd/" + file; }

    bool start()
    {
        w().VSSystemInit();
        return QTest::qWaitFor([&] { return w().scannersStarted() && !w().waiting(); }, 5000);
    }
    bool background()
    {
        w().VSSystemBuildBackground();
        if (!QTest::qWaitFor([&] { return !w().devicesWorking(); }, 5000))
            return false;
        lane->st = 6;
        w().LeftBackgroundOk();
        w().RightBackgroundOk();
        return w().backgroundReady();
    }
    void newVehicle(const QString &type = QStringLiteral("H21 中型普通货车"))
    {
        w().NewMeasurement();
        VehicleForm &f = w().form();
        w().VehicleTypeChange(type);
        f.le_length.text = "10000";
        f.le_width.text = "2500";
        f.le_height.text = "3600";
        f.le_plateNo.text = "A12345";
        f.le_VIN.text = "LTEST000000000001";
        f.le_VehicleOwner.text = "测试";
        if (f.le_Serialnumber.text.isEmpty())
            f.le_Serialnumber.text = "012026010100001";
    }
    bool measure()
    {
        w().StartMeasure();
        return QTest::qWaitFor([&] { return lane->st == 9; }, 5000);
    }
    void complete(const PassageResult &r = completed())
    {
        lane->st = 8;
        w().VehicleOut();
        lane->st = 6;
        w().passageFinished(r);
    }
};

} // namespace

class TestMeasuringWorkflow : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { QTest::qWait(1); }

    // Commands that arrive while a step waits for its answer run afterwards, one after the
    // other, in the order they came, as a station taking them on one thread would.
    void commandsWaitForThePendingStep_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("clock before a start") << "clock";
        QTest::newRow("devices starting") << "devices";
        QTest::newRow("inspection-start notice") << "notice";
    }
    void commandsWaitForThePendingStep()
    {
        QFETCH(QString, pending);
        Flow f(true, true);
        if (pending == "clock" || pending == "devices") {
            if (pending == "clock")
                f.supervision->autoRelease = false;
            // Released with room to spare: the start and every later device call pass.
            QSemaphore gate;
            if (pending == "devices")
                f.lane->hold = [&gate] { gate.acquire(); };
            auto releaseGate = qScopeGuard([&gate] { gate.release(1000); });
            f.w().VSSystemInit();
            f.w().VSSystemBuildBackground();
            f.w().NewMeasurement();
            QCOMPARE(f.w().queuedCommands(), 2);
            QVERIFY(!f.w().backgroundReady());
            if (pending == "clock") {
                QCOMPARE(f.status(), QString());
                f.supervision->releaseAll();
            } else {
                QTRY_VERIFY(f.w().devicesWorking());
                QCOMPARE(f.status(), QString("系统启动中..."));
                gate.release(1000);
            }
            // The start answered, then the background ran; the new measurement waits for the
            // build's device step, then runs (refused: no background yet, code 13).
            QTRY_COMPARE(f.w().queuedCommands(), 0);
            QTRY_COMPARE(int(f.w().phase()), int(MeasuringWorkflow::Phase::BuildingBackground));
            QCOMPARE(StationStatusCode.load(), 13);
            QTRY_COMPARE(f.lane->st.load(), 5);
            return;
        }
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        f.supervision->autoRelease = false;
        f.w().StartMeasure();
        const QString plate = f.w().form().le_plateNo.text;
        f.w().NewMeasurement();
        f.w().savedata();
        QCOMPARE(f.w().queuedCommands(), 2);
        // Nothing of the new measurement has touched the form the notice is about.
        QCOMPARE(f.w().form().le_plateNo.text, plate);
        QCOMPARE(f.w().form().le_length.text, QString("10000"));
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        f.supervision->releaseAll();
        // Armed for the form it was asked for, then ended by the new measurement.
        QTRY_COMPARE(f.w().queuedCommands(), 0);
        QCOMPARE(f.lane->startMeasurementCalls, 1);
        QCOMPARE(f.w().form().le_length.text, QString());
        QCOMPARE(f.reporter->stored, 0);
    }

    void aFullQueueRefusesAndSaysSo()
    {
        Flow f(true, true, false, 3);
        f.supervision->autoRelease = false;
        f.w().VSSystemInit();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("new measurement refused: already 3 commands wait"));
        for (int i = 0; i < 4; ++i)
            f.w().NewMeasurement();
        QCOMPARE(f.w().queuedCommands(), 3);
        f.supervision->releaseAll();
        QTRY_COMPARE(f.w().queuedCommands(), 0);
    }

    // Both photo notices belong to the completion: the service hears 0360, then 0361, and
    // only then the save's upload; a command meanwhile waits instead of dropping the second.
    void photoNoticesComeBeforeTheSave_data()
    {
        QTest::addColumn<QString>("save");
        QTest::newRow("automatic save") << "auto";
        QTest::newRow("operator saves at once") << "operator";
        QTest::newRow("new measurement at once") << "next";
    }
    void photoNoticesComeBeforeTheSave()
    {
        QFETCH(QString, save);
        const bool automatic = save == "auto";
        Flow f(true, true, automatic);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        if (automatic) {
            QFile order(f.cmd("TestCmd.flag"));
            QVERIFY(order.open(QIODevice::WriteOnly));
            order.close();
            f.w().setAutoCheck(true);
        }
        QVERIFY(f.measure());
        f.supervision->autoRelease = false;
        f.complete();
        if (save == "operator")
            f.w().savedata();
        else if (save == "next")
            f.w().NewMeasurement();
        QCOMPARE(f.supervision->asked.mid(2), QStringList{"photo 0360"});
        QCOMPARE(f.reporter->stored, 0);
        f.supervision->releaseAll();
        QTRY_COMPARE(f.supervision->asked.mid(2), (QStringList{"photo 0360", "photo 0361"}));
        QCOMPARE(f.reporter->stored, 0);
        f.supervision->releaseAll();
        QTRY_VERIFY(!f.w().waiting());
        QVERIFY2(f.reporter->stored == (save == "next" ? 0 : 1), qPrintable(f.w().lastSave().cause + " / " + f.status()));
        if (save == "next")
            QCOMPARE(f.w().form().le_length_m.text, QString());
    }

    // The host's start axle (command 7, or the order file) is what the axle evaluation reads.
    void orderedStartAxleReachesTheEvaluation_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("byOrderFile");
        for (int i = 0; i < StartAxisEntries().size(); ++i) {
            QTest::addRow("command, entry %d", i) << "B11 重型普通半挂车" << i << false;
            QTest::addRow("order file, entry %d", i) << "B11 重型普通半挂车" << i << true;
        }
    }
    void orderedStartAxleReachesTheEvaluation()
    {
        QFETCH(QString, type);
        QFETCH(int, index);
        QFETCH(bool, byOrderFile);
        Flow f(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        if (byOrderFile) {
            VehicleInfoAnswer a;
            a.ok = a.hasData = true;
            a.filled = f.w().form();
            a.filled.cb_VehicleType.text = type;
            a.filled.cb_StartAxis.index = index;
            f.vehicleInfo->answer = a;
            f.w().QueryVehicleInfo();
            QTRY_COMPARE(f.vehicleInfo->asked, 1);
            QTRY_COMPARE(f.w().form().cb_VehicleType.text, type);
        } else {
            f.w().orderMeasurement(type, 0, index);
        }
        const QString entry = StartAxisEntries().at(index);
        QCOMPARE(f.w().form().cb_StartAxis.index, index);
        QCOMPARE(AxleEvaluationInput::fromSettings(f.w().form(), 0).startAxis, entry);
    }

    // The order's lane code is the one every notice of its inspection carries; the next
    // inspection without an order goes back to the station's.
    void orderLaneCodeReachesTheNotices()
    {
        Flow f(true, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        VehicleInfoAnswer a;
        a.ok = a.hasData = true;
        a.filled = f.w().form();
        a.hasLineCode = true;
        a.lineCode = QStringLiteral("07");
        f.vehicleInfo->answer = a;
        f.w().QueryVehicleInfo();
        QTRY_COMPARE(f.w().inspectionLineCode(), QString("07"));
        QVERIFY(f.measure());
        f.complete();
        QTRY_COMPARE(f.supervision->lineCodes.size(), 3);
        QCOMPARE(f.supervision->lineCodes, (QStringList{"07", "07", "07"}));
        QTRY_VERIFY(!f.w().waiting());
        f.w().NewMeasurement();
        QCOMPARE(f.w().inspectionLineCode(), QString("01"));
    }

    // What the axle evaluation has to say stays beside the completion's text and is logged.
    void axleEvaluationMessageIsShownAndLogged()
    {
        Flow f(true);
        // Port 0 is no port: the meter stays closed and its events are the test's.
        StationSettings::setValue(keys::AxisDistancePort, 0);
        StationSettings::setValue(keys::CheckAxisDisatnce, true);
        StationSettings::setValue(keys::AxisMeasurePinPos, true);
        f.w().setMeasureAxisDistance(true);
        f.w().setMeasurePinPos(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        f.w().orderMeasurement(QStringLiteral("B11 重型普通半挂车"), 0, 0);
        QTRY_COMPARE(f.lane->st.load(), 9);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("axle evaluation: 车轮定位参数输入错误，必须大于2"));
        PassageResult r = completed();
        r.kingpinPosition = 1200;
        f.complete(r);
        QVERIFY2(f.status().startsWith("测量完成，请打印报表"), qPrintable(f.status()));
        QVERIFY2(f.status().contains("车轮定位参数输入错误，必须大于2"), qPrintable(f.status()));
    }

    // A cancelled offline-test dialog asks nothing of the engine; a stored background is
    // not loaded under a vehicle being measured.
    void offlineCancelAndBackgroundWhileMeasuring()
    {
        Flow f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.offlineFile.clear();
        const QString before = f.status();
        f.w().OfflineTest();
        QCOMPARE(f.offlineAsked, 1);
        QCOMPARE(f.status(), before);
        QVERIFY(!f.w().form().offlineTest);

        f.newVehicle();
        QVERIFY(f.measure());
        f.w().VSSystemReadBackground();
        QCOMPARE(f.status(), QString("测量进行中，不能读取测量环境背景！"));
        QCOMPARE(f.lane->st.load(), 9);
        QCOMPARE(int(f.w().phase()), int(MeasuringWorkflow::Phase::Measuring));
    }

    // Files the workflow cannot remove are shown, and never act as new: an old picture is
    // not filed with the next record, an order file does not start the next passage again.
    void filesThatCannotBeRemoved_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("old camera picture") << "picture";
        QTest::newRow("order file") << "order";
    }
    void filesThatCannotBeRemoved()
    {
        QFETCH(QString, file);
        const bool order = file == "order";
        Flow f(false, false, order);
        QVERIFY(f.start());
        QVERIFY(f.background());
        // A directory in the file's place: it exists and cannot be removed as a file.
        const QString path = order ? f.cmd("TestCmd.flag")
                                   : platform::DrivePathMap::toLocal(QStringLiteral("C:\\VMTemp\\1.jpg"));
        QVERIFY(QDir().mkpath(path + "/held"));
        if (!order) {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("old camera picture not removed"));
            f.newVehicle();
            QCOMPARE(f.status(), QString("上次测量的图片无法删除，不会随本次记录保存！"));
            return;
        }
        f.newVehicle();
        f.w().setAutoCheck(true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("order file not removed"));
        f.w().StartMeasure();
        QCOMPARE(f.status(), QString("无法删除指令文件TestCmd.flag，自动检测已停止！"));
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        // The automatic check takes no order from it.
        const int asked = f.vehicleInfo->asked;
        f.w().AutoCheckTimer();
        QCOMPARE(f.vehicleInfo->asked, asked);
    }

    // The engine configures the light curtain as device work: on the thread that starts
    // and stops the devices, never beside a start or a shut-down from another thread.
    void curtainIsConfiguredAsDeviceWork()
    {
        Flow f;
        StationSettings::setValue(keys::AxisDistancePort, 0); // no meter port
        f.w().setMeasureAxisDistance(true);
        f.w().setMeasurePinPos(true);
        std::atomic<QThread *> startThread{nullptr};
        std::atomic<QThread *> curtainThread{nullptr};
        f.lane->hold = [&] { startThread = QThread::currentThread(); };
        f.lane->curtainInit = [&] {
            curtainThread = QThread::currentThread();
            return 0;
        };
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QTRY_COMPARE(f.lane->curtainInitCalls.load(), 1);
        QTRY_VERIFY(!f.w().waiting());
        QVERIFY(curtainThread.load() != QThread::currentThread());
        QCOMPARE(curtainThread.load(), startThread.load());
    }

    // An exit asked while a shut-down runs waits for it and its pause, then goes.
    void exitDuringAShutDownEnds()
    {
        Flow f(true); // network control: nobody is asked
        QVERIFY(f.start());
        QSemaphore go;
        f.lane->hold = [&] { go.acquire(); };
        bool exited = false;
        connect(&f.w(), &MeasuringWorkflow::exitDone, this, [&] { exited = true; });
        f.w().VSSystemInit(); // scanners on: the clock, then the shut-down held on the device thread
        QTRY_VERIFY(f.w().devicesWorking());
        f.w().ExitSystem();
        go.release(2); // the shut-down asked before, then the exit's own
        QTRY_VERIFY(exited);
        QCOMPARE(f.lane->shutDownCalls.load(), 3); // the start's, the stop's and the exit's
    }

    void commandSocketThatCannotBindIsShown()
    {
        Flow f(true);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("command channel: Address in use"));
        f.w().commandChannelFailed(QStringLiteral("Address in use"));
        QVERIFY(f.status().startsWith("控制指令端口无法打开，无法接收控制指令！"));
        QVERIFY(f.messages->shown.isEmpty()); // nobody at the station: the status line and the log
    }
};

QTEST_GUILESS_MAIN(TestMeasuringWorkflow)
#include "tst_measuringworkflow.moc"
