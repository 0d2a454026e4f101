// The measuring workflow of the main window on a scripted lane: which controls each
// situation enables, the refusals with their status codes and boxes, network control
// mode, the result file, failures, a new measurement during the computation, automatic
// operation and exit.
#include "WorkflowFixture.h"

#include "reports/ReportFixtures.h"
#include "ui/ReportPrinting.h"
#include "station/command/ResultFile.h"
#include "ui/ReportPages.h"
#include "views/QCircularBar.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QSemaphore>
#include <QTextCodec>
#include <atomic>

namespace {

// Expected enabled state of tb_BuildBackground, tb_next, tb_Start, tb_save, tb_print,
// cb_VehicleType, cb_CheckType ('1' enabled, '0' disabled).
QString enabling(const WorkflowFixture &f)
{
    // Builds a seven-character string, one '0' or '1' for each control, so that a whole table row
    // can be compared with a single QCOMPARE. The order of the names in the list fixes the
    // position of each character. For example, "1101100" reads: background, next, save and print
    // enabled; start, vehicle type and check type disabled.
    QString s;
    for (const char *name : {"tb_BuildBackground", "tb_next", "tb_Start", "tb_save", "tb_print", "cb_VehicleType",
                             "cb_CheckType"})
        s += f.enabled(QLatin1String(name)) ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

// Holds the scripted lane's first start or shut-down on the engine's device thread, as a
// scanner answering late, until released; lets it go at the latest when it goes (before
// the window, which waits for the device thread).
struct DeviceHold
{
    // Installs a hook on the lane, and the lambda captures this. The DeviceHold must therefore
    // outlive every call the device thread can make through lane->hold. Each test declares it as a
    // local, after the fixture, so it is destroyed first and its gate is released before the
    // window waits for that thread.
    explicit DeviceHold(ScriptedLane *lane)
    {
        lane->hold = [this] {
            // Only the call that finds calls at zero blocks; every later call passes straight
            // through, and each call still adds one to the count. The tests read that count to see
            // how many start or shut-down calls the lane received.
            if (calls++ == 0)
                gate.acquire();
        };
    }
    // Adds one permit on destruction. If release() has already let the held call go, this permit
    // is simply left unused. If it has not, this permit frees the device thread, so the teardown
    // cannot hang.
    ~DeviceHold() { gate.release(); }
    void release() { gate.release(); }
    // Starts with no permits, so the first acquire blocks until release() or the destructor adds
    // one.
    QSemaphore gate;
    // Atomic because the device thread increments it while the GUI thread reads it in
    // QTRY_COMPARE.
    std::atomic<int> calls{0};
};

// Counts the print dialogs asked for and cancels each.
class CountingPrintDialog : public reports::PrintDialogPresenter
{
public:
    // Keeps a pointer to the test's local counter, so that int must outlive the dialog the report
    // pages own. In each test both live until the function returns.
    explicit CountingPrintDialog(int *asked) : m_asked(asked) {}
    // Returns false on every call, which the report code takes as no printer chosen, so nothing is
    // sent to a printer. The counter records that the dialog was reached at all.
    bool choosePrinter(QPrinter &, const QString &) override
    {
        ++*m_asked;
        return false;
    }

private:
    int *m_asked;
};

} // namespace

class TestWorkflow : public QObject
{
    Q_OBJECT
private slots:
    // Runs after every test function. QTest::qWait keeps processing events while it waits, so work
    // queued by the fixture's teardown is handled before the next test begins.
    void cleanup() { QTest::qWait(1); }

    // Each row names the last step to reach and the expected enabling string, in the column order
    // of the comment below. enablingTable takes every step up to that situation.
    void enablingTable_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("expected");
        //                                   bg next start save print type check
        QTest::newRow("constructed") << "constructed" << "0000011";
        QTest::newRow("scanners started") << "started" << "1000011";
        QTest::newRow("building background") << "building" << "1000011";
        QTest::newRow("background ready") << "ready" << "1110011";
        QTest::newRow("new measurement") << "new" << "1110011";
        QTest::newRow("measuring") << "measuring" << "1100011";
        // After completion, save and print are enabled, start is disabled and both combo boxes are
        // locked until the next measurement.
        QTest::newRow("completed") << "completed" << "1101100";
        QTest::newRow("failed DE") << "DE" << "1100001";
        QTest::newRow("failed FE") << "FE" << "1100001";
        QTest::newRow("failed over-speed") << "overspeed" << "1100001";
        QTest::newRow("length below 1") << "zero" << "1100001";
        QTest::newRow("scanner lost") << "aborted" << "1100001";
        // Clicking next after completion enables start again, disables save, unlocks the combo
        // boxes and leaves print at 1.
        QTest::newRow("next after completion") << "next" << "1110111";
        // Print is left as it was by a new measurement and a failure; the emptied form is
        // refused by the report's own check (printAfterAFailedPassagePrintsNothing).
        QTest::newRow("failed after completion") << "failed after completion" << "1100101";
    }
    // Reaches each situation by replaying the full sequence of steps from a fresh fixture, so the
    // deeper situations also pass through every earlier one. Only the final enabling string is
    // checked.
    void enablingTable()
    {
        QFETCH(QString, situation);
        QFETCH(QString, expected);
        WorkflowFixture f;
        // Compares the current row's situation with a step name. The nested ifs then stop as soon
        // as the requested depth is reached.
        auto reach = [&](const QString &s) { return situation == s; };
        // Every situation except "constructed" starts the scanners. The toggle button's caption
        // confirms that the start went through before the next step runs.
        if (!reach("constructed")) {
            QVERIFY(f.start());
            QCOMPARE(f.button("tb_SystemInit")->text(), QString("系统关闭"));
        }
        // "building" only clicks the button and does not wait, so the table sees the controls
        // while the background is still being built. Deeper situations instead wait for a ready
        // background through f.background().
        if (reach("building"))
            f.click("tb_BuildBackground");
        else if (!reach("constructed") && !reach("started")) {
            QVERIFY(f.background());
            if (!reach("ready")) {
                f.newVehicle();
                if (!reach("new")) {
                    QVERIFY(f.measure());
                    if (reach("completed") || reach("next"))
                        f.complete();
                    else if (reach("failed after completion")) {
                        f.complete();
                        f.newVehicle();
                        QVERIFY(f.measure());
                        f.window->workflow().VehicleSpeedIsOverSpeed();
                    }
                    else if (reach("DE"))
                        f.window->workflow().DataError();
                    else if (reach("FE"))
                        f.window->workflow().FileReadFailed();
                    else if (reach("overspeed"))
                        f.window->workflow().VehicleSpeedIsOverSpeed();
                    else if (reach("zero"))
                        f.complete(0);
                    else if (reach("aborted"))
                        f.window->workflow().PassageAborted("左侧雷达连接中断，测量未完成，请重新测量");
                    // "next" reuses the completed branch above and then clicks next, so it sees
                    // the state a completion leaves behind.
                    if (reach("next"))
                        f.click("tb_next");
                }
            }
        }
        // This single comparison covers all seven controls at once, in the order that enabling()
        // defines.
        QCOMPARE(enabling(f), expected);
    }

    // One row per event the workflow receives during a measurement, each with the exact text the
    // status line must show afterwards.
    void statusTexts_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("status");
        QTest::newRow("DE") << "DE" << "测量未完成（DE），请重新测量";
        QTest::newRow("FE") << "FE" << "测量未完成（FE），请重新测量";
        QTest::newRow("over-speed") << "overspeed" << "测量未完成（超过限定车速），请重新测量";
        QTest::newRow("length below 1") << "zero" << "测量失败，如多长出现同样结果，请检查设备是否连接正常！";
        QTest::newRow("completed") << "complete" << "测量完成，请打印报表";
        QTest::newRow("front setting") << "setting" << "前置雷达设置异常，代码:1";
        QTest::newRow("front distance") << "front" << "车辆检测中，距离12000mm";
    }
    // Brings a fixture to the measuring state first, so every event starts from the same status
    // text, checked before the event is delivered.
    void statusTexts()
    {
        QFETCH(QString, event);
        QFETCH(QString, status);
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        QCOMPARE(f.status(), QString("系统测量中，请耐心等待..."));
        if (event == "DE")
            f.window->workflow().DataError();
        else if (event == "FE")
            f.window->workflow().FileReadFailed();
        else if (event == "overspeed")
            f.window->workflow().VehicleSpeedIsOverSpeed();
        else if (event == "zero")
            f.complete(0);
        else if (event == "complete")
            f.complete();
        else if (event == "setting") {
            // The front setting error also logs its text as a warning. ignoreMessage must be
            // registered before the call, and the test fails if that warning is not emitted.
            QTest::ignoreMessage(QtWarningMsg, "\"前置雷达设置异常，代码:1\"");
            f.window->workflow().FrontSettingError(1);
        }
        else if (event == "front")
            f.window->workflow().FrontScanning(12000);
        // Checks both the fixture's status accessor and the visible info label, so the model and
        // the widget cannot drift apart.
        QCOMPARE(f.status(), status);
        QCOMPARE(f.child<QLabel>("lb_InfoLabel")->text(), status);
    }

    // Runs the same refusal once in local operation and once under network control.
    void startWithoutTypeTouchesNoEngine_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("local") << false;
        QTest::newRow("network control") << true;
    }
    // A start whose vehicle type is only blanks is refused with status code 11, and the engine's
    // startMeasurement is never called. Only local operation shows a box; network control stays
    // silent.
    void startWithoutTypeTouchesNoEngine()
    {
        QFETCH(bool, network);
        WorkflowFixture f(network);
        QVERIFY(f.start());
        QVERIFY(f.background());
        // The type passed here consists of three spaces only, which the start treats as no type
        // chosen.
        f.newVehicle("   ");
        f.click("tb_Start");
        QCOMPARE(StationStatusCode.load(), 11);
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        if (network) {
            QVERIFY(f.boxes->shown.isEmpty());
        } else {
            QCOMPARE(f.boxes->shown.size(), 1);
            QCOMPARE(f.boxes->shown[0].title, QString("开始测量"));
            QCOMPARE(f.boxes->shown[0].text, QString("开始测量前，请选择正确的车型！"));
        }
    }

    // Each refusal carries the status code it must set and the text of the box that local
    // operation shows.
    void refusalsAndTheirCodes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("box");
        QTest::newRow("new measurement, not started") << "next-unstarted" << 13 << "设备未启动，或者环境背景未创建？";
        QTest::newRow("start, engine not ready") << "start-unready" << 12
                                                  << "设备没有准备就绪，无法开始测量。\n请确保上次测量已完成，测试背景已建立！";
        QTest::newRow("new measurement while measuring") << "next-measuring" << 14 << "当前测量没有完成，是否结束当前测量？";
    }
    // Loops over local and network control, creating a fresh fixture each time, so the two runs
    // share no window state. The status code is a global atomic and is overwritten by each
    // refusal.
    void refusalsAndTheirCodes()
    {
        QFETCH(QString, what);
        QFETCH(int, code);
        QFETCH(QString, box);
        for (bool network : {false, true}) {
            WorkflowFixture f(network);
            if (what == "next-unstarted") {
                // Asks for a new measurement on a fixture whose scanners were never started.
                f.window->workflow().NewMeasurement();
            } else {
                QVERIFY(f.start());
                QVERIFY(f.background());
                f.newVehicle();
                if (what == "start-unready") {
                    // Sets the lane state that makes the start refuse, after the background is
                    // ready. The status line then asks the operator to try the start again.
                    f.lane->st = 5;
                    f.click("tb_Start");
                    QCOMPARE(f.status(), QString("系统测量遇到问题，请再次尝试启动！"));
                } else {
                    QVERIFY(f.measure());
                    // Answers no to the question box, so the running measurement goes on, and only
                    // the refusal's code and its box are checked.
                    f.boxes->answer = false;
                    f.click("tb_next");
                }
            }
            QCOMPARE(StationStatusCode.load(), code);
            if (network) {
                // QVERIFY2 prints the text of the first unexpected box. shown.value(0) gives an
                // empty entry when the list is empty, so the message never reads past the end.
                QVERIFY2(f.boxes->shown.isEmpty(), qPrintable(f.boxes->shown.value(0).text));
            } else {
                QCOMPARE(f.boxes->shown.size(), 1);
                QCOMPARE(f.boxes->shown[0].text, box);
            }
        }
    }

    // Asking for a new measurement while measuring brings up a question. Answering no keeps the
    // form exactly as it was, with the declared length still 10000. Answering yes clears the form,
    // unlocks the type combo box and hides the front image.
    void newMeasurementWhileMeasuringEndsIt()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.boxes->answer = false;
        f.click("tb_next");
        QCOMPARE(f.boxes->shown.last().kind, QString("question"));
        QCOMPARE(f.window->form().le_length.text, QString("10000")); // No: nothing changed
        f.boxes->answer = true;
        f.click("tb_next");
        QCOMPARE(f.window->form().le_length.text, QString());
        QVERIFY(f.enabled("cb_VehicleType"));
        QVERIFY(f.child("widget_FrontImage")->isHidden());
    }

    // Once the vehicle has left, the engine computes. A new measurement asked for now sets code
    // 14, shows the question, and the status line then says the current measurement is being
    // ended. The form keeps its values until the computation reports that it has finished.
    void newMeasurementDuringTheComputationWaitsForIt()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.vehicleOut();
        QVERIFY(f.window->computing());
        f.click("tb_next");
        QCOMPARE(StationStatusCode.load(), 14);
        QCOMPARE(f.boxes->shown.last().text, QString("当前测量没有完成，是否结束当前测量？"));
        QCOMPARE(f.status(), QString("正在结束当前测量，请稍候..."));
        // The form is not cleared while the engine still computes.
        QCOMPARE(f.window->form().le_length.text, QString("10000"));
        // Texts and the result of the overtaken passage never reach the new form.
        f.window->workflow().Processing("准备预处理数据");
        QCOMPARE(f.status(), QString("正在结束当前测量，请稍候..."));
        // Puts the lane in the state the tests use for a finished passage before delivering the
        // result. The result is then discarded, so no measured length appears on the form.
        f.lane->st = 6;
        f.window->workflow().passageFinished(passage());
        QCOMPARE(f.window->form().le_length_m.text, QString());
        // This processing text ends the computation. The form is then cleared asynchronously,
        // hence QTRY_COMPARE, and the window returns to waiting, with start and the type combo box
        // enabled.
        f.window->workflow().Processing("计算尺寸完成！");
        QTRY_COMPARE(f.window->form().le_length.text, QString());
        QCOMPARE(f.status(), QString("进入待检状态，点击“开始测量”按键测量！"));
        QVERIFY(f.enabled("tb_Start"));
        QVERIFY(f.enabled("cb_VehicleType"));
        QVERIFY(!f.window->computing());
    }

    // A second background build over a ready background asks first. Answering no changes neither
    // the window's ready flag nor the lane state 3. Answering yes drops the ready flag, lets the
    // device work finish (devicesWorking goes false), leaves the lane in state 5 and shows the
    // building message.
    void buildingTwiceAsks()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        // Restarted scanners (state 3) with the old background still counted as ready.
        f.lane->st = 3;
        f.boxes->answer = false;
        f.click("tb_BuildBackground");
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(f.boxes->shown[0].text, QString("系统测量环境背景已建立过，是否重新建立？"));
        QVERIFY(f.window->backgroundReady());
        QCOMPARE(f.lane->st, 3);
        f.boxes->answer = true;
        f.click("tb_BuildBackground");
        QVERIFY(!f.window->backgroundReady());
        QTRY_VERIFY(!f.window->devicesWorking());
        QCOMPARE(f.lane->st, 5);
        QCOMPARE(f.status(), QString("系统正在创建测量环境背景，请稍候..."));
        // Building needs running scanners without a background.
        f.lane->st = 6;
        // The click with lane state 6 must add exactly one more box, so the count goes from 1 to
        // 2.
        f.click("tb_BuildBackground");
        QCOMPARE(f.boxes->shown.size(), 2);
    }

    // When the lane refuses the start, the status line shows the retry request followed by the
    // lane's own list of devices that failed. Each scanner button's ball property shows green or
    // red per device. The toggle returns to its start caption, and building stays disabled.
    void failedStartShowsWhoAnswered()
    {
        WorkflowFixture f;
        f.lane->startSucceeds = false;
        f.click("tb_SystemInit");
        // The lane's own account of what failed follows the request to try again.
        QTRY_COMPARE(f.status(), QString("系统启动遇到问题，请再次尝试启动！\n右侧雷达无法连接，前置雷达无法连接"));
        QCOMPARE(f.button("tb_LeftScaner")->property("ball").toString(), QString("aqua_ball_green.png"));
        QCOMPARE(f.button("tb_RightScaner")->property("ball").toString(), QString("aqua_ball_red.png"));
        QCOMPARE(f.button("tb_FrontScaner")->property("ball").toString(), QString("aqua_ball_red.png"));
        QCOMPARE(f.button("tb_SystemInit")->text(), QString("系统启动"));
        QVERIFY(!f.enabled("tb_BuildBackground"));
        QVERIFY(!f.window->scannersStarted());
    }

    void stopAndCommandShutdown()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        // Every start or stop first asks the supervision service for its clock, so a start
        // followed by a stop leaves exactly two "clock" entries.
        QCOMPARE(f.supervision->asked, QStringList{"clock"});
        f.click("tb_SystemInit");
        QTRY_COMPARE(f.status(), QString("系统已关闭！"));
        QCOMPARE(f.supervision->asked, (QStringList{"clock", "clock"}));
        QCOMPARE(f.button("tb_LeftScaner")->property("ball").toString(), QString("aqua_ball_red.png"));
        QVERIFY(!f.window->scannersStarted());
        QVERIFY(f.start());
        // A shut-down ordered by command leaves the scanners stopped and the toggle button
        // unchecked and enabled again, ready for the next start.
        f.window->workflow().VSSystemSystemShutdown();
        QTRY_VERIFY(!f.window->scannersStarted());
        QVERIFY(!f.button("tb_SystemInit")->isChecked());
        QVERIFY(f.enabled("tb_SystemInit"));
    }

    // The second constructor argument switches on reporting to the supervision service. With
    // autoRelease off, the service holds each answer until releaseAll, so a second step sent while
    // the first waits must queue rather than ask at once.
    void secondStepWhileWaitingRunsAfterIt()
    {
        WorkflowFixture f(false, true);
        f.supervision->autoRelease = false;
        f.window->workflow().VSSystemInit();
        f.window->workflow().VSSystemInit();
        // Only one clock request is made, although VSSystemInit was called twice.
        QCOMPARE(f.supervision->asked, QStringList{"clock"});
        f.supervision->releaseAll();
        QTRY_VERIFY(f.window->scannersStarted());
        // The second start/stop asked the service's time in its turn: it stops the scanners.
        QTRY_COMPARE(f.supervision->asked, (QStringList{"clock", "clock"}));
        f.supervision->releaseAll();
        QTRY_VERIFY(!f.window->scannersStarted());
        f.supervision->autoRelease = true;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        f.supervision->autoRelease = false;
        f.window->workflow().StartMeasure();
        f.window->workflow().StartMeasure();
        // Three clock requests come before this point: the start and stop above and the start in
        // f.start(). mid(3) therefore leaves only the measurement requests, and the second
        // StartMeasure has not asked yet.
        QCOMPARE(f.supervision->asked.mid(3), QStringList{"start A12345"});
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        // A negative answer to the first start shows the notification failure on the status line
        // and in a box, and the engine is still not asked to measure.
        f.supervision->answer = false;
        f.supervision->releaseAll();
        QTRY_COMPARE(f.status(), QString("无法联网通知服务器！"));
        QCOMPARE(f.boxes->shown.last().text, QString("无法联网通知服务器！"));
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        // The second start asked in its turn, and is armed on the answer.
        QTRY_COMPARE(f.supervision->asked.mid(3), (QStringList{"start A12345", "start A12345"}));
        f.supervision->answer = true;
        f.supervision->releaseAll();
        // The second start, answered positively, arms the lane: its state reaches 9, the value the
        // other tests also wait for after a start.
        QTRY_COMPARE(f.lane->st, 9);
    }

    // Connecting and stopping the devices wait on the engine's device thread (here a lane
    // that holds its first call until the test lets it go, as a scanner answering late):
    // the window says what it does at once, keeps running its events, holds every other
    // order, and goes on exactly as before once the devices have answered.
    void devicesWaitOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("start") << "start" << "系统启动中..." << "系统启动成功！";
        QTest::newRow("failed start") << "failed" << "系统启动中..."
                                      << "系统启动遇到问题，请再次尝试启动！\n右侧雷达无法连接，前置雷达无法连接";
        QTest::newRow("stop") << "stop" << "系统关闭中..." << "系统已关闭！";
        QTest::newRow("command shut-down") << "shutdown" << "系统关闭中..." << "系统已关闭！";
    }
    // Stop and shut-down rows first bring the fixture to a ready background with a vehicle
    // entered, so there is something running to stop. The start rows begin from a freshly
    // constructed window.
    void devicesWaitOffTheGuiThread()
    {
        QFETCH(QString, step);
        QFETCH(QString, shown);
        QFETCH(QString, outcome);
        WorkflowFixture f;
        const bool starting = step == "start" || step == "failed";
        if (!starting) {
            QVERIFY(f.start());
            QVERIFY(f.background());
            f.newVehicle();
        }
        // Only the "failed" row makes the lane refuse its start; every other row lets it succeed.
        f.lane->startSucceeds = step != "failed";
        DeviceHold held(f.lane);
        if (step == "shutdown")
            f.window->workflow().VSSystemSystemShutdown();
        else
            f.click("tb_SystemInit");
        // Waiting until the hold has been reached guarantees that the device thread is blocked
        // when the checks below run.
        QTRY_COMPARE(held.calls.load(), 1);
        QCOMPARE(f.status(), shown);
        QVERIFY(f.window->devicesWorking());
        // These snapshots prove that nothing new reaches the supervision service or the message
        // boxes while the devices are held.
        const QStringList asked = f.supervision->asked;
        const int boxes = int(f.boxes->shown.size());

        // The GUI thread runs its events meanwhile.
        bool queued = false;
        bool timer = false;
        // A queued call and a zero-length timer both run only if the GUI thread's event loop is
        // free, so both flags turning true shows that the wait happens off the GUI thread.
        QMetaObject::invokeMethod(f.window.get(), [&] { queued = true; }, Qt::QueuedConnection);
        QTimer::singleShot(0, f.window.get(), [&] { timer = true; });
        QTRY_VERIFY(queued && timer);

        // Every other order waits until the devices have answered.
        f.window->workflow().VSSystemBuildBackground();
        f.window->workflow().OfflineTest();
        QCOMPARE(f.window->workflow().queuedCommands(), 2);
        QCOMPARE(f.supervision->asked, asked);
        QCOMPARE(int(f.boxes->shown.size()), boxes);
        QCOMPARE(f.offlineAsked, 0);
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        QCOMPARE(f.status(), shown);

        // Letting the device call go drains the queue in order. After a successful start the
        // queued background build runs and shows its message. After a failed start or a stop, the
        // build changes nothing visible and the status keeps the step's outcome.
        held.release();
        QTRY_COMPARE(f.window->workflow().queuedCommands(), 0);
        QTRY_VERIFY(!f.window->devicesWorking());
        QCOMPARE(f.window->scannersStarted(), step == "start");
        QCOMPARE(f.button("tb_SystemInit")->text(), QString(step == "start" ? "系统关闭" : "系统启动"));
        // The held orders ran in their turn: the background where the scanners run, the
        // offline test (no background to measure against: nothing asked of the engine).
        if (step == "start")
            QTRY_COMPARE(f.status(), QString("系统正在创建测量环境背景，请稍候..."));
        else
            QCOMPARE(f.status(), outcome);
        // In every row, the queued offline test asks exactly once.
        QCOMPARE(f.offlineAsked, 1);
        // A start stops the devices first.
        QCOMPARE(held.calls.load(), starting ? 2 : 1);
        // The next order is taken again.
        if (step == "start") {
            f.lane->st = 6;
            f.window->workflow().LeftBackgroundOk();
            f.window->workflow().RightBackgroundOk();
            QVERIFY(f.window->backgroundReady());
        } else {
            f.lane->startSucceeds = true;
            QVERIFY(f.start());
        }
    }

    // Closing the window while the devices start waits for the start without holding the
    // GUI thread, then stops the devices and goes.
    void exitDuringAStartWaitsForIt()
    {
        // The hold catches the first device call of the start, so the exit arrives while that call
        // is blocked.
        WorkflowFixture f;
        DeviceHold held(f.lane);
        f.click("tb_SystemInit");
        QTRY_COMPARE(held.calls.load(), 1);
        // The exit shows its farewell on the LED at once, and the event loop keeps running. The
        // application does not quit, and the lane is not shut down, until the held call returns.
        f.click("tb_Exit");
        QTRY_VERIFY(f.led->calls.contains("farewell 0"));
        bool queued = false;
        QMetaObject::invokeMethod(f.window.get(), [&] { queued = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(queued);
        QCOMPARE(f.quits, 0);
        QCOMPARE(f.lane->shutDownCalls, 0);

        // After release, the start's answer is applied first, so the scanners count as started.
        // Then the exit runs and the application quits once.
        held.release();
        QTRY_COMPARE(f.quits, 1);
        // The start's answer was taken up first; then the exit stopped the devices.
        QVERIFY(f.window->scannersStarted());
        // Two shut-downs in all: the one the start makes before connecting, and the exit's own.
        QCOMPARE(f.lane->shutDownCalls, 2);
        QCOMPARE(f.status(), QString("系统关闭中..."));
        QVERIFY(!f.window->isVisible());
    }

    // With reporting on, a completion sends one photo notice for each camera code. The service
    // answers no, so the status shows the failed photo notice. Four requests in all means exactly
    // two photo entries follow the first two.
    void photoNoticesFollowTheCompletion()
    {
        WorkflowFixture f(false, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.supervision->answer = false;
        f.complete();
        QTRY_COMPARE(f.supervision->asked.size(), 4);
        QCOMPARE(f.supervision->asked.mid(2), (QStringList{"photo 0360", "photo 0361"}));
        QCOMPARE(f.status(), QString("无法联网通知监管服务器开始抓拍！"));
    }

    // Unlike the refusals, an over-speed shows its box even under network control, and the LED
    // board receives its over-speed call.
    void overSpeedBoxShowsEvenInNetworkControl()
    {
        WorkflowFixture f(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.window->workflow().VehicleSpeedIsOverSpeed();
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(f.boxes->shown[0].title, QString("提示"));
        QCOMPARE(f.boxes->shown[0].text, QString("测量未完成（车辆超过限定车速），请重新测量"));
        QVERIFY(f.led->calls.contains("overspeed"));
    }

    // With a serial board, the LED sequence opens with a greeting and includes a speed line
    // carrying the plate. Its last line carries the measured sizes, with blanks where the verdict
    // would go.
    void ledFollowsTheSteps()
    {
        WorkflowFixture f;
        f.led->boardKind = LedBoard::Kind::Serial;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.complete();
        QCOMPARE(f.led->calls.first(), QString("greet"));
        QVERIFY(f.led->calls.contains("speed A12345"));
        // NotShowResult defaults to 1: the verdict stays off the board.
        QCOMPARE(f.led->calls.last(), QString("result   测量结果:  |整车长:10050mm,宽:2490mm,高:3610mm."));
    }

    // Categories 0 and 8 carry side boards and a cargo box; 6 and 3 do not.
    void completionShowsValuesByCategory_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("boards");
        QTest::newRow("truck") << 0 << true;
        QTest::newRow("tractor") << 8 << true;
        QTest::newRow("bus") << 6 << false;
        QTest::newRow("box trailer") << 3 << false;
    }
    // The test writes declared fender heights of 650 into the form before measuring. Where the
    // category has boards, the completion fills in the measured boards and cargo box and keeps the
    // declared values. Otherwise the measured fields stay empty and the declared ones are cleared.
    // The progress gauge ends at 100.
    void completionShowsValuesByCategory()
    {
        QFETCH(int, category);
        QFETCH(bool, boards);
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        f.window->form().category = category;
        f.window->form().le_LeftFender.text = "650";
        f.window->form().le_RightFender.text = "650";
        // The form was changed directly in code, so pushForm is called before the measurement
        // starts.
        f.window->pushForm();
        QVERIFY(f.measure());
        f.complete();
        const VehicleForm &form = f.window->form();
        QCOMPARE(form.le_length_m.text, QString("10050"));
        QCOMPARE(form.le_width_m.text, QString("2490"));
        QCOMPARE(form.le_height_m.text, QString("3610"));
        QCOMPARE(f.child<QLineEdit>("le_length_m")->text(), QString("10050"));
        QCOMPARE(form.imageName, QString("{abc}"));
        if (boards) {
            QCOMPARE(form.le_LeftFender_m.text, QString("600"));
            QCOMPARE(form.le_RightFender_m.text, QString("610"));
            QCOMPARE(form.le_CargoboxWidth_m.text, QString("2300"));
            QCOMPARE(form.le_CargoboxLength_m.text, QString("6000"));
            QCOMPARE(form.le_LeftFender.text, QString("650"));
        } else {
            QCOMPARE(form.le_LeftFender_m.text, QString());
            QCOMPARE(form.le_LeftFender.text, QString());
            QCOMPARE(form.le_RightFender.text, QString());
        }
        QCOMPARE(f.window->gauge()->value(), 100.0);
    }

    void lengthSource()
    {
        WorkflowFixture f;
        // Sets MeasureType to 1 before the start, so the length is taken from the light curtain,
        // not from the scanners.
        StationSettings::setValue(keys::MeasureType, 1);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.vehicleOut();
        f.lane->st = 6;
        PassageResult r = passage();
        r.lightCurtainLength = 9870;
        // The passage otherwise carries the usual 10050 mm; 9870 is what the form must show
        // instead.
        f.window->workflow().passageFinished(r);
        // The light curtain's length, as the passage carries it, stands for the length.
        QCOMPARE(f.window->form().le_length_m.text, QString("9870"));
    }

    // The gauge follows the vehicle's progress, measured against the declared length of 10000 mm.
    void progressGauge()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle("H21 中型普通货车", "10000");
        QCOMPARE(f.window->gauge()->value(), 0.0);
        QVERIFY(f.measure());
        // setFront2Start(20000) sets 20000 mm as the front distance at the start.
        f.window->engine().setFront2Start(20000);
        // 5000 mm in of 10000: 100 − 5000 × 80 / 10000.
        f.window->workflow().LeftScanning(15000);
        QCOMPARE(f.window->gauge()->value(), 60.0);
        // A processing step moves the gauge to 90, whatever the distance.
        f.window->workflow().Processing("准备预处理数据");
        QCOMPARE(f.window->gauge()->value(), 90.0);
        // Without a declared length the gauge stays.
        f.window->form().le_length.text.clear();
        // With the length present, this would give 100 − 8000 × 80 / 10000 = 36. Without a
        // declared length, the gauge keeps 90.
        f.window->workflow().LeftScanning(12000);
        QCOMPARE(f.window->gauge()->value(), 90.0);
    }

    void camerasAtVehicleOut()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.vehicleOut();
        // Camera 1 is triggered within the vehicle-out call itself. Camera 2 follows later, hence
        // QTRY_COMPARE for the full list.
        QCOMPARE(f.cameras->captured, QList<int>{1});
        QTRY_COMPARE(f.cameras->captured, (QList<int>{1, 2}));
    }

    void resultFileInCommandFileMode()
    {
        // The third argument switches on command-file mode, where a start needs an order flag file
        // in the command folder.
        WorkflowFixture f(false, false, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        // Without an order file the start is refused.
        f.click("tb_Start");
        QCOMPARE(f.boxes->shown.last().title, QString("警告"));
        QCOMPARE(f.boxes->shown.last().text, QString("开始测量前，无法找的到指令信息！"));
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        // An empty flag file is enough to count as an order. The measurement removes it when it
        // starts.
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QVERIFY(f.measure());
        QVERIFY(!QFile::exists(f.cmd("TestCmd.flag")));
        f.complete();
        QFile result(f.cmd("TestResult.flag"));
        QVERIFY(result.open(QIODevice::ReadOnly));
        // The result file is decoded as GB18030, and its first lines are a section header followed
        // by length, width and height, each ending in CRLF.
        const QString text = QTextCodec::codecForName("GB18030")->toUnicode(result.readAll());
        QVERIFY2(text.startsWith("[结果]\r\n长=10050\r\n宽=2490\r\n高=3610\r\n"), qPrintable(text));
    }

    void unwritableCommandFolderWarns()
    {
        WorkflowFixture f(false, false, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QVERIFY(f.measure());
        // Removing the command folder after the start makes the result write fail. The failure is
        // logged (matched by regular expression) and reported in a warning box.
        QVERIFY(QDir(f.box->root() + "/cmd").removeRecursively());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("result file not written"));
        f.complete();
        QCOMPARE(f.boxes->shown.last().title, QString("警告"));
        QCOMPARE(f.boxes->shown.last().text, QString("系统无法写入测量结果数据！"));
    }

    // A passage of length 0 writes no result file, leaves the measured length and the verdict
    // empty, and keeps save disabled.
    void failedPassageWritesNothing()
    {
        WorkflowFixture f(false, false, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QVERIFY(f.measure());
        f.complete(0);
        QVERIFY(!QFile::exists(f.cmd("TestResult.flag")));
        QCOMPARE(f.window->form().le_length_m.text, QString());
        QVERIFY(f.child<QLabel>("lb_Verdict")->text().isEmpty());
        QVERIFY(!f.enabled("tb_save"));
    }

    void autoCheckTakesOrdersAgainAfterFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("DE") << "DE";
        QTest::newRow("FE") << "FE";
        QTest::newRow("over-speed") << "overspeed";
        QTest::newRow("length below 1") << "zero";
        QTest::newRow("scanner lost") << "aborted";
    }
    void autoCheckTakesOrdersAgainAfterFailures()
    {
        QFETCH(QString, failure);
        // The fixture runs with network control and command files. With auto check on, an order
        // flag file alone triggers the vehicle-info request, fills the form from its answer and
        // arms the lane.
        WorkflowFixture f(true, false, true);
        f.window->workflow().setAutoCheck(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.vehicleInfo->answer.ok = true;
        f.vehicleInfo->answer.hasData = true;
        f.vehicleInfo->answer.filled.cb_VehicleType.text = "H21 中型普通货车";
        f.vehicleInfo->answer.filled.le_plateNo.text = "B7654";
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QTRY_VERIFY(f.window->autoCheckBusy());
        QTRY_COMPARE(f.lane->st, 9);
        QCOMPARE(f.window->form().le_plateNo.text, QString("B7654"));
        // The order flag is consumed when the measurement starts, so a new file is needed for the
        // next order.
        QVERIFY(!QFile::exists(f.cmd("TestCmd.flag")));
        if (failure == "DE")
            f.window->workflow().DataError();
        else if (failure == "FE")
            f.window->workflow().FileReadFailed();
        else if (failure == "overspeed")
            f.window->workflow().VehicleSpeedIsOverSpeed();
        else if (failure == "zero")
            f.complete(0);
        else
            f.window->workflow().PassageAborted("右侧雷达连接中断");
        // Every kind of failure clears autoCheckBusy at once, with no QTRY needed, so the next
        // flag file is taken.
        QVERIFY(!f.window->autoCheckBusy());
        // The next order is taken.
        f.lane->st = 6;
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QTRY_COMPARE(f.lane->st, 9);
        // One vehicle-info request per order: the first one and the one after the failure.
        QCOMPARE(f.vehicleInfo->asked, 2);
    }

    void orderKeepsDeclaredBoardsAndCargoBox()
    {
        // The type's rules clear the declared side boards and cargo box; the order's values
        // come after them.
        WorkflowFixture f(true, false, true);
        // Measuring fenders and cargo box makes the type's rules touch those fields. The order is
        // applied afterwards, so its declared values survive. The left fender field stays visible
        // because the H21 type has side boards.
        f.window->workflow().setMeasureFender(true);
        f.window->workflow().setMeasureCargobox(true);
        f.window->workflow().setAutoCheck(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        VehicleForm &order = f.vehicleInfo->answer.filled;
        f.vehicleInfo->answer.ok = true;
        f.vehicleInfo->answer.hasData = true;
        order.cb_VehicleType.text = "H21 中型普通货车";
        order.le_length.text = "9000";
        order.le_LeftFender.text = "650";
        order.le_RightFender.text = "640";
        order.le_CargoboxLength.text = "6000";
        order.le_CargoboxWidth.text = "2300";
        QFile flag(f.cmd("TestCmd.flag"));
        QVERIFY(flag.open(QIODevice::WriteOnly));
        flag.close();
        QTRY_VERIFY(f.window->autoCheckBusy());
        const VehicleForm &form = f.window->form();
        QCOMPARE(form.le_length.text, QString("9000"));
        QCOMPARE(form.le_LeftFender.text, QString("650"));
        QCOMPARE(form.le_RightFender.text, QString("640"));
        QCOMPARE(form.le_CargoboxLength.text, QString("6000"));
        QCOMPARE(form.le_CargoboxWidth.text, QString("2300"));
        QVERIFY(form.le_LeftFender.visible);
        QCOMPARE(f.child<QLineEdit>("le_CargoboxWidth")->text(), QString("2300"));
    }

    void autoCheckSwitchedOffTakesNoOrder()
    {
        WorkflowFixture f(true, false, true);
        f.window->workflow().setAutoCheck(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.window->workflow().setAutoCheck(false);
        // Switching auto check off is stored in the settings as "0".
        QCOMPARE(StationSettings::stringValue(keys::AutoCheck), QString("0"));
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        // A fixed wait, during which no order must be taken: the flag stays in place and no
        // vehicle information is asked for.
        QTest::qWait(700);
        QCOMPARE(f.vehicleInfo->asked, 0);
        QVERIFY(QFile::exists(f.cmd("TestCmd.flag")));
    }

    // The offline test is refused both while the vehicle passes and after it has left, while the
    // engine computes. The same status text is shown both times.
    void offlineTestRefusedWhileMeasuring()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.window->workflow().OfflineTest();
        QCOMPARE(f.status(), QString("测量进行中，不能进行离线测试！"));
        f.vehicleOut();
        f.window->workflow().OfflineTest();
        QCOMPARE(f.status(), QString("测量进行中，不能进行离线测试！"));
        QCOMPARE(f.offlineAsked, 0);
    }

    void lightCurtainIsConfiguredBeforeTheNextVehicle()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        QSemaphore go;
        std::atomic<int> calls{0};
        // Each configuration blocks on the semaphore go until the test releases it, then returns
        // 3. The test's comment calls that value no data, and it produces the logged warning
        // below.
        f.curtainInit = [&] {
            ++calls;
            go.acquire();
            return 3; // no data
        };
        // Only axle distances with the kingpin need the curtain.
        f.window->workflow().setMeasurePinPos(true);
        f.newVehicle();
        QTest::qWait(20);
        QCOMPARE(calls.load(), 0);
        f.window->workflow().setMeasureAxisDistance(true);
        f.newVehicle();
        QTRY_COMPARE(calls.load(), 1);

        // A start waits for the curtain, the GUI thread does not.
        f.click("tb_Start");
        QTest::qWait(50);
        QCOMPARE(f.lane->startMeasurementCalls, 0);
        QCOMPARE(f.window->workflow().queuedCommands(), 1);
        QVERIFY(f.window->scannersStarted());
        // Registered before the release, because the warning is emitted when the blocked
        // configuration returns 3.
        QTest::ignoreMessage(QtWarningMsg, "light curtain: 光幕无数据！");
        go.release();
        QTRY_COMPARE(f.lane->st, 9);
        QCOMPARE(f.lane->startMeasurementCalls, 1);

        // A start and a new measurement asked while the curtain is configured run after it,
        // in their order: the start arms, the new measurement ends it and configures again.
        f.complete();
        f.newVehicle();
        QTRY_COMPARE(calls.load(), 2);
        // Start and next, both queued while the second configuration is blocked, run in order once
        // it is released. The start arms the lane (two startMeasurement calls in all). Then next
        // ends the measurement, clears the form and begins a third configuration.
        f.click("tb_Start");
        f.click("tb_next");
        QCOMPARE(f.window->workflow().queuedCommands(), 2);
        QTest::ignoreMessage(QtWarningMsg, "light curtain: 光幕无数据！");
        go.release();
        QTRY_COMPARE(f.lane->startMeasurementCalls, 2);
        QTRY_COMPARE(calls.load(), 3);
        QCOMPARE(f.window->form().le_length.text, QString());
        QVERIFY(f.enabled("tb_Start"));
        // The window waits for a configuration under way before it goes.
        go.release();
    }

    void exitAsksThenShutsDown()
    {
        WorkflowFixture f;
        // Answering no to the exit question leaves the application running, and close() on the
        // window is refused with a second identical question.
        f.boxes->answer = false;
        f.click("tb_Exit");
        QCOMPARE(f.boxes->shown.last().text, QString("您确认要退出本系统吗？"));
        QTest::qWait(20);
        QCOMPARE(f.quits, 0);
        // Closing the window asks the same.
        QVERIFY(!f.window->close());
        QCOMPARE(f.boxes->shown.size(), 2);
        f.boxes->answer = true;
        // Answering yes quits exactly once: farewell 0 on the LED, at least one lane shut-down and
        // the window hidden.
        f.click("tb_close");
        QTRY_COMPARE(f.quits, 1);
        QVERIFY(f.led->calls.contains("farewell 0"));
        QVERIFY(f.lane->shutDownCalls >= 1);
        QVERIFY(!f.window->isVisible());
    }

    // Under network control, closeStation quits without any box and sends farewell 1 to the LED.
    void exitInNetworkControlDoesNotAsk()
    {
        WorkflowFixture f(true);
        f.window->workflow().closeStation();
        QTRY_COMPARE(f.quits, 1);
        QVERIFY(f.boxes->shown.isEmpty());
        QVERIFY(f.led->calls.contains("farewell 1"));
    }

    void passageLine()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        // The completion must log exactly this info line with three integer fields. The pattern is
        // anchored, and ignoreMessage fails the test if no matching line is emitted.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("^passage complete stall_max_ms=\\d+ results_ms=\\d+ rss_kb=\\d+$"));
        f.complete();
    }

    // Selects where the record number comes from: the local counter, the supervision service, or
    // the order file.
    void recordNumbersCount_data()
    {
        QTest::addColumn<bool>("reporting");
        QTest::addColumn<bool>("commandFiles");
        QTest::newRow("local numbers") << false << false;
        QTest::newRow("numbers from the supervision service") << true << false;
        QTest::newRow("numbers from the order file") << false << true;
    }
    void recordNumbersCount()
    {
        QFETCH(bool, reporting);
        QFETCH(bool, commandFiles);
        WorkflowFixture f(false, reporting, commandFiles);
        // The counter starts at 7 and the stored date is today, so the first two new measurements
        // number 7 and 8.
        StationSettings::setValue(keys::SerialNumber, 7);
        StationSettings::setValue(keys::CurrentDate, QDate::currentDate());
        QVERIFY(f.start());
        QVERIFY(f.background());
        const QString day = QDate::currentDate().toString("yyyyMMdd");
        f.click("tb_next");
        const QString first = f.window->form().le_Serialnumber.text;
        f.click("tb_next");
        const QString second = f.window->form().le_Serialnumber.text;
        // When the numbers come from the service or the order file, the form's number stays empty
        // and the local counter is not advanced.
        if (reporting || commandFiles) {
            QCOMPARE(first, QString());
            QCOMPARE(StationSettings::intValue(keys::SerialNumber), 7);
        } else {
            // The lane code of the SETTING row, the day and the counter.
            QCOMPARE(first, "01" + day + "0007");
            QCOMPARE(second, "01" + day + "0008");
            QCOMPARE(f.child<QLineEdit>("le_Serialnumber")->text(), second);
        }
        // After a new measurement the operator starts with the vehicle type.
        QCOMPARE(QApplication::focusWidget(), f.child("cb_VehicleType"));
    }

    void typeRulesReachTheEngineAndTheForm_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("sideBoards");
        QTest::newRow("open truck") << "H21 中型普通货车" << 0 << true;
        QTest::newRow("dump truck") << "H17 重型自卸货车" << 8 << true;
        QTest::newRow("bus") << "K11 大型普通客车" << 6 << false;
        QTest::newRow("tractor") << "Q11 重型半挂牵引车" << 7 << false;
        QTest::newRow("unknown trailer") << "B99" << 3 << false;
    }
    // Typing the first three characters of a type code into the editable combo box sets the
    // category in both the form and the engine. With fender measuring on, the fender field and its
    // label are shown only for types with side boards.
    void typeRulesReachTheEngineAndTheForm()
    {
        QFETCH(QString, type);
        QFETCH(int, category);
        QFETCH(bool, sideBoards);
        WorkflowFixture f;
        f.window->workflow().setMeasureFender(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.click("tb_next");
        auto *box = f.child<QComboBox>("cb_VehicleType");
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), type.left(3));
        QCOMPARE(f.window->form().category, category);
        QCOMPARE(f.window->engine().category(), category);
        QCOMPARE(f.child("le_LeftFender")->isHidden(), !sideBoards);
        QCOMPARE(f.child("label_LeftFender_m")->isHidden(), !sideBoards);
    }

    void verdictsAtTheirValues_data()
    {
        QTest::addColumn<int>("checkType");
        QTest::addColumn<int>("measuredLength");
        QTest::addColumn<QString>("lengthVerdict");
        QTest::addColumn<QString>("overall");
        QTest::newRow("new vehicle within 1 %") << 1 << 10090 << "合格" << "测量结果:合格";
        QTest::newRow("new vehicle 1.5 % and 150 mm") << 1 << 10150 << "不合格" << "测量结果:不合格";
        QTest::newRow("in use 1.5 %") << 0 << 10150 << "合格" << "测量结果:合格";
    }
    // Against the declared 10000 mm, 10090 is +0.9% and passes as a new vehicle. 10150 is +1.5%
    // and 150 mm over, and fails as a new vehicle but passes as a vehicle in use.
    void verdictsAtTheirValues()
    {
        QFETCH(int, checkType);
        QFETCH(int, measuredLength);
        QFETCH(QString, lengthVerdict);
        QFETCH(QString, overall);
        WorkflowFixture f(false, false, true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle("K33 小型轿车", "10000");
        // The check type is set by index on the form and pushed to the widgets before measuring: 1
        // for a new vehicle, 0 for one in use.
        f.window->form().cb_CheckType.index = checkType;
        f.window->pushForm();
        QFile order(f.cmd("TestCmd.flag"));
        QVERIFY(order.open(QIODevice::WriteOnly));
        order.close();
        QVERIFY(f.measure());
        f.complete(measuredLength, 2500, 3600);
        QCOMPARE(f.child<QLabel>("verdict_length")->text(), lengthVerdict);
        QCOMPARE(f.child<QLabel>("verdict_width")->text(), QString("合格"));
        // Weighing is off: the curb mass is not judged.
        QCOMPARE(f.child<QLabel>("verdict_TotalWeight")->text(), QString("/"));
        QCOMPARE(f.child<QLabel>("lb_Verdict")->text(), overall);
        // The verdict stays while the status line moves on.
        f.window->workflow().Processing("计算尺寸完成！");
        f.window->workflow().FrontScanning(30000);
        QCOMPARE(f.child<QLabel>("lb_Verdict")->text(), overall);
        // ... and into the result file.
        QFile result(f.cmd("TestResult.flag"));
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QString text = QTextCodec::codecForName("GB18030")->toUnicode(result.readAll());
        // The result file records 1 for a passing length and 0 for a failing one.
        QVERIFY2(text.contains(QString("长判定=%1\r\n").arg(lengthVerdict == "合格" ? 1 : 0)), qPrintable(text));
        // The percentage is (measured − 10000) / 100.0, so 10090 gives 0.9 and 10150 gives 1.5,
        // formatted by QString::arg.
        QVERIFY2(text.contains(QString("长百分比=%1\r\n").arg((measuredLength - 10000) / 100.0)), qPrintable(text));
        // The next measurement clears them.
        f.click("tb_next");
        QCOMPARE(f.child<QLabel>("verdict_length")->text(), QString());
        QCOMPARE(f.child<QLabel>("verdict_TotalWeight")->text(), QString());
        QCOMPARE(f.child<QLabel>("lb_Verdict")->text(), QString());
    }

    void networkBoardKeepsTheVerdictOffTheStatusLine()
    {
        WorkflowFixture f;
        f.led->boardKind = LedBoard::Kind::Network;
        // Setting NotShowResult to 0 puts the verdict on the network LED board. The status line
        // still shows only the completion text.
        StationSettings::setValue(keys::NotShowResult, 0);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle("K33 小型轿车", "10000");
        QVERIFY(f.measure());
        f.complete(10000, 2500, 3600);
        QCOMPARE(f.status(), QString("测量完成，请打印报表"));
        QCOMPARE(f.led->calls.last(), QString("result 测量结果:合格|整车长:10000mm,宽:2500mm,高:3600mm."));
    }

    // Saving a completed record sets code 9, hands it to the reporter once and marks the form as
    // showing a saved record. After a new measurement, savedata has nothing to save: it is refused
    // with code 7 and the reporter count stays at 1.
    void saveHandsTheRecordOverOnce()
    {
        WorkflowFixture f;
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle("K33 小型轿车", "10000");
        f.window->form().le_VehicleOwner.text = "某运输公司";
        f.window->form().le_VIN.text = "LVSHCAMB1CE000001";
        f.window->pushForm();
        QVERIFY(f.measure());
        f.complete(10000, 2500, 3600);
        f.click("tb_save");
        QCOMPARE(StationStatusCode.load(), 9);
        QCOMPARE(f.reporter->stored, 1);
        QVERIFY(f.window->form().SavedRecordShown);
        // Nothing to save: refused, nothing handed over.
        f.click("tb_next");
        f.window->workflow().savedata();
        QCOMPARE(StationStatusCode.load(), 7);
        QCOMPARE(f.reporter->stored, 1);
    }

    // After a completed passage, the next one failing leaves print enabled with an emptied
    // form: the report refuses it (status 5, its warning) and no print dialog opens.
    void printAfterAFailedPassagePrintsNothing()
    {
        WorkflowFixture f;
        int dialogs = 0;
        f.window->reportPages()->setPrintDialog(std::make_unique<CountingPrintDialog>(&dialogs));
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.newVehicle();
        QVERIFY(f.measure());
        f.complete();
        f.newVehicle();
        QVERIFY(f.measure());
        f.window->workflow().VehicleSpeedIsOverSpeed();
        QVERIFY(f.enabled("tb_print"));
        f.boxes->shown.clear();
        StationStatusCode = 1;
        f.click("tb_print");
        QCOMPARE(StationStatusCode.load(), 5);
        QCOMPARE(f.boxes->shown.size(), 1);
        QCOMPARE(f.boxes->shown[0].title, QString("打印"));
        QCOMPARE(f.boxes->shown[0].text, QString("检测信息不全，请检查！"));
        QCOMPARE(dialogs, 0);
    }

    // A stored record brought back by any browse operation can be printed from the main
    // window; a browse that finds nothing leaves print as it was.
    void browsedRecordCanBePrinted_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("formSerial"); // the form's record number before the browse
        QTest::addColumn<bool>("shown");
        QTest::newRow("query page 确定") << "select" << "" << true;
        QTest::newRow("tb_back") << "back" << "" << true;
        QTest::newRow("tb_gonext") << "next" << "" << true;
        QTest::newRow("tb_gonext past the last") << "next" << "01202601010001" << false;
    }
    void browsedRecordCanBePrinted()
    {
        QFETCH(QString, operation);
        QFETCH(QString, formSerial);
        QFETCH(bool, shown);
        WorkflowFixture f;
        // The print template is copied into the sandbox's html folder, so the report can be built
        // from the test's own files.
        QVERIFY(QDir().mkpath(f.box->root() + "/html"));
        QVERIFY(QFile::copy(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm",
                            f.box->root() + "/html/printMeasureQB.htm"));
        // One stored record: the new database's sample rows go.
        QVERIFY(QSqlQuery().exec("delete from MEASURE"));
        QVERIFY(insertMeasure(measureValues(truckForm(), "2026-0101 10:00", "", {})));
        int dialogs = 0;
        f.window->reportPages()->setPrintDialog(std::make_unique<CountingPrintDialog>(&dialogs));
        f.window->form().le_Serialnumber.text = formSerial;
        f.window->pushForm();
        // Print starts disabled, so enabling it later can only come from the browse.
        QVERIFY(!f.enabled("tb_print"));

        if (operation == "select")
            f.window->reportPages()->QuerySelect();
        else
            f.click(operation == "back" ? "tb_back" : "tb_gonext");
        // A browse that finds the record shows it on the form with its plate and enables print.
        // One that finds nothing leaves the plate empty and print disabled.
        QCOMPARE(f.window->form().SavedRecordShown, shown);
        QCOMPARE(f.window->form().le_plateNo.text, shown ? truckForm().le_plateNo.text : QString());
        QCOMPARE(f.enabled("tb_print"), shown);
        if (!shown)
            return;
        // Printing a browsed record raises no box and opens exactly one print dialog, which the
        // counting presenter cancels.
        f.boxes->shown.clear();
        f.click("tb_print");
        QVERIFY2(f.boxes->shown.isEmpty(), qPrintable(f.boxes->shown.value(0).text));
        QCOMPARE(dialogs, 1);
    }

    void commandOrdersAMeasurement()
    {
        WorkflowFixture f(true);
        QVERIFY(f.start());
        QVERIFY(f.background());
        f.window->workflow().NewMeasurement();
        // The order fills the vehicle type, check type index and start axle index, and the check
        // type combo box follows. The lane is armed before the call returns: both lane and engine
        // report 9 without QTRY.
        f.window->workflow().orderMeasurement("H21", 1, 2);
        QCOMPARE(f.window->form().cb_VehicleType.text, QString("H21"));
        QCOMPARE(f.window->form().cb_CheckType.index, 1);
        QCOMPARE(f.window->form().cb_StartAxis.index, 2);
        QCOMPARE(f.child<QComboBox>("cb_CheckType")->currentIndex(), 1);
        QCOMPARE(f.lane->st, 9);
        QCOMPARE(f.window->engineState(), 9);
    }
};

// QTEST_MAIN builds the application object and runs every private slot as a test. The moc include
// is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestWorkflow)
#include "tst_workflow.moc"
