// LMS511 sensor against a TCP peer on loopback: start-up and stop telegrams byte for
// byte, telegram cutting, decoding, the vehicle search and the raw recording.
#include "LiveTestEnv.h"
#include "devices/lms/LmsFrameEvent.h"
#include "devices/lms/LmsSensor.h"

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <memory>

using lms::LmsFrameEvent;
using lms::LmsScan;
using lms::LmsSensor;

// Each test gets a fresh environment and a loopback server from init(); tests that build the
// sensor with port 1 never connect and drive it only through feed(), while the others accept its
// connection through readFromSensor().
class TestLms511 : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this before every test function, so no sensor, server or recording outlives a
    // single test.
    void init();
    void cleanup();
    void startUpTelegrams();
    void passwordHashFromSettings();
    void stopTelegram();
    void vehicleFoundOverLoopback();
    void telegramSplitOverReads();
    void decodeScaleFactor_data();
    void decodeScaleFactor();
    void decodeSkipsEncodersAndOtherChannels();
    void backgroundDifferenceOf50IsNoVehicle();
    void vehicleBeamCount_data();
    void vehicleBeamCount();
    void recordingLayout();
    void unopenableRecordingGoesOn();
    void garbageAndTruncatedTelegramsSurvived();
    void scanConfigAnswerIgnored();

private:
    // Returns 571 distances that copy the sensor's background; beams past the background's end
    // read 20000, so with a 500-value background, beams 500 to 570 are 20000.
    std::vector<quint16> emptyLane(const LmsSensor &s) const;
    // Delivers bytes synchronously through sendEvent, as if read from the socket, so the Scanning
    // count can be checked right after the call without waiting.
    void feed(LmsSensor &s, const QByteArray &bytes);
    // Accepts the sensor's connection on the first call and keeps it in m_peer for later writes;
    // reads until at least `bytes` arrive or 10 s pass with nothing new, and may return more than
    // asked because readAll takes everything available.
    QByteArray readFromSensor(int bytes);

    std::unique_ptr<LiveTestEnv> m_env;
    std::unique_ptr<QTcpServer> m_server;
    // The socket is a child of m_server, so resetting the server deletes it; init() clears the
    // pointer so no test sees a dangling peer.
    QTcpSocket *m_peer = nullptr;
};

void TestLms511::init()
{
    m_env = std::make_unique<LiveTestEnv>();
    m_server = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose a free port; the tests pass serverPort() to the sensor.
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_peer = nullptr;
    // Relative paths, such as the recording FrontLMS511_data.utc, resolve inside the test
    // environment.
    QDir::setCurrent(m_env->path());
}

void TestLms511::cleanup()
{
    // The server goes first, taking the accepted peer socket with it.
    m_server.reset();
    QDir::setCurrent(QDir::tempPath());
    m_env.reset();
}

std::vector<quint16> TestLms511::emptyLane(const LmsSensor &s) const
{
    std::vector<quint16> d(571, 0);
    const auto &bg = s.backgroundValues();
    for (size_t j = 0; j < d.size(); ++j)
        d[j] = j < bg.size() ? quint16(bg[j]) : 20000;
    return d;
}

void TestLms511::feed(LmsSensor &s, const QByteArray &bytes)
{
    LmsFrameEvent e(bytes);
    QCoreApplication::sendEvent(&s, &e);
}

QByteArray TestLms511::readFromSensor(int bytes)
{
    if (!m_peer) {
        if (!m_server->hasPendingConnections() && !m_server->waitForNewConnection(10000))
            return {};
        m_peer = m_server->nextPendingConnection();
    }
    QByteArray got;
    while (got.size() < bytes) {
        if (m_peer->bytesAvailable() == 0 && !QTest::qWaitFor([&] { return m_peer->bytesAvailable() > 0; }, 10000))
            break;
        got += m_peer->readAll();
    }
    return got;
}

void TestLms511::startUpTelegrams()
{
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), false);
    s.startActivity();
    // With no hash in the settings, the start-up sequence is these five telegrams in this order,
    // each framed by STX, ETX and a newline; the comparison is over the whole byte string.
    const QByteArray expected = QByteArray("\x02sMN SetAccessMode 03 9C03B6E1\x03\n"
                                           "\x02sWN LMPoutputRange 1 683 DBBA0 1C3A90\x03\n"
                                           "\x02sMN mEEwriteall\x03\n"
                                           "\x02sMN Run\x03\n"
                                           "\x02sEN LMDscandata 1\x03\n");
    QCOMPARE(readFromSensor(int(expected.size())), expected);
}

void TestLms511::passwordHashFromSettings()
{
    StationSettings::setValue(keys::LmsAccessHash, QStringLiteral("B21ACE26"));
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), false);
    s.startActivity();
    const QByteArray first("\x02sMN SetAccessMode 03 B21ACE26\x03\n");
    QVERIFY(readFromSensor(int(first.size())).startsWith(first));
}

void TestLms511::stopTelegram()
{
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), false);
    s.startActivity();
    // Reading one byte only waits until the sensor has connected and begun talking, so that m_peer
    // is set before stopActivity.
    const QByteArray start = readFromSensor(1);
    QVERIFY(!start.isEmpty());
    s.stopActivity();
    QByteArray all = start;
    // Keeps collecting until the stop telegram arrives or the sensor drops the connection; the
    // final check then requires the stop telegram as the last bytes either way.
    QVERIFY(QTest::qWaitFor([&] {
        all += m_peer->readAll();
        return m_peer->state() != QAbstractSocket::ConnectedState || all.endsWith("\x02sEN LMDscandata 0\x03\n");
    }, 10000));
    all += m_peer->readAll();
    QVERIFY(all.endsWith("\x02sEN LMDscandata 0\x03\n"));
}

void TestLms511::vehicleFoundOverLoopback()
{
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), false);
    QVERIFY(s.buildBackground(5500, 1900));
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    s.startActivity();
    // The peer must be accepted before it can write scan telegrams to the sensor.
    QVERIFY(!readFromSensor(1).isEmpty());

    std::vector<quint16> d = emptyLane(s);
    m_peer->write(lmsScanTelegram(d));
    QVERIFY(scans.wait());
    QCOMPARE(scans.last().first().toInt(), 0);

    // A vehicle front 3000 mm away across the middle 2 m of the lane.
    d = lmsWithVehicle(d, 3000);
    m_peer->write(lmsScanTelegram(d));
    QVERIFY(scans.wait());
    // One millimetre of tolerance allows for rounding in the position computed from the beams.
    QVERIFY(qAbs(scans.last().first().toInt() - 3000) <= 1);
}

void TestLms511::telegramSplitOverReads()
{
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), false);
    QVERIFY(s.buildBackground(5500, 1900));
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    const QByteArray t = lmsScanTelegram(emptyLane(s));
    // Half a telegram yields no scan, so the sensor must hold the partial bytes until the rest
    // arrives.
    feed(s, t.left(t.size() / 2));
    QCOMPARE(scans.count(), 0);
    // Completes the first telegram and starts a second with its first 10 bytes, giving exactly one
    // scan; the remainder then completes the second.
    feed(s, t.mid(t.size() / 2) + t.left(10));
    QCOMPARE(scans.count(), 1);
    feed(s, t.mid(10));
    QCOMPARE(scans.count(), 2);
}

void TestLms511::decodeScaleFactor_data()
{
    QTest::addColumn<QByteArray>("scale");
    QTest::addColumn<int>("factor");
    // Only the 2.0 scale doubles the distances; any other value, such as the "other" row, decodes
    // with factor 1.
    QTest::newRow("1.0") << QByteArray("3F800000") << 1;
    QTest::newRow("2.0") << QByteArray("40000000") << 2;
    QTest::newRow("other") << QByteArray("40400000") << 1;
}

void TestLms511::decodeScaleFactor()
{
    QFETCH(QByteArray, scale);
    QFETCH(int, factor);
    const QByteArray t = lmsScanTelegram({100, 200, 0x1234}, scale);
    LmsScan scan;
    QVERIFY(lms::decodeScanData(t.split(' '), &scan));
    QVERIFY(scan.present[LmsScan::DIST1]);
    QCOMPARE(scan.values[LmsScan::DIST1], (std::vector<quint16>{quint16(100 * factor), quint16(200 * factor),
                                                                quint16(0x1234 * factor)}));
    QCOMPARE(scan.frequency, 0x1388u);

    // Doubled beyond 16 bits: out of reach, not wrapped round to a near echo.
    const QByteArray far = lmsScanTelegram({0x9000}, scale);
    QVERIFY(lms::decodeScanData(far.split(' '), &scan));
    QCOMPARE(int(scan.values[LmsScan::DIST1][0]), factor == 2 ? 65535 : 0x9000);
}

void TestLms511::decodeSkipsEncodersAndOtherChannels()
{
    // Two encoders, then a DIST2 channel, an unknown channel, then DIST1.
    const QByteArray t = "\x02sRA LMDscandata 1 1 0 0 0 0 0 0 0 0 0 0 0 0 1388 168 2 AA BB CC DD 3 "
                         "DIST2 3F800000 0 0 0 2 A B "
                         "ANGL1 3F800000 0 0 0 1 FFFF "
                         "DIST1 3F800000 0 0 0 3 1 2 3 0\x03";
    LmsScan scan;
    QVERIFY(lms::decodeScanData(t.split(' '), &scan));
    // The hex tokens A and B decode to 10 and 11; the encoder and ANGL1 values are skipped by
    // their counts, not read as distances.
    QCOMPARE(scan.values[LmsScan::DIST2], (std::vector<quint16>{10, 11}));
    QCOMPARE(scan.values[LmsScan::DIST1], (std::vector<quint16>{1, 2, 3}));
    QVERIFY(!scan.present[LmsScan::RSSI1]);
    // Characters that are not hex digits are passed over rather than ending the token: 1, x, 2 and
    // ETX give 0x12.
    QCOMPARE(lms::parseHexToken("1x2\x03"), 0x12u);
}

void TestLms511::backgroundDifferenceOf50IsNoVehicle()
{
    // Port 1 is never connected; this sensor is driven only by feed().
    LmsSensor s(QStringLiteral("t"), QStringLiteral("127.0.0.1"), 1, false);
    QVERIFY(s.buildBackground(5500, 1900));
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    std::vector<quint16> d = emptyLane(s);
    // Beams 300 to 303 are exactly 50 mm nearer than the background, which must still count as an
    // empty lane and report 0.
    for (int j = 300; j <= 303; ++j)
        d[size_t(j)] = quint16(s.backgroundValues()[size_t(j)] - 50);
    feed(s, lmsScanTelegram(d));
    QCOMPARE(scans.count(), 1);
    QCOMPARE(scans.first().first().toInt(), 0);
    for (int j = 300; j <= 303; ++j)
        d[size_t(j)] = quint16(s.backgroundValues()[size_t(j)] - 51);
    // The neighbours agree within the arc length of a beam, so the middle two count.
    feed(s, lmsScanTelegram(d));
    QCOMPARE(scans.count(), 2);
    QVERIFY(scans.last().first().toInt() > 0);
}

void TestLms511::vehicleBeamCount_data()
{
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("found");
    QTest::newRow("one beam") << 462 << false;
    QTest::newRow("two beams") << 463 << true;
}

void TestLms511::vehicleBeamCount()
{
    QFETCH(int, last);
    QFETCH(bool, found);
    LmsSensor s(QStringLiteral("t"), QStringLiteral("127.0.0.1"), 1, false);
    QVERIFY(s.buildBackground(5500, 1900));
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    std::vector<quint16> d = emptyLane(s);
    for (int j = 460; j <= last; ++j)
        d[size_t(j)] = 2500;
    feed(s, lmsScanTelegram(d));
    QCOMPARE(scans.count(), 1);
    // The expected position is the smaller of trunc(2500 × lmsSinSixth(k)) over the two counted
    // beams, 461 and 462.
    const int nearest = qMin(int(std::trunc(2500 * lmsSinSixth(461))), int(std::trunc(2500 * lmsSinSixth(462))));
    QCOMPARE(scans.first().first().toInt(), found ? nearest : 0);
}

void TestLms511::recordingLayout()
{
    // The last argument turns recording on; the file name comes from the sensor name.
    LmsSensor s(QStringLiteral("FrontLMS511"), QStringLiteral("127.0.0.1"), m_server->serverPort(), true);
    s.startActivity();
    QVERIFY(s.isRecording());
    feed(s, lmsScanTelegram({0x0102, 0xA0B0}, "3F800000", true));
    s.stopActivity();
    QFile f(QStringLiteral("FrontLMS511_data.utc"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Each distance is stored low byte first, 0x0102 as 02 01 and 0xA0B0 as B0 A0, and the rest of
    // the 12 bytes follows.
    QCOMPARE(f.readAll(), QByteArray("\x02\x01\xB0\xA0\xFE\x00\xFE\x00\x00\x43\x54\x55", 12));
}

void TestLms511::unopenableRecordingGoesOn()
{
    // The recording's folder does not exist: the sensor reports it and measures on.
    LmsSensor s(QStringLiteral("no-such-folder/FrontLMS511"), QStringLiteral("127.0.0.1"),
                m_server->serverPort(), true);
    QVERIFY(s.buildBackground(5500, 1900));
    // The warning must appear, or QtTest fails the test; matching it also keeps it out of the
    // output.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot open the recording"));
    s.startActivity();
    QVERIFY(!s.isRecording());
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    feed(s, lmsScanTelegram(emptyLane(s)));
    // Even without a recording, a scan still produces one Scanning signal.
    QCOMPARE(scans.count(), 1);
}

void TestLms511::garbageAndTruncatedTelegramsSurvived()
{
    LmsSensor s(QStringLiteral("t"), QStringLiteral("127.0.0.1"), 1, false);
    QVERIFY(s.buildBackground(5500, 1900));
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    // Five thousand 0xFF bytes carry no frame markers at all.
    feed(s, QByteArray(5000, '\xff'));
    feed(s, "\x02sSN LMDscandata 1 2 3\x03");                      // five tokens or fewer
    feed(s, "\x02sSN LMDscandata 1 2 3 4 5 6 7\x03");              // ends before the channels
    feed(s, "\x02sSN LMDscandata 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 FFFFFFFF 1\x03"); // absurd encoder count
    // The channel's value count FFFFFF far exceeds the tokens that follow it.
    feed(s, "\x02sSN LMDscandata 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1 DIST1 3F800000 0 0 0 FFFFFF 1 2\x03");
    feed(s, "\x02sEA LMDscandata 1\x03");                           // the device's answer
    // Only the count after the garbage matters: the next good telegram must add exactly one scan
    // and report an empty lane, so no earlier input left the parser in a bad state.
    const int before = scans.count();
    feed(s, lmsScanTelegram(emptyLane(s)));
    QCOMPARE(scans.count(), before + 1);
    QCOMPARE(scans.last().first().toInt(), 0);
}

void TestLms511::scanConfigAnswerIgnored()
{
    LmsSensor s(QStringLiteral("t"), QStringLiteral("127.0.0.1"), 1, false);
    QSignalSpy scans(&s, &LmsSensor::Scanning);
    // A scan-configuration answer is not scan data and must produce no Scanning signal, even with
    // no background built.
    feed(s, "\x02sRA LMPscancfg 1388 1 683 FFF92230 225510\x03");
    QCOMPARE(scans.count(), 0);
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestLms511)
#include "tst_lms511.moc"
