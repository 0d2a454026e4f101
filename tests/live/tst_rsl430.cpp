// RSL430 client against a UDP peer on loopback: datagram sizes, scan assembly, the
// geometric background and the nearest-vehicle search.
#include "LiveTestEnv.h"
#include "devices/RSL430Socket.h"

#include <QHostAddress>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <cmath>
#include <memory>

namespace {

// Sine of beam j, whose angle is j tenths of a degree (j = 450 is 45°), rounded to 8 decimals; the
// expectations below are computed with these same rounded values.
double sinDeg10(int j) { return std::round(std::sin(j * 0.1 * M_PI / 180.0) * 1e8) / 1e8; }
double cosDeg10(int j) { return std::round(std::cos(j * 0.1 * M_PI / 180.0) * 1e8) / 1e8; }

// Builds one part of a scan: a 20-byte header, then each value as a little-endian 16-bit word;
// type defaults to 6, while olderScansAndOtherTypesIgnored sends 5 as data that is not measurement
// data.
QByteArray datagram(int part, quint32 number, const std::vector<quint16> &values,
                    qint64 lengthField = -1, quint16 type = 6)
{
    // The size follows the value count: 490 values give 20 + 980 = 1000 bytes, 411 give 842.
    QByteArray d(20 + 2 * int(values.size()), '\0');
    char *p = d.data();
    // A negative lengthField writes the true size; any other value lets a row declare a length the
    // datagram does not have.
    qToLittleEndian<quint32>(quint32(lengthField >= 0 ? lengthField : d.size()), p);
    qToLittleEndian<quint16>(type, p + 12);
    qToLittleEndian<quint16>(quint16(part), p + 14);
    qToLittleEndian<quint32>(number, p + 16);
    for (size_t i = 0; i < values.size(); ++i)
        qToLittleEndian<quint16>(values[i], p + 20 + 2 * i);
    return d;
}

} // namespace

class TestRsl430 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void cornerBeamOfEqualGeometry();
    void backgroundFollowsLaneBoundary();
    void datagramSizes_data();
    void datagramSizes();
    void scanAssembledFromBothParts();
    void secondPartFirstStartsScan();
    void vehicleBeams_data();
    void vehicleBeams();
    void olderScansAndOtherTypesIgnored();
    void garbageSurvived();

private:
    std::vector<quint16> emptyLane() const;
    void send(const QByteArray &d);
    void sendScan(quint32 number, const std::vector<quint16> &beams);

    std::unique_ptr<LiveTestEnv> m_env;
    std::unique_ptr<RSL430Socket> m_client;
    QUdpSocket m_peer;
};

void TestRsl430::init()
{
    m_env = std::make_unique<LiveTestEnv>();
    // send() addresses the client through localPort() rather than the port passed here.
    m_client = std::make_unique<RSL430Socket>(0);
    QVERIFY(m_client->connectToServer(QStringLiteral("127.0.0.1"), 0));
    // Every test starts from this background; backgroundFollowsLaneBoundary checks its first and
    // last beam.
    QVERIFY(m_client->buildBackground(5500, 1900));
}

void TestRsl430::cleanup()
{
    // Destroys the client before the environment, the reverse of their creation in init.
    m_client.reset();
    m_env.reset();
}

// A scan equal to the background, so no beam stands out; scanAssembledFromBothParts expects it to
// report 0.
std::vector<quint16> TestRsl430::emptyLane() const
{
    std::vector<quint16> beams(901, 0);
    const auto &bg = m_client->backgroundValues();
    for (size_t j = 0; j < bg.size(); ++j)
        beams[j] = quint16(bg[j]);
    // The background covers beams 0 to 899 only, so the 901st beam repeats its neighbour.
    beams[900] = beams[899];
    return beams;
}

void TestRsl430::send(const QByteArray &d)
{
    m_peer.writeDatagram(d, QHostAddress::LocalHost, m_client->localPort());
}

void TestRsl430::sendScan(quint32 number, const std::vector<quint16> &beams)
{
    // Part 0 carries beams 0–489 (a 1000-byte datagram), part 1 beams 490–900 (842 bytes), both
    // under the same scan number.
    send(datagram(0, number, std::vector<quint16>(beams.begin(), beams.begin() + 490)));
    send(datagram(1, number, std::vector<quint16>(beams.begin() + 490, beams.begin() + 901)));
}

void TestRsl430::cornerBeamOfEqualGeometry()
{
    // atan(1) × 572.958 = 450.0002: beams below 450 end at the lane edge, from 450 on at
    // the far boundary.
    QVERIFY(m_client->buildBackground(3000, 3000));
    const auto &bg = m_client->backgroundValues();
    QCOMPARE(int(bg.size()), 900);
    QCOMPARE(bg[449], qint32(std::trunc(3000 / cosDeg10(449))));
    QCOMPARE(bg[450], qint32(std::trunc(3000 / sinDeg10(450))));
    // The whole background, beams 0 to 899, is the range in use.
    QCOMPARE(m_client->rangeStart(), 0);
    QCOMPARE(m_client->count(), 900);
}

void TestRsl430::backgroundFollowsLaneBoundary()
{
    const auto &bg = m_client->backgroundValues();
    // Beam 0 runs along the lane edge at 1900 mm; beam 899, at 89.9°, reaches the 5500 mm boundary
    // at 5500 / sin(89.9°).
    QCOMPARE(bg[0], 1900);
    QCOMPARE(bg[899], qint32(std::trunc(5500 / sinDeg10(899))));
}

void TestRsl430::datagramSizes_data()
{
    QTest::addColumn<int>("part");
    QTest::addColumn<int>("values");
    QTest::addColumn<qint64>("lengthField");
    QTest::addColumn<int>("error"); // -1: accepted

    // Part 0 is accepted with a length field of 1000 or 1001 for its 1000 bytes; datagrams of 1002
    // and 998 bytes are rejected with code 0.
    QTest::newRow("first 1000") << 0 << 490 << qint64(1000) << -1;
    QTest::newRow("first 1001") << 0 << 490 << qint64(1001) << -1;
    QTest::newRow("first 1002") << 0 << 491 << qint64(1002) << 0;
    QTest::newRow("first 998") << 0 << 489 << qint64(998) << 0;
    // Part 1 is accepted at 842 or 843, and 844 bytes is rejected with code 1; in every rejected
    // row the error code equals the part number.
    QTest::newRow("second 842") << 1 << 411 << qint64(842) << -1;
    QTest::newRow("second 843") << 1 << 411 << qint64(843) << -1;
    QTest::newRow("second 844") << 1 << 412 << qint64(844) << 1;
    // The field claims 1000 bytes, but the datagram holds only 20 + 200 = 220.
    QTest::newRow("length beyond datagram") << 0 << 100 << qint64(1000) << 0;
    // 4 is below even the 20-byte header.
    QTest::newRow("length below header") << 1 << 0 << qint64(4) << 1;
}

void TestRsl430::datagramSizes()
{
    QFETCH(int, part);
    QFETCH(int, values);
    QFETCH(qint64, lengthField);
    QFETCH(int, error);

    QSignalSpy errors(m_client.get(), &RSL430Socket::SettingError);
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    // The datagram under test opens scan 5; the other part of scan 5 then completes it,
    // so an accepted datagram is followed by exactly one report.
    send(datagram(part, 5, std::vector<quint16>(size_t(values), 3000), lengthField));
    const int other = 1 - part;
    // The other part always carries its regular count, 490 or 411 values, with a true length.
    send(datagram(other, 5, std::vector<quint16>(other == 0 ? 490 : 411, 3000)));
    if (error < 0) {
        QVERIFY(scans.wait());
        QCOMPARE(errors.count(), 0);
    } else {
        QVERIFY(errors.wait());
        QCOMPARE(errors.first().first().toInt(), error);
    }
}

void TestRsl430::scanAssembledFromBothParts()
{
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    sendScan(1, emptyLane());
    QVERIFY(scans.wait());
    QCOMPARE(scans.count(), 1);
    QCOMPARE(scans.first().first().toInt(), 0);

    // A vehicle front 3000 mm from the scanner across the middle 2 m of the lane.
    std::vector<quint16> beams = emptyLane();
    for (int j = 0; j < 900; ++j) {
        const double across = 3000 * cosDeg10(j) / sinDeg10(j);
        if (sinDeg10(j) > 0 && across <= 1000)
            beams[size_t(j)] = quint16(std::lround(3000 / sinDeg10(j)));
    }
    beams[900] = beams[899];
    sendScan(2, beams);
    QVERIFY(scans.wait());
    QCOMPARE(scans.count(), 2);
    // The report is the forward distance, sin × range, which the lround above keeps within 1 mm of
    // 3000.
    QVERIFY(qAbs(scans.last().first().toInt() - 3000) <= 1);
}

void TestRsl430::secondPartFirstStartsScan()
{
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    std::vector<quint16> beams = emptyLane();
    // Beams 799–802 all lie in part 1, which covers beams 490–900.
    for (int j = 799; j <= 802; ++j)
        beams[size_t(j)] = 2000;
    // The second part of scan 7 arrives first: it starts the scan without a search; the
    // first part then completes it, and the vehicle beams of the second half count.
    send(datagram(1, 7, std::vector<quint16>(beams.begin() + 490, beams.begin() + 901)));
    send(datagram(0, 7, std::vector<quint16>(beams.begin(), beams.begin() + 490)));
    QVERIFY(scans.wait());
    QCOMPARE(scans.count(), 1);
    QVERIFY(scans.first().first().toInt() > 0);
}

void TestRsl430::vehicleBeams_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("expected");

    // Beams at 2000 mm in a row: only those with both neighbours close are vehicle beams.
    QTest::newRow("one vehicle beam") << 799 << 801 << 0;
    // Beams 800 and 801 are the vehicle beams; sin(80°) × 2000 ≈ 1969.6 and sin(80.1°) × 2000 ≈
    // 1970.2, so after truncation the expected report is the smaller, 1969.
    const int nearest = qMin(int(std::trunc(sinDeg10(800) * 2000)),
                             int(std::trunc(sinDeg10(801) * 2000)));
    QTest::newRow("two vehicle beams") << 799 << 802 << nearest;
}

void TestRsl430::vehicleBeams()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(int, expected);
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    std::vector<quint16> beams = emptyLane();
    for (int j = first; j <= last; ++j)
        beams[size_t(j)] = 2000;
    sendScan(3, beams);
    QVERIFY(scans.wait());
    QCOMPARE(scans.first().first().toInt(), expected);
}

void TestRsl430::olderScansAndOtherTypesIgnored()
{
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    // Scan 10 comes first; the datagrams that follow carry close ranges of 1000 mm under scan 9 or
    // under type 5.
    sendScan(10, emptyLane());
    QVERIFY(scans.wait());
    std::vector<quint16> part0(490, 1000);
    send(datagram(0, 9, part0));              // older scan
    send(datagram(1, 9, std::vector<quint16>(411, 1000)));
    send(datagram(0, 11, part0, -1, 5));      // not measurement data
    send(datagram(1, 11, std::vector<quint16>(411, 1000), -1, 5));
    sendScan(12, emptyLane());
    QVERIFY(scans.wait());
    // Two reports are expected, for scans 10 and 12.
    QCOMPARE(scans.count(), 2);
}

void TestRsl430::garbageSurvived()
{
    QSignalSpy scans(m_client.get(), &RSL430Socket::Scanning);
    send(QByteArray("\x01\x02\x03", 3));
    // One byte short of the 20-byte header.
    send(QByteArray(19, '\xff'));
    send(QByteArray(1500, '\xa5'));
    sendScan(20, emptyLane());
    QVERIFY(scans.wait());
    // Exactly one report, for scan 20, after the three malformed datagrams.
    QCOMPARE(scans.count(), 1);
}

QTEST_GUILESS_MAIN(TestRsl430)
#include "tst_rsl430.moc"
