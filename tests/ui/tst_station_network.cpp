// The station program in network control mode, driven only by the station host: the real
// lanestation (logged in without local control, so its command channel is on) against the
// lane simulator with its supervision service and station-host emulators, and a PostgreSQL
// server of the test's own as the inspection line's result database. The host starts the
// scanners (3), has the background learnt (5) and writes the order file, which the
// automatic check takes; the vehicle drives; the station saves by itself (the result
// database switched on in the INI meanwhile); the host reads the result file and closes
// the station (11).
// The supervision service answers every call after a second. Checked: the service's
// requests in order, the row of CarOutside written, the status datagrams sound all along,
// the program's clean end.
#include "TestPaths.h"
#include "platform/ProfileIni.h"
#include "support/LaneSimulator.h"
#include "support/StationProgram.h"
#include "support/XDoTool.h"
#include "support/XvfbDisplay.h"

#include "../integration/CarOutside.h"
#include "../integration/PgServer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const kLocal = "127.0.91.1";
const QString kPassword = QStringLiteral("e2e-Pass1");
const QString kSerial = QStringLiteral("440100201605010077");

QList<QJsonObject> jsonLines(const QString &path)
{
    QList<QJsonObject> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

} // namespace

class TestStationNetwork : public QObject
{
    Q_OBJECT
private:
    XvfbDisplay m_x;
    std::unique_ptr<PgServer> m_pg;
    QTemporaryDir m_root;
    QString m_dir;
    std::unique_ptr<LaneSimulator> m_sim;
    StationProgram m_station;

    QStringList env() const
    {
        QStringList e = m_x.childEnvironment(QProcess::systemEnvironment());
        e << "XDG_CONFIG_HOME=" + m_dir + "/config" << "LANE_DATA_ROOT=" + m_dir
          // The side scanners' one debug line says when they take orders after learning.
          << "QT_LOGGING_RULES=devices.*.debug=false;engine.*.debug=false;integration.*.debug=false;"
             "devices.scanner.debug=true";
        return e;
    }
    void xdotool(const QStringList &args) { xdo::run(env(), args, 20000); }
    // A line for the simulator, on its way before any blocking wait of the test.
    void host(const QString &line) { QVERIFY(m_sim->send(line)); }

    bool waitLog(const QString &text, int timeoutMs) { return m_station.waitLog(text, timeoutMs); }
    QStringList jkids()
    {
        QStringList ids;
        for (const QJsonObject &r : jsonLines(m_dir + "/supervision.jsonl"))
            ids << r.value("jkid").toString();
        return ids;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_x.isValid(), "no X display");
        QVERIFY(m_root.isValid());
        m_pg = std::make_unique<PgServer>(kPassword);
        QVERIFY2(m_pg->isValid(), qPrintable(m_pg->error()));
        QVERIFY2(m_pg->sql(carOutsideTable() + QString(R"(
insert into CarOutside (JCLSH, CPHM, HMZL, IsNewCar, CLLX, FDJH, CZDW, JCCS, CCLength, CCWidth, CCHeight)
values ('%1', '鄂A00077', '01', '否', 'H21', 'LSVAU2180N2180077', '武汉市某运输公司', '1', '9000', '2500', '3500');
)").arg(kSerial)),
                 qPrintable(m_pg->error()));

        m_dir = m_root.filePath("rt");
        m_sim = std::make_unique<LaneSimulator>(m_dir);
        QVERIFY(m_sim->prepare({kLocal, "127.0.91.3", "127.0.91.4", "127.0.91.5"}));
        const QString ini = m_sim->ini();
        platform::ProfileIni::writeString("ResultDB", "DBName", m_pg->database(), ini);
        platform::ProfileIni::writeString("ResultDB", "Driver", "PostgreSQL Unicode", ini);
        platform::ProfileIni::writeString("ResultDB", "Password", kPassword, ini);
        platform::ProfileIni::writeString("ResultDB", "Options", QString("Port=%1").arg(m_pg->port()), ini);
        m_sim->setStation("Netmode", "0"); // the login box unticked: network control mode
        m_sim->setStation("ConnectNetmode", "1");
        m_sim->setStation("CommandNetmode", "1");
        m_sim->setStation("AutoCheck", "1");
        QVERIFY(m_sim->start());
        QVERIFY(m_sim->sendAndWaitTaken("supervision fault delay 1"));

        QVERIFY(m_station.start(m_dir, env()));
    }

    void cleanupTestCase()
    {
        m_station.kill();
        m_sim.reset();
        m_pg.reset();
    }

    void hostDrivesAnInspection()
    {
        // The login without local control: network control mode.
        QVERIFY(xdo::waitForFocus(env(), "车辆外廓尺寸测量系统", 30000));
        xdotool({"type", "--delay", "20", "test"});
        xdotool({"key", "Tab"});
        xdotool({"type", "--delay", "20", "Dimensor1004"});
        xdotool({"key", "Return"});
        QVERIFY(waitLog("command channel on", 20000));

        host("host send 3");
        QVERIFY(waitLog("系统启动成功！", 40000));
        host("host send 5");
        // Each side scanner reports its background a moment before it takes orders, and
        // then logs "bkgOK!".
        QVERIFY(m_station.waitLogs({"创建测量环境背景成功...", "bkgOK!", "bkgOK!"}, 60000));

        host("host order " + kSerial + " boxtruck");
        QVERIFY(waitLog("measuring armed", 30000));
        QVERIFY(!QFile::exists(m_dir + "/cmd/TestCmd.flag"));
        // The line's database joins now, once the order's data are on the form: read at every
        // use, it takes this record's update (on from the start, it would have been asked for
        // the vehicle instead of the order file, by a serial the form did not have yet).
        platform::ProfileIni::writeString("ResultDB", "IP", "127.0.0.1", m_dir + "/station/DIR4azezAduzed.ini");
        host("drive boxtruck 700");
        QVERIFY(waitLog("测量完成，请打印报表", 180000));
        // Both photo notices belong to the completion, one after the other; the automatic
        // check's save, and with it the upload and the end notice, follows them.
        QVERIFY(waitLog("测量记录保存成功", 20000));
        QTRY_COMPARE_WITH_TIMEOUT(jkids().size(), 6, 30000);
        qInfo("supervision requests: %s", qPrintable(jkids().join(" ")));
        QCOMPARE(jkids(), (QStringList{"18C50", "18C55", "18S04", "18S04", "18C81", "18C58"}));
        const QList<QJsonObject> heard = jsonLines(m_dir + "/supervision.jsonl");
        QVERIFY(heard.at(2).value("document").toString().contains("0360"));
        QVERIFY(heard.at(3).value("document").toString().contains("0361"));
        const QJsonObject upload = heard.at(4);
        qInfo("18C81: %s", qPrintable(upload.value("document").toString()));
        QVERIFY(upload.value("document").toString().contains("<jylsh>" + kSerial + "</jylsh>"));

        // The line's row, written after the local save.
        QVERIFY(QTest::qWaitFor([&] {
            return m_pg->sql(QString("do $$ begin if not exists (select 1 from CarOutside where JCLSH='%1' and "
                                     "Readflag=1 and LengthPD in ('合格','不合格') and Length <> '') then raise "
                                     "exception 'not yet'; end if; end $$;")
                                 .arg(kSerial));
        }, 30000));
        // The row is the line's; the station drops its outbox entry once it hears the commit.
        QTRY_VERIFY2_WITH_TIMEOUT(QDir(m_dir + "/database/outbox").entryList(QDir::Files).isEmpty(),
                                  qPrintable(QDir(m_dir + "/database/outbox").entryList(QDir::Files).join(' ')), 20000);

        host("host result");
        host("host stats");
        // The emulator writes its answers to the console's orders when it comes to them.
        QJsonObject stats;
        QString result;
        QVERIFY(QTest::qWaitFor([&] {
            for (const QJsonObject &e : jsonLines(m_dir + "/host.jsonl")) {
                if (e.value("event") == "stats")
                    stats = e.value("stats").toObject();
                if (e.value("event") == "result file")
                    result = e.value("text").toString();
            }
            return !stats.isEmpty() && !result.isEmpty();
        }, 20000));
        qInfo("host: %s", QJsonDocument(stats).toJson(QJsonDocument::Compact).constData());
        // What a host sees after each command: every change of the status datagram up to the
        // next command, with the time since the command (a figure for the log, not a check).
        QDateTime sent;
        QString sentBytes;
        for (const QJsonObject &e : jsonLines(m_dir + "/host.jsonl")) {
            const QDateTime t = QDateTime::fromString(e.value("time").toString(), Qt::ISODateWithMs);
            if (e.value("event") == "command") {
                sent = t;
                sentBytes = e.value("bytes").toString().left(11);
            } else if (e.value("event") == "status" && sent.isValid()) {
                qInfo("host: command [%s] -> state %d code %d after %lld ms", qPrintable(sentBytes),
                      e.value("state").toInt(), e.value("code").toInt(), sent.msecsTo(t));
            }
        }
        QVERIFY(result.startsWith("[结果]\r\n长="));
        QVERIFY(stats.value("statusReceived").toInt() > 100);
        QCOMPARE(stats.value("badSize").toInt(), 0);
        QCOMPARE(stats.value("badFields").toInt(), 0);
        QCOMPARE(stats.value("lastCode").toInt(), 9);
        QCOMPARE(stats.value("lastSerial").toString(), kSerial.left(19));

        // 11 closes the station; it ends as after the exit button.
        host("host send 11");
        const bool ended = m_station.waitForEnd(30000);
        if (!ended)
            qWarning("station log tail:\n%s\nsimulator log tail:\n%s", m_station.log().right(1500).constData(), m_sim->output().right(1500).constData());
        QVERIFY(ended);
        QCOMPARE(m_station.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(m_station.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStationNetwork)
#include "tst_station_network.moc"
