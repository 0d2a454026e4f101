// The planar front scanners against plain clients: the LMS511's CoLa-A answers and scan
// telegram token by token, the RSL430's two datagrams per scan byte by byte.
#include "tools/lanesim/Emulators.h"
#include "tools/lanesim/LaneWorld.h"

#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <cmath>

using namespace lanesim;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Hexadecimal as the station reads it: the digits 0-9 and A-F in order, others ignored.
quint32 stationHex(const QByteArray &token)
{
    // Builds the value digit by digit in base 16. For example, "9C4" gives 9·256 + 12·16 + 4 =
    // 2500. Lower-case letters and signs add nothing, so "+1a" gives 1.
    quint32 v = 0;
    for (char c : token) {
        if (c >= '0' && c <= '9')
            v = v * 16 + quint32(c - '0');
        else if (c >= 'A' && c <= 'F')
            v = v * 16 + quint32(c - 'A' + 10);
    }
    return v;
}

// Uses the same STX…ETX framing as TelegramClient, but send always ends with a line feed.
struct LmsClient
{
    QTcpSocket socket;
    QByteArray input;
    // Next message from STX through ETX.
    QByteArray message()
    {
        // Collects the bytes that have arrived and is true once an ETX follows an STX. Bytes
        // before that STX are discarded with the message, and bytes after its ETX stay for the
        // next call.
        auto complete = [this] {
            input += socket.readAll();
            const int stx = int(input.indexOf('\x02'));
            return stx >= 0 && input.indexOf('\x03', stx) > stx;
        };
        if (!QTest::qWaitFor(complete, 5000))
            return {};
        const int stx = int(input.indexOf('\x02'));
        const int etx = int(input.indexOf('\x03', stx));
        const QByteArray m = input.mid(stx, etx - stx + 1);
        input.remove(0, etx + 1);
        return m;
    }
    // As the station sends: STX, text, ETX, line feed.
    QByteArray send(const QByteArray &text)
    {
        socket.write('\x02' + text + "\x03\n");
        return message();
    }
};

} // namespace

class TestSimFront : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("lanesim.info=false")); }

    void init()
    {
        // A fresh world is built before each test function and each data row.
        m_world = std::make_unique<LaneWorld>();
        // A box vehicle that has come to a stand with its front 12 m from the scanners.
        m_world->approach = 0;
        const lanemodel::Vehicle v = lanemodel::boxVehicle(6000, 2400, 3000, false);
        const double travel = m_world->lane.sidePlane - 12000;
        m_world->startPassage(v, 1000, {lanemodel::MotionSegment{travel / 1000, 1000, 0}}, -100);
        // The lambda captures this, not the world, so emulators built on an earlier row read
        // whatever world init has made since.
        m_planar = [this](double t, const std::vector<double> &phis, std::vector<uint16_t> &out) {
            m_world->planarRanges(t, phis, out);
        };
    }

    void lmsStartSequence_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("login") << QByteArray("sMN SetAccessMode 03 9C03B6E1") << QByteArray("\x02sAN SetAccessMode 1\x03");
        QTest::newRow("range") << QByteArray("sWN LMPoutputRange 1 683 DBBA0 1C3A90") << QByteArray("\x02sWA LMPoutputRange\x03");
        QTest::newRow("store") << QByteArray("sMN mEEwriteall") << QByteArray("\x02sAN mEEwriteall 1\x03");
        QTest::newRow("run") << QByteArray("sMN Run") << QByteArray("\x02sAN Run 1\x03");
        QTest::newRow("start data") << QByteArray("sEN LMDscandata 1") << QByteArray("\x02sEA LMDscandata 1\x03");
    }
    void lmsStartSequence()
    {
        // Each row runs after the previous ones on one connection, as the station sends them.
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        // The emulator and client are built only on the first row and kept in members. Later rows
        // and lmsScanTelegram reuse that single connection. Port 0 lets the system pick a free
        // port.
        if (!m_lms) {
            m_lms = std::make_unique<LmsEmulator>(m_planar);
            QVERIFY(m_lms->listen(QHostAddress::LocalHost, 0));
            m_lmsClient = std::make_unique<LmsClient>();
            m_lmsClient->socket.connectToHost(QHostAddress::LocalHost, m_lms->port());
            QVERIFY(m_lmsClient->socket.waitForConnected(5000));
        }
        QCOMPARE(m_lmsClient->send(command), answer);
    }

    // After the start sequence above, one scan: the token layout the station decodes.
    void lmsScanTelegram()
    {
        QVERIFY(m_lms);
        // The count is 1, from the single mEEwriteall row.
        QCOMPARE(m_lms->eepromWrites(), 1);
        m_lms->scan(0.5);
        const QByteArray m = m_lmsClient->message();
        QVERIFY(m.startsWith("\x02sSN "));
        QVERIFY(m.endsWith('\x03'));
        const QList<QByteArray> tok = m.split(' ');
        QCOMPARE(tok[1], QByteArray("LMDscandata"));
        // "9C4" reads as 2500, and the comment puts it at 25 Hz.
        QCOMPARE(stationHex(tok[16]), 2500u);  // 25 Hz
        const quint32 encoders = stationHex(tok[18]);
        QCOMPARE(encoders, 0u);
        // With zero encoders, the channel count is at token 19 and the DIST1 block starts at token
        // 20.
        QCOMPARE(stationHex(tok[19 + 2 * encoders]), 1u);
        const int b = 20 + 2 * int(encoders);
        QCOMPARE(tok[b], QByteArray("DIST1"));
        QCOMPARE(tok[b + 1], QByteArray("3F800000"));
        QCOMPARE(stationHex(tok[b + 3]), 900000u);
        QCOMPARE(stationHex(tok[b + 4]), 1667u);
        const int n = int(stationHex(tok[b + 5]));
        QCOMPARE(n, 570);
        // The tokens are the header up to b+5, then the n range values, then 6 closing tokens.
        QCOMPARE(tok.size(), b + 6 + n + 6);
        QVERIFY(n >= 510); // the station's vehicle search reads 510 values

        std::vector<double> phis;
        for (int j = 0; j < n; ++j)
            phis.push_back(j / 6.0 * kPi / 180.0);
        std::vector<uint16_t> expected;
        m_world->planarRanges(0.5, phis, expected);
        int seen = 0;
        for (int j = 0; j < n; ++j) {
            // Each value must equal the world's range for beam j, taken at j/6 degree.
            QCOMPARE(stationHex(tok[b + 6 + j]), quint32(expected[size_t(j)]));
            // Beam j at j/6 deg from across the lane: the front face 12 m along the lane.
            if (expected[size_t(j)] > 0) {
                ++seen;
                // The range times sin φ is the distance along the lane. A beam either hits the
                // front face within 2 mm of 12000 or reaches beyond it.
                QVERIFY(std::fabs(expected[size_t(j)] * std::sin(phis[size_t(j)]) - 12000) < 2
                        || expected[size_t(j)] * std::sin(phis[size_t(j)]) > 12000);
            }
        }
        QVERIFY(seen > 20);
        // After data is switched off, a further scan must send nothing within 200 ms.
        m_lmsClient->send("sEN LMDscandata 0");
        m_lms->scan(0.54);
        QVERIFY(!QTest::qWaitFor([this] { return m_lmsClient->socket.bytesAvailable() > 0; }, 200));
    }

    void lmsRefusesWithoutLogin()
    {
        LmsEmulator lms(m_planar);
        QVERIFY(lms.listen(QHostAddress::LocalHost, 0));
        LmsClient c;
        c.socket.connectToHost(QHostAddress::LocalHost, lms.port());
        QVERIFY(c.socket.waitForConnected(5000));
        // A wrong password gets access 0. The following write is refused with sFA 1, while the
        // read of the scan configuration is still answered.
        QCOMPARE(c.send("sMN SetAccessMode 03 00000000"), QByteArray("\x02sAN SetAccessMode 0\x03"));
        QCOMPARE(c.send("sWN LMPoutputRange 1 683 DBBA0 1C3A90"), QByteArray("\x02sFA 1\x03"));
        QCOMPARE(c.send("sRN LMPscancfg"), QByteArray("\x02sRA LMPscancfg 9C4 1 683 FFFF3CB0 1C3A90\x03"));
    }

    void rslDatagrams()
    {
        QUdpSocket station;
        QVERIFY(station.bind(QHostAddress::LocalHost, 0));
        Rsl430Emulator rsl(m_planar);
        QVERIFY(rsl.open(QHostAddress(QStringLiteral("127.0.0.5")), QHostAddress::LocalHost, station.localPort()));
        rsl.scan(0.5);
        QList<QByteArray> parts;
        QVERIFY(QTest::qWaitFor([&] {
            while (station.hasPendingDatagrams())
                parts << station.receiveDatagram().data();
            return parts.size() >= 2;
        }, 5000));
        // Each datagram has a 20-byte header. That gives (1000−20)/2 = 490 values and (842−20)/2 =
        // 411 values, 901 in total, one for each beam from 0 to 900 at 0.1°.
        QCOMPARE(parts[0].size(), 1000);
        QCOMPARE(parts[1].size(), 842);
        std::vector<double> phis;
        for (int j = 0; j <= 900; ++j)
            phis.push_back(j * 0.1 * kPi / 180.0);
        std::vector<uint16_t> expected;
        m_world->planarRanges(0.5, phis, expected);
        for (int part = 0; part < 2; ++part) {
            const QByteArray &d = parts[part];
            const uchar *p = reinterpret_cast<const uchar *>(d.constData());
            // Header fields checked: the datagram size at offset 0, 6 at 12, the part index at 14
            // and 1 at 16.
            QCOMPARE(qFromLittleEndian<quint32>(p), quint32(d.size()));
            QCOMPARE(qFromLittleEndian<quint16>(p + 12), quint16(6));
            QCOMPARE(qFromLittleEndian<quint16>(p + 14), quint16(part));
            QCOMPARE(qFromLittleEndian<quint32>(p + 16), 1u);
            const int count = (int(qFromLittleEndian<quint32>(p)) - 20) / 2;
            QCOMPARE(count, part == 0 ? 490 : 411);
            for (int i = 0; i < count; ++i)
                QCOMPARE(qFromLittleEndian<quint16>(p + 20 + 2 * i), expected[size_t(part * 490 + i)]);
        }
        int seen = 0;
        for (uint16_t v : expected)
            seen += v > 0;
        QVERIFY(seen > 20);
    }

private:
    std::unique_ptr<LaneWorld> m_world;
    AngleRanges m_planar;
    std::unique_ptr<LmsEmulator> m_lms;
    std::unique_ptr<LmsClient> m_lmsClient;
};

QTEST_GUILESS_MAIN(TestSimFront)
#include "tst_sim_front.moc"
