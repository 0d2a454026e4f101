// The station program as an operator runs it: the real lanestation in a real X window
// against the lane simulator on loopback, driven by X input events (xdotool). Log in as an
// ordinary user, change to the administrator, start, learn, enter a vehicle, measure, save
// (the MEASURE row holds the values), an over-speed failure, the settings, a passage in
// command file mode (the order file is taken, the result file left), and exit. Screenshots
// of what the operator sees go to <build>/screenshots.
//
// Positions are those of the 1280 × 720 form, whose regions have fixed places.
#include "TestPaths.h"
#include "support/LaneSimulator.h"
#include "support/StationProgram.h"
#include "support/XDoTool.h"
#include "support/XvfbDisplay.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <cmath>

namespace {

const char *const kLeft = "127.0.90.3";
const char *const kRight = "127.0.90.4";
const char *const kFront = "127.0.90.5";
const char *const kLocal = "127.0.90.1";

// Where things are on the form (window coordinates).
const QPoint kUsers(327, 56), kSettings(419, 56), kExit(1231, 56);
const QPoint kSystemInit(62, 145), kBackground(140, 145);
const QPoint kNeutral(30, 660), kType(210, 433), kPlate(136, 461), kVin(221, 489), kOwner(221, 517), kSerial(221, 575);
const QPoint kLength(518, 129), kWidth(518, 156), kHeight(518, 183);
const QPoint kStart(963, 670), kNext(1088, 647), kSave(1181, 647);
const QPoint kChangeUserName(617, 332), kChangeUserPassword(617, 382);
const QPoint kNetworkTab(117, 42), kCommandFileMode(785, 256);

bool withinTolerance(double measured, double truth)
{
    return std::fabs(measured - truth) <= std::max(50.0, truth * 0.01);
}

} // namespace

class TestStationE2E : public QObject
{
    Q_OBJECT
private:
    XvfbDisplay m_x;
    QTemporaryDir m_root;
    QString m_dir;
    std::unique_ptr<LaneSimulator> m_sim;
    StationProgram m_station;
    QString m_shots;

    QStringList env() const
    {
        QStringList e = m_x.childEnvironment(QProcess::systemEnvironment());
        e << "XDG_CONFIG_HOME=" + m_dir + "/config" << "LANE_DATA_ROOT=" + m_dir
          // The side scanners' one debug line says when they take orders after learning.
          << "QT_LOGGING_RULES=devices.*.debug=false;engine.*.debug=false;devices.scanner.debug=true";
        return e;
    }

    QString xdotool(const QStringList &args, int timeoutMs = 10000) { return xdo::run(env(), args, timeoutMs); }
    void click(const QPoint &at)
    {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        QTest::qWait(150);
    }
    void type(const QString &text) { xdotool({"type", "--delay", "20", text}); }
    void key(const QString &k) { xdotool({"key", k}); }
    // Replaces the text of the field at `at`.
    void fill(const QPoint &at, const QString &text)
    {
        click(at);
        key("ctrl+a");
        type(text);
    }

    bool waitLog(const QString &text, int timeoutMs) { return m_station.waitLog(text, timeoutMs); }

    // Input sent while the station is busy waits in the X queue and lands where the window
    // then is: on the form under a page still sliding in, or on the form under a box not
    // yet shown. So every step waits for the station to say the page or box is in place.
    bool waitPage(const QString &objectName, bool shown)
    {
        return waitLog(QStringLiteral("page %1 %2").arg(objectName, shown ? "shown" : "hidden"), 20000);
    }
    // Answers the box with `text` by a key once it is on the screen.
    void answerBox(const QString &title, const QString &text, const QString &answerKey)
    {
        QVERIFY(waitLog(QStringLiteral("message box shown: %1 / %2").arg(title, text), 20000));
        QVERIFY(xdo::waitForFocus(env(), title, 20000));
        key(answerKey);
        QVERIFY(waitLog(QStringLiteral("message box closed: %1").arg(title), 20000));
    }

    void shot(const QString &name)
    {
        QTest::qWait(400); // the last repaint and a sliding page settle
        QProcess p;
        p.setEnvironment(env());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(LANE_BIN_DIR "/xshot", {m_shots + "/" + name + ".png", "1280", "720"});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        qInfo("screenshot %s/%s.png", qPrintable(m_shots), qPrintable(name));
    }

    QJsonObject truth() { return m_sim->newTruth(); }

    void drive(const QString &vehicle, int speed)
    {
        QVERIFY(waitLog("measuring armed", 10000));
        QVERIFY(m_sim->drive(vehicle, speed));
    }

    // The station's windows on the screen: the form, and the completer's list while it is open.
    int stationWindows()
    {
        const QString pid = QString::number(m_station.process().processId());
        return int(xdotool({"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts).size());
    }

    void enterVehicle(const QString &type3, const QString &plate)
    {
        click(kNext);
        const int windows = stationWindows();
        fill(kType, type3);
        // The completer's list opens over the plate field once the station has taken the
        // keys, and would eat the click on the plate: close it with Escape once it is
        // there, then with a click on the group's empty corner, which does nothing when the
        // list is already gone.
        const bool listShown = QTest::qWaitFor([&] { return stationWindows() > windows; }, 20000);
        qInfo("completer list %s (%d windows before)", listShown ? "shown" : "not shown", windows);
        key("Escape");
        QVERIFY(QTest::qWaitFor([&] { return stationWindows() <= windows; }, 20000));
        click(kNeutral);
        fill(kPlate, plate);
        fill(kVin, "LVSHCAMB1CE000001");
        fill(kOwner, "Owner");
        fill(kLength, "9000");
        fill(kWidth, "2500");
        fill(kHeight, "3500");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.isValid(), "no X display");
        QVERIFY(m_root.isValid());
        m_dir = m_root.filePath("rt");
        m_shots = QDir(LANE_BIN_DIR "/..").absoluteFilePath("screenshots");
        QDir().mkpath(m_shots);

        m_sim = std::make_unique<LaneSimulator>(m_dir);
        QVERIFY(m_sim->prepare({kLocal, kLeft, kRight, kFront}));
        QVERIFY(m_sim->start());

        QVERIFY(m_station.start(m_dir, env()));
    }

    void cleanupTestCase()
    {
        m_station.kill();
        m_sim.reset();
    }

    void loginAndPages()
    {
        QVERIFY(xdo::waitForFocus(env(), "车辆外廓尺寸测量系统", 30000));
        type("test");
        key("Tab");
        type("Dimensor1004");
        key("Return");
        // The main window: frameless, 1280 × 720 at the screen's corner.
        QVERIFY(QTest::qWaitFor([&] {
            const QStringList ids = xdotool({"search", "--onlyvisible", "--name", "车辆外廓尺寸测量系统"}).split('\n');
            for (const QString &id : ids)
                if (xdotool({"getwindowgeometry", id}).contains("1280x720"))
                    return true;
            return false;
        }, 20000));
        QTest::qWait(500);
        shot("main_empty");

        // An ordinary user asks for the users page: an administrator logs in first.
        click(kUsers);
        QVERIFY(waitLog("change-user panel shown", 20000));
        shot("change_user");
        fill(kChangeUserName, "admin");
        fill(kChangeUserPassword, "Dimensor1001");
        key("Return");
        QVERIFY(waitLog("user changed to admin", 20000));
        QVERIFY(waitPage("widget_Users", true));
        shot("users");
        key("Escape");
        QVERIFY(waitPage("widget_Users", false));
    }

    void measureAndSave()
    {
        click(kSystemInit);
        QVERIFY(waitLog("系统启动成功！", 30000));
        click(kBackground);
        if (!waitLog("系统正在创建测量环境背景", 10000)) {
            shot("background_not_started");
            QFAIL("the background was not started by its button");
        }
        // Each side scanner reports its background a moment before it takes orders, and
        // then logs "bkgOK!".
        QVERIFY(m_station.waitLogs({"创建测量环境背景成功...", "bkgOK!", "bkgOK!"}, 60000));

        enterVehicle("H21", "A12345");
        click(kStart);
        drive("boxtruck", 1000);
        QVERIFY(waitLog("测量完成，请打印报表", 180000));
        QVERIFY(waitLog("passage complete", 5000));
        shot("completed");
        const QJsonObject t = truth();

        click(kSave);
        QVERIFY(waitLog("测量记录保存成功", 20000));
        shot("saved");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "e2e");
            db.setDatabaseName(m_dir + "/database/database.db");
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec("select length, width, height, length_man, width_man, height_man, carstyle, worker "
                           "from MEASURE where carnumber = 'A12345'"));
            QVERIFY(q.next());
            qInfo("MEASURE: %.0f x %.0f x %.0f (truth %d x %d x %d), declared %.0f, type %s, worker %s",
                  q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), t.value("length").toInt(),
                  t.value("width").toInt(), t.value("height").toInt(), q.value(3).toDouble(),
                  qPrintable(q.value(6).toString()), qPrintable(q.value(7).toString()));
            QVERIFY(withinTolerance(q.value(0).toDouble(), t.value("length").toDouble()));
            QVERIFY(withinTolerance(q.value(1).toDouble(), t.value("width").toDouble()));
            QVERIFY(withinTolerance(q.value(2).toDouble(), t.value("height").toDouble()));
            QCOMPARE(q.value(3).toDouble(), 9000.0);
            QCOMPARE(q.value(7).toString(), QString("admin"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("e2e");
    }

    void overSpeedFails()
    {
        enterVehicle("K33", "B54321");
        click(kStart);
        drive("car", 2500);
        QVERIFY(waitLog("测量未完成（超过限定车速），请重新测量", 180000));
        shot("failure_overspeed");
        answerBox("提示", "测量未完成（车辆超过限定车速），请重新测量", "Return");
        (void)truth();
    }

    void settingsAndCommandFileMode()
    {
        click(kSettings);
        QVERIFY(waitPage("widget_SystemSetting", true));
        shot("settings");
        click(kNetworkTab);
        shot("settings_network");
        click(kCommandFileMode);
        const QString conf = m_dir + "/config/Dimensor/VehicleMeasure.conf";
        QTRY_COMPARE_WITH_TIMEOUT(QSettings(conf, QSettings::IniFormat).value("V1.0/CommandNetmode").toString(),
                                  QString("1"), 10000);
        key("Escape");
        QVERIFY(waitPage("widget_SystemSetting", false));

        // The station host's order.
        const QString order = m_dir + "/cmd/TestCmd.flag";
        QFile f(order);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QTextCodec::codecForName("GB18030")->fromUnicode("[检测信息]\r\n检验流水号=CMD0001\r\n"));
        f.close();
        enterVehicle("H21", "C24680");
        fill(kSerial, "CMD0001");
        click(kStart);
        drive("boxtruck", 1000);
        QVERIFY(!QFile::exists(order));
        QVERIFY(waitLog("测量完成，请打印报表", 180000));
        QFile result(m_dir + "/cmd/TestResult.flag");
        QVERIFY(QTest::qWaitFor([&] { return result.exists(); }, 5000));
        QVERIFY(result.open(QIODevice::ReadOnly));
        const QString text = QTextCodec::codecForName("GB18030")->toUnicode(result.readAll());
        qInfo("TestResult.flag: %s", qPrintable(QString(text).replace("\r\n", " | ")));
        QVERIFY(text.startsWith("[结果]\r\n长="));
        QCOMPARE(text.count("\r\n"), 14);
        shot("completed_command_file");
        (void)truth();
    }

    void exitEndsTheProgram()
    {
        click(kExit);
        answerBox("请确认", "您确认要退出本系统吗？", "Return"); // Yes
        QVERIFY(m_station.waitForEnd(30000));
        QCOMPARE(m_station.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_station.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStationE2E)
#include "tst_station_e2e.moc"
