// `lanesim prepare` and `lanesim run` as a user runs them: the runtime folder the station
// reads, then the running lane seen from plain clients and the ground-truth line it writes.
#include "TestPaths.h"
#include "platform/ProfileIni.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Every test starts this one binary, at a path fixed when the test is built from LANE_BIN_DIR.
QString lanesim()
{
    return QStringLiteral(LANE_BIN_DIR "/lanesim");
}

// The first data telegram of a ROD4 after the station's start-up commands.
QByteArray firstTelegram(const QString &address, quint16 port, int first, int last)
{
    QTcpSocket s;
    s.connectToHost(address, port);
    if (!s.waitForConnected(5000))
        return {};
    // The segment command and M+ go out in a single write, each framed STX ... ETX. The scanner
    // answers each command before it sends data, so the loop below must skip those replies.
    s.write("\x02" "CS 1 " + QByteArray::number(first) + ' ' + QByteArray::number(last) + " 0 0\x03\x02M+\x03");
    QByteArray in;
    // A data telegram has a 15-byte header and 6 bytes per beam. For beams 265 to 500 the minimum
    // is 15 + 6 * 235 = 1425. Command replies are far shorter, and the full 236-beam telegram of
    // 1431 bytes passes.
    const int minimum = 15 + 6 * (last - first);
    // At most 50 reads, each waiting up to 5 s. A silent or closed socket ends the loop and
    // returns an empty array, which fails the caller's size comparison.
    for (int tries = 0; tries < 50 && s.waitForReadyRead(5000); ++tries) {
        in += s.readAll();
        for (;;) {
            // ETX is searched only after STX. An incomplete frame breaks out of the inner loop and
            // stays in the buffer until the next read completes it.
            const int stx = int(in.indexOf('\x02')), etx = int(in.indexOf('\x03', stx + 1));
            if (stx < 0 || etx < 0)
                break;
            const QByteArray p = in.mid(stx + 1, etx - stx - 1);
            // Any noise before STX is dropped together with the frame that was just taken.
            in.remove(0, etx + 1);
            if (p.size() >= minimum)
                return p;
        }
    }
    return {};
}

} // namespace

class TestSimProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The temporary folder holds the runtime folder of every test except runWithLmsFront.
        QVERIFY(m_dir.isValid());
        // The station's native settings store, redirected into the runtime folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("rt/config"))));
        // Prepare runs once, and every later test reads or runs the folder it produced.
        QCOMPARE(QProcess::execute(lanesim(), {QStringLiteral("prepare"), m_dir.filePath(QStringLiteral("rt"))}), 0);
    }

    void runtimeFolder_data()
    {
        // Each row is one key that prepare must write into the station's ini file.
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("left address") << "TCP" << "IPLeft" << "127.0.0.3";
        QTest::newRow("right address") << "TCP" << "IPRight" << "127.0.0.4";
        QTest::newRow("front address") << "TCP" << "IPFront" << "127.0.0.5";
        QTest::newRow("side port") << "TCP" << "Port" << "9008";
        QTest::newRow("protocol") << "Connection" << "Protocol" << "ASCII_POLAR";
        QTest::newRow("left height") << "Calibration" << "HeightLeft" << "5000";
        QTest::newRow("left offset") << "Calibration" << "OffsetLeft" << "-1708";
        QTest::newRow("right offset") << "Calibration" << "OffsetRight" << "1708";
        QTest::newRow("left start") << "Calibration" << "LeftStart" << "265";
        QTest::newRow("left end") << "Calibration" << "LeftEnd" << "500";
        QTest::newRow("front to scan plane") << "Calibration" << "Front2Start" << "20000";
        QTest::newRow("front type") << "LidarType" << "Front" << "0";
        QTest::newRow("curtain port") << "CML" << "ComPort" << "7";
        QTest::newRow("curtain bytes") << "CML" << "NumberOfRay" << "12";
        QTest::newRow("ods port") << "ODS" << "ComPort" << "2";
    }
    void runtimeFolder()
    {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QString ini = m_dir.filePath(QStringLiteral("rt/station/DIR4azezAduzed.ini"));
        // The default "missing" turns an absent key into a visible mismatch rather than an empty
        // string.
        QCOMPARE(platform::ProfileIni::getString(section, key, QStringLiteral("missing"), ini), value);
        // Reading through QSettings as well checks that the file is plain INI that both readers
        // see alike.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).value(section + QLatin1Char('/') + key).toString(), value);
    }

    void stationSettingsAndFolders()
    {
        // This store is read from the folder that initTestCase redirected, not from the user's own
        // settings.
        QSettings s(QStringLiteral("Dimensor"), QStringLiteral("VehicleMeasure"));
        QCOMPARE(s.value(QStringLiteral("V1.0/AxisDistancePort")).toInt(), 3);
        QCOMPARE(s.value(QStringLiteral("V1.0/WeightComPort")).toInt(), 5);
        QCOMPARE(s.value(QStringLiteral("V1.0/LocalIP")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(s.value(QStringLiteral("V1.0/ConnectNetmode")).toBool(), false);
        QCOMPARE(s.value(QStringLiteral("V1.0/ImagePath")).toString(), QStringLiteral("C:\\VMTemp"));
        const QString pattern = platform::ProfileIni::getString(
            QStringLiteral("Platform"), QStringLiteral("SerialDevicePattern"), QString(),
            m_dir.filePath(QStringLiteral("rt/station/DIR4azezAduzed.ini")), 4096);
        // The {n} placeholder stands for the COM number. It must match the links that run creates
        // under rt/dev, which runDrivesAVehicle opens.
        QCOMPARE(pattern, m_dir.filePath(QStringLiteral("rt/dev/COM{n}")));
        // Datas/0 and Datas/15 mark the two ends of the numbered data folders that prepare
        // creates.
        for (const char *f : {"rt/station/Datas/0", "rt/station/Datas/15", "rt/station/Background", "rt/database",
                              "rt/html", "rt/C/VMTemp", "rt/D/DataImages", "rt/cmd", "rt/GetWeight/Weight.txt"})
            QVERIFY2(QFileInfo::exists(m_dir.filePath(QString::fromLatin1(f))), f);
    }

    // The running lane: scanners on their addresses, serial lines linked, a car driven
    // through on a command, and its ground truth appended as one JSON line.
    void runDrivesAVehicle()
    {
        // Run uses the folder already prepared in initTestCase.
        const QString rt = m_dir.filePath(QStringLiteral("rt"));
        const QString truth = m_dir.filePath(QStringLiteral("truth.jsonl"));
        QProcess p;
        // Separate channels let standard error be searched for the ready message without standard
        // output mixed in.
        p.setProcessChannelMode(QProcess::SeparateChannels);
        p.start(lanesim(), {QStringLiteral("run"), QStringLiteral("--runtime"), rt, QStringLiteral("--truth"), truth});
        QVERIFY(p.waitForStarted(5000));
        QVERIFY(QTest::qWaitFor([&] { return p.readAllStandardError().contains("lane running")
                                          || p.state() != QProcess::Running; }, 10000));
        // The wait above also ends if the process exits. This check tells a crash apart from a
        // lane that reported it is running.
        QCOMPARE(p.state(), QProcess::Running);

        // These are the ports set up by prepare: ODS 2, axle distance 3, weight 5 and curtain 7.
        // Each link must open as a device; it is closed again at once.
        for (int com : {2, 3, 5, 7}) {
            const QString link = rt + QStringLiteral("/dev/COM") + QString::number(com);
            const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            QVERIFY2(fd >= 0, qPrintable(link));
            ::close(fd);
        }
        // The side scanners share port 9008 on different loopback addresses. Beams 265 to 500
        // inclusive are 236 values, so 15 + 6 * 236 = 1431 bytes. The front scanner's 390 to 528
        // gives 139 values.
        const QByteArray left = firstTelegram(QStringLiteral("127.0.0.3"), 9008, 265, 500);
        QCOMPARE(left.size(), 15 + 6 * 236);
        QCOMPARE(firstTelegram(QStringLiteral("127.0.0.4"), 9008, 265, 500).size(), 15 + 6 * 236);
        QCOMPARE(firstTelegram(QStringLiteral("127.0.0.5"), 2111, 390, 528).size(), 15 + 6 * 139);

        // The commands arrive on standard input. The comment line and the blank line must be
        // ignored, and quit ends the process with exit code 0.
        p.write("# a comment\n\ndrive car 6000\nquit\n");
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);

        QFile f(truth);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Trimming removes the final newline, so a single record splits into exactly one line.
        const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        const QJsonObject o = QJsonDocument::fromJson(lines[0]).object();
        QCOMPARE(o.value(QStringLiteral("vehicle")).toString(), QStringLiteral("car"));
        QCOMPARE(o.value(QStringLiteral("length")).toDouble(), 4500.0);
        QCOMPARE(o.value(QStringLiteral("width")).toDouble(), 1800.0);
        QCOMPARE(o.value(QStringLiteral("height")).toDouble(), 1450.0);
        // A car with two axles has one axle distance.
        QCOMPARE(o.value(QStringLiteral("axleDistances")).toArray(), QJsonArray{2700});
        QCOMPARE(o.value(QStringLiteral("curbMass")).toInt(), 1400);
        QVERIFY(o.value(QStringLiteral("endSeconds")).toDouble() > o.value(QStringLiteral("startSeconds")).toDouble());
        QVERIFY(!o.value(QStringLiteral("start")).toString().isEmpty());
        // The links go with the simulator.
        QVERIFY(!QFileInfo::exists(rt + QStringLiteral("/dev/COM7")));
        // The weight file holds the same 1400 as the record's curbMass.
        QFile weight(rt + QStringLiteral("/GetWeight/Weight.txt"));
        QVERIFY(weight.open(QIODevice::ReadOnly));
        QCOMPARE(weight.readAll().trimmed(), QByteArray("1400"));
    }

    // This test uses its own temporary folder so that a second prepare cannot change the shared rt
    // folder.
    void runWithLmsFront()
    {
        QTemporaryDir dir;
        QCOMPARE(QProcess::execute(lanesim(), {QStringLiteral("prepare"), dir.path(), QStringLiteral("--front"),
                                               QStringLiteral("lms511")}),
                 0);
        // With an lms511 front, LidarType/Front becomes 2; the default prepare writes 0 there.
        QCOMPARE(QSettings(dir.filePath(QStringLiteral("station/DIR4azezAduzed.ini")), QSettings::IniFormat)
                     .value(QStringLiteral("LidarType/Front")).toInt(),
                 2);
        QFile scenario(dir.filePath(QStringLiteral("scenario.txt")));
        QVERIFY(scenario.open(QIODevice::WriteOnly));
        // A vehicle from a file next to the scenario, driven fast.
        QVERIFY(QFile::copy(QStringLiteral(LANE_SOURCE_DIR "/tools/lanesim/scenarios/lowloader.json"),
                            dir.filePath(QStringLiteral("lowloader.json"))));
        // The test ends the process itself with SIGTERM once the record is read. It does not rely
        // on the scenario reaching quit.
        scenario.write("vehicle lowloader file lowloader.json\ndrive lowloader 9000\nwait 30\nquit\n");
        scenario.close();
        const QString truth = dir.filePath(QStringLiteral("truth.jsonl"));
        QProcess p;
        p.start(lanesim(), {QStringLiteral("run"), QStringLiteral("--runtime"), dir.path(), QStringLiteral("--scenario"),
                            scenario.fileName(), QStringLiteral("--truth"), truth});
        QVERIFY(p.waitForStarted(5000));
        QTcpSocket s;
        // Each poll aborts and reconnects with a 200 ms wait, until the front listener accepts
        // within 10 s.
        QVERIFY(QTest::qWaitFor([&] {
            if (s.state() != QAbstractSocket::ConnectedState) {
                s.abort();
                s.connectToHost(QStringLiteral("127.0.0.5"), 2111);
                s.waitForConnected(200);
            }
            return s.state() == QAbstractSocket::ConnectedState;
        }, 10000));
        s.write("\x02sRN LMPscancfg\x03\n");
        QVERIFY(s.waitForReadyRead(5000));
        // Only the start of the reply is compared.
        QVERIFY(s.readAll().startsWith("\x02sRA LMPscancfg 9C4 1 "));
        // A non-empty truth file means the passage has finished. readLine then takes its first
        // record.
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(truth).size() > 0; }, 15000));
        QFile t(truth);
        QVERIFY(t.open(QIODevice::ReadOnly));
        const QJsonObject o = QJsonDocument::fromJson(t.readLine()).object();
        QCOMPARE(o.value(QStringLiteral("vehicle")).toString(), QStringLiteral("lowloader"));
        QCOMPARE(o.value(QStringLiteral("length")).toDouble(), 17000.0);
        QCOMPARE(o.value(QStringLiteral("deckLength")).toInt(), 12000);
        QCOMPARE(o.value(QStringLiteral("kingpin")).toInt(), 5200);
        p.terminate(); // the simulator leaves cleanly on SIGTERM
        QVERIFY(p.waitForFinished(10000));
        // A normal exit and the removed COM7 link show the shutdown ran through the simulator's
        // own handling.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("dev/COM7"))));
    }

private:
    QTemporaryDir m_dir;
};

// The GUI-less main still runs an event loop, which the sockets and QProcess need.
QTEST_GUILESS_MAIN(TestSimProgram)
#include "tst_sim_program.moc"
