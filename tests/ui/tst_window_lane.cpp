// The main window on the simulated lane, in this process: the lane simulator plays the
// scanners and meters on loopback, the window runs its real devices and workflow. Start,
// learn, a box truck to completion, over-speed, a new measurement during the computation,
// a scanner lost mid-passage, a start with nobody answering, and starts that wait for the
// scanners off the GUI thread.
#include "TestPaths.h"
#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/NoFramMain.h"
#include "views/QCircularBar.h"

#include "RecordingPresenter.h"
#include "support/InProcessStation.h"
#include "support/LaneSimulator.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QSettings>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>

namespace {

// Addresses of our own, so that other simulated lanes on this machine do not answer.
const char *const kLeft = "127.0.89.3";
const char *const kRight = "127.0.89.4";
const char *const kFront = "127.0.89.5";
const char *const kLocal = "127.0.89.1";

bool withinTolerance(double measured, double truth)
{
    return std::fabs(measured - truth) <= std::max(50.0, truth * 0.01);
}

} // namespace

class TestWindowLane : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_dir;
    QString m_startDir;
    std::unique_ptr<LaneSimulator> m_sim;
    std::unique_ptr<NoFramMain> m_window;
    RecordingPresenter *m_boxes = nullptr;

    bool prepare()
    {
        m_sim = std::make_unique<LaneSimulator>(m_dir);
        if (!m_sim->prepare({QLatin1String(kLocal), QLatin1String(kLeft), QLatin1String(kRight), QLatin1String(kFront)}))
            return false;
        // The meters are not part of these passages.
        for (const char *key : {"CheckAxisDisatnce", "AxisMeasurePinPos", "MeasureWeight", "CheckWeight"})
            m_sim->setStation(QLatin1String(key), "0");
        return inprocess::enterStation(m_dir);
    }

    bool startSimulator() { return m_sim->start(); }

    void openWindow()
    {
        StationDatabase::open();
        CurrentUser = {1001, "admin", AdministratorPermission};
        NetworkControlMode = false;
        station::loadModeMirrors();
        NoFramMainOptions options;
        options.shutdownWaitMs = 10;
        options.engineShutdownPauseMs = 0;
        options.quit = [] {};
        m_window = std::make_unique<NoFramMain>(StationServices{}, options);
        m_window->show();
    }

    template <typename T = QWidget>
    T *child(const QString &name) const { return m_window->findChild<T *>(name); }
    QString status() const { return m_window->form().lb_InfoLabel.text; }
    QString ball(const char *indicator) const
    {
        return child<QAbstractButton>(QLatin1String(indicator))->property("ball").toString();
    }

    void enterVehicle(const QString &type)
    {
        QTest::mouseClick(child<QAbstractButton>("tb_next"), Qt::LeftButton);
        auto *box = child<QComboBox>("cb_VehicleType");
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), type);
        // The completer offers the catalogue's entry; Enter takes it.
        QTest::keyClick(box->completer()->popup(), Qt::Key_Return);
        QTest::keyClicks(child("le_plateNo"), "A12345");
        QTest::keyClicks(child("le_length"), "9000");
        QTest::keyClicks(child("le_width"), "2500");
        QTest::keyClicks(child("le_height"), "3500");
    }

    // Starts measuring and sends the vehicle; true once the scanners are armed.
    bool drive(const QString &vehicle, int speed)
    {
        QTest::mouseClick(child<QAbstractButton>("tb_Start"), Qt::LeftButton);
        if (m_window->engineState() != 9) {
            qWarning("not armed: state %d, status %s, type '%s', start %s, boxes %d", m_window->engineState(),
                     qPrintable(status()), qPrintable(m_window->form().cb_VehicleType.text),
                     child("tb_Start")->isEnabled() ? "enabled" : "disabled", int(m_boxes->shown.size()));
            return false;
        }
        return m_sim->drive(vehicle, speed);
    }

    QJsonObject truth() { return m_sim->newTruth(); }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("devices.*.debug=false\nengine.*.debug=false\nui.workflow.debug=false\nui.status.info=false\nworkflow.debug=false\nworkflow.status.info=false");
        QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/lanesim")));
        m_startDir = QDir::currentPath();
        qRegisterMetaType<std::string>("std::string");
    }
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_dir = m_root->filePath("rt");
        m_boxes = RecordingPresenter::install();
    }
    void cleanup()
    {
        m_window.reset();
        m_sim.reset();
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        inprocess::leaveStation(m_startDir);
        m_root.reset();
    }

    void passagesThroughTheLane()
    {
        QVERIFY(prepare());
        QVERIFY(startSimulator());
        openWindow();

        // Start: every indicator green.
        QTest::mouseClick(child<QAbstractButton>("tb_SystemInit"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->scannersStarted(), 20000);
        QCOMPARE(status(), QString("系统启动成功！"));
        for (const char *b : {"tb_LeftScaner", "tb_FrontScaner", "tb_RightScaner"})
            QCOMPARE(ball(b), QString("aqua_ball_green.png"));

        // Learn the empty lane.
        QTest::mouseClick(child<QAbstractButton>("tb_BuildBackground"), Qt::LeftButton);
        QCOMPARE(status(), QString("系统正在创建测量环境背景，请稍候..."));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->backgroundReady(), 60000);
        QCOMPARE(status(), QString("创建测量环境背景成功..."));
        // The scanners report their background a moment before they take the next order.
        QTRY_COMPARE_WITH_TIMEOUT(m_window->engineState(), 6, 5000);

        // A box truck to completion.
        enterVehicle("H21");
        QVERIFY(!m_window->form().le_Serialnumber.text.isEmpty());
        QVERIFY(drive("boxtruck", 800));
        QCOMPARE(status().left(4), QString("系统测量"));
        QTRY_VERIFY_WITH_TIMEOUT(child("tb_save")->isEnabled() || status().startsWith("测量未完成")
                                     || status().startsWith("测量失败"), 180000);
        QVERIFY2(child("tb_save")->isEnabled(), qPrintable(status()));
        const QJsonObject t = truth();
        const VehicleForm &form = m_window->form();
        qInfo("box truck: length %s (%d), width %s (%d), height %s (%d)", qPrintable(form.le_length_m.text),
              t.value("length").toInt(), qPrintable(form.le_width_m.text), t.value("width").toInt(),
              qPrintable(form.le_height_m.text), t.value("height").toInt());
        QVERIFY(withinTolerance(form.le_length_m.text.toDouble(), t.value("length").toDouble()));
        QVERIFY(withinTolerance(form.le_width_m.text.toDouble(), t.value("width").toDouble()));
        QVERIFY(withinTolerance(form.le_height_m.text.toDouble(), t.value("height").toDouble()));
        QCOMPARE(child<QLineEdit>("le_length_m")->text(), form.le_length_m.text);
        QVERIFY(!child<QLabel>("lb_Verdict")->text().isEmpty());
        QCOMPARE(m_window->gauge()->value(), 100.0);
        QVERIFY(QFile::exists(form.recordBase + "0.rec"));

        // Over the speed limit.
        enterVehicle("K33");
        QVERIFY(drive("car", 2500));
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("测量未完成（超过限定车速），请重新测量"), 120000);
        QCOMPARE(m_boxes->shown.last().text, QString("测量未完成（车辆超过限定车速），请重新测量"));
        QVERIFY(child("tb_next")->isEnabled());
        QVERIFY(!child("cb_VehicleType")->isEnabled());
        (void)truth();

        // A new measurement while the engine computes the passage: its values never show.
        enterVehicle("K33");
        QVERIFY(drive("car", 800));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->computing(), 120000);
        QTest::mouseClick(child<QAbstractButton>("tb_next"), Qt::LeftButton);
        QCOMPARE(StationStatusCode.load(), 14);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->computing(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status(), QString("进入待检状态，点击“开始测量”按键测量！"), 10000);
        QCOMPARE(m_window->form().le_length_m.text, QString());
        QVERIFY(child("tb_Start")->isEnabled());
        QTest::qWait(300);
        QCOMPARE(m_window->form().le_length_m.text, QString());
        (void)truth();

        // The lane is lost mid-passage.
        enterVehicle("H21");
        QVERIFY(drive("boxtruck", 800));
        QTRY_VERIFY_WITH_TIMEOUT(m_window->engine().vehiclePresent(), 120000);
        m_sim->process()->kill();
        m_sim->process()->waitForFinished(5000);
        QTRY_VERIFY_WITH_TIMEOUT(child("tb_next")->isEnabled() && !child("tb_Start")->isEnabled()
                                     && !child("cb_VehicleType")->isEnabled(), 60000);
        QVERIFY(!m_window->computing());
        QVERIFY2(status().contains("连接中断，本次测量失败"), qPrintable(status()));
        QCOMPARE(m_window->lastPassage().outcome, QString("failed"));
        QTRY_VERIFY_WITH_TIMEOUT(ball("tb_LeftScaner") == "aqua_ball_red.png" || ball("tb_RightScaner") == "aqua_ball_red.png"
                                     || ball("tb_FrontScaner") == "aqua_ball_red.png", 10000);
        // Nothing is measured until the lane is started again.
        QCOMPARE(m_window->engineState(), 10);
    }

    // A start connects the scanners and sends their start-up commands (seconds of pauses)
    // on the engine's device thread: the GUI thread keeps taking its timer events while it
    // is pending and refuses a second start; the outcome shows as before.
    void startWaitsOffTheGuiThread_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("leftBall");
        QTest::newRow("every scanner answers") << QString() << "系统启动成功！" << "aqua_ball_green.png";
        QTest::newRow("left scanner drops the connection")
            << "refuse left" << "系统启动遇到问题，请再次尝试启动！\n设备启动失败：左侧雷达启动命令被拒绝"
            << "aqua_ball_red.png";
    }
    void startWaitsOffTheGuiThread()
    {
        QFETCH(QString, fault);
        QFETCH(QString, outcome);
        QFETCH(QString, leftBall);
        QVERIFY(prepare());
        QVERIFY(startSimulator());
        if (!fault.isEmpty())
            QVERIFY(m_sim->sendAndWaitTaken(fault));
        openWindow();

        // A 10 ms timer counts the events the GUI thread runs while the start is pending.
        QTimer tick;
        QElapsedTimer sinceTick;
        int ticks = 0;
        qint64 longestGap = 0;
        connect(&tick, &QTimer::timeout, this, [&] {
            ++ticks;
            longestGap = std::max(longestGap, sinceTick.restart());
        });
        QTest::mouseClick(child<QAbstractButton>("tb_SystemInit"), Qt::LeftButton);
        QTRY_COMPARE(status(), QString("系统启动中..."));
        QVERIFY(m_window->devicesWorking());
        tick.start(10);
        sinceTick.start();
        // Commands meanwhile would wait for the start's answer (tst_workflow runs them).
        QVERIFY(m_window->workflow().waiting());
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->devicesWorking(), 60000);
        tick.stop();
        qInfo("start pending: %d timer ticks, longest gap between them %lld ms", ticks, longestGap);
        QVERIFY(ticks > 0);
        QCOMPARE(status(), outcome);
        QCOMPARE(ball("tb_LeftScaner"), leftBall);
        QCOMPARE(ball("tb_RightScaner"), QString("aqua_ball_green.png"));
        QCOMPARE(m_window->scannersStarted(), fault.isEmpty());
        QCOMPARE(child("tb_BuildBackground")->isEnabled(), fault.isEmpty());
    }

    void unreachableScannersShowWhoAnswered()
    {
        QVERIFY(prepare());
        openWindow();
        // Nobody answers on the scanners' addresses.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not reachable"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not reachable"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("distance sensor port cannot be opened"));
        QTest::mouseClick(child<QAbstractButton>("tb_SystemInit"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(status().startsWith("系统启动遇到问题，请再次尝试启动！\n"), 60000);
        qInfo("start failed: %s", qPrintable(status()));
        for (const char *b : {"tb_LeftScaner", "tb_FrontScaner", "tb_RightScaner"})
            QCOMPARE(ball(b), QString("aqua_ball_red.png"));
        QVERIFY(!child("tb_BuildBackground")->isEnabled());
        QCOMPARE(child<QAbstractButton>("tb_SystemInit")->text(), QString("系统启动"));
    }
};

QTEST_MAIN(TestWindowLane)
#include "tst_window_lane.moc"
