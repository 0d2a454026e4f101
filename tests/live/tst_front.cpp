// Front scanner: which device kind the configuration gives, the ROD4 front's vehicle
// search against a scripted peer on loopback, and the positions reported by the LMS511
// and RSL430 kinds.
#include "LiveTestEnv.h"
#include "acquisition/ROD4ScannerFront.h"
#include "devices/RSL430Socket.h"
#include "devices/StationClock.h"
#include "devices/lms/LmsSensor.h"
#include "engine/BeamTables.h"
#include "platform/HandOver.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

constexpr int kStart = 280;
constexpr int kEnd = 500;

QByteArray telegram(int number, const std::vector<qint32> &distances)
{
    QByteArray t = "\x02" + QByteArray::number(number).rightJustified(10, '0') + " 001 ";
    for (qint32 d : distances)
        t += QByteArray::number(qBound(0, d, 65535)).rightJustified(5, '0') + ' ';
    return t + '\x03';
}

// The background with a run of beams around table index 450 at the distance that puts
// them `along` mm from the scanner along the lane.
std::vector<qint32> withVehicle(std::vector<qint32> d, int beamsInRun, int along)
{
    const int k0 = 450;
    for (int j = 0; j < beamsInRun; ++j) {
        const int k = k0 + j;
        d[size_t(k - kStart)] = qint32(std::lround(along / std::fabs(beams::kCos[k0])));
    }
    return d;
}

} // namespace

class TestFront : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void deviceKinds_data();
    void deviceKinds();
    void rod4FrontPositions();
    void positionFromDeviceClients();
    void lmsFrontOnItsOwnThread();

private:
    std::unique_ptr<LiveTestEnv> m_env;
};

void TestFront::init()
{
    m_env = std::make_unique<LiveTestEnv>();
    QDir::setCurrent(m_env->path());
    StationClock::start();
}

void TestFront::cleanup()
{
    QDir::setCurrent(QDir::tempPath());
    m_env.reset();
}

void TestFront::deviceKinds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("connection");
    QTest::addColumn<bool>("connected");
    QTest::newRow("type 1: none") << 1 << QStringLiteral("TCP") << false;
    QTest::newRow("type 2 serial") << 2 << QStringLiteral("SERIAL") << false;
    QTest::newRow("type 0 serial") << 0 << QStringLiteral("SERIAL") << false;
    QTest::newRow("type 2") << 2 << QStringLiteral("TCP") << true;
    QTest::newRow("type 3") << 3 << QStringLiteral("TCP") << true;
}

void TestFront::deviceKinds()
{
    QFETCH(int, type);
    QFETCH(QString, connection);
    QFETCH(bool, connected);
    m_env->setIni(QStringLiteral("LidarType/Front"), type);
    m_env->setIni(QStringLiteral("Connection/Type"), connection);
    m_env->setIni(QStringLiteral("TCP/IPFront"), QStringLiteral("127.0.0.1"));
    m_env->setIni(QStringLiteral("TCP/FrontPort"), 0); // any free local port
    ROD4ScannerFront front;
    QCOMPARE(front.connect(), connected);
    QVERIFY(QFile::exists(QStringLiteral("FrontDebuginfo.txt")));
    if (type == 3 && connected)
        QVERIFY(front.rslClient() != nullptr);
    front.disconnect();
}

void TestFront::rod4FrontPositions()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    m_env->setIni(QStringLiteral("TCP/IPFront"), QStringLiteral("127.0.0.1"));
    m_env->setIni(QStringLiteral("TCP/FrontPort"), server.serverPort());
    ROD4ScannerFront front;
    QVERIFY(front.connect());
    front.setRangeStart(kStart);
    front.setRangeEnd(kEnd);
    QVERIFY(front.configureGeometry(5500, 1900));
    front.setRestPosition(21000);
    QObject context;
    int scanning = 0;
    int waiting = 0;
    QObject::connect(&front, &ROD4ScannerFront::Scanning, &context, [&](int) { ++scanning; });
    QObject::connect(&front, &ROD4ScannerFront::Waiting, &context, [&] { ++waiting; });
    QVERIFY(front.startAcquisition());
    QCOMPARE(front.state(), 3);
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *peer = server.nextPendingConnection();
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] {
        got += peer->readAll();
        return got.endsWith("\x02M+\x03");
    }, 20000));
    QVERIFY(got.contains("\x02" "CS 1 280 500 0 0\x03"));

    const std::vector<qint32> empty = front.background();
    int n = 1;
    front.startMeasuring();
    // Five beams in a row make three vehicle beams: enough for FrontFilterNum 3.
    peer->write(telegram(n++, withVehicle(empty, 5, 3000)));
    QTRY_COMPARE_WITH_TIMEOUT(scanning, 1, 10000);
    const int first = front.currentPosition();
    QVERIFY(qAbs(first - 3000) < 40);
    // Four beams make two: the position does not move.
    peer->write(telegram(n++, withVehicle(empty, 4, 2500)));
    // A reading 150 mm away is not a vehicle: the previous position stays.
    peer->write(telegram(n++, withVehicle(empty, 5, 150)));
    QTRY_COMPARE_WITH_TIMEOUT(scanning, 2, 10000);
    QCOMPARE(front.currentPosition(), first);
    // Measurement stopped: every frame sets the rest position.
    front.stopMeasuring();
    peer->write(telegram(n++, empty));
    QTRY_VERIFY_WITH_TIMEOUT(waiting >= 1, 10000);
    QCOMPARE(front.currentPosition(), 21000);
    QCOMPARE(front.telegramCount(), 4LL);

    front.stopAcquisition();
    QVERIFY(front.waitStopped(5000));
    front.disconnect();
    QVERIFY(!front.isConnected());
}

void TestFront::positionFromDeviceClients()
{
    m_env->setIni(QStringLiteral("LidarType/Front"), 3);
    m_env->setIni(QStringLiteral("TCP/FrontPort"), 0);
    ROD4ScannerFront front;
    QVERIFY(front.connect());
    front.setRestPosition(21000);
    QObject context;
    QList<int> scanning;
    int waiting = 0;
    QList<int> errors;
    QObject::connect(&front, &ROD4ScannerFront::Scanning, &context, [&](int d) { scanning << d; });
    QObject::connect(&front, &ROD4ScannerFront::Waiting, &context, [&] { ++waiting; });
    QObject::connect(&front, &ROD4ScannerFront::SettingError, &context, [&](int c) { errors << c; });
    QVERIFY(front.startAcquisition());
    front.LmsScanning(7000); // not measuring: nothing
    QVERIFY(scanning.isEmpty());
    front.startMeasuring();
    front.LmsScanning(7000);
    front.LmsScanning(6900);
    QCOMPARE(scanning, (QList<int>{7000, 6900}));
    QCOMPARE(front.currentPosition(), 6900);
    front.stopMeasuring();
    front.LmsScanning(6800);
    QCOMPARE(waiting, 1);
    QCOMPARE(front.currentPosition(), 21000);
    emit front.rslClient()->SettingError(1);
    QCOMPARE(errors, QList<int>{1});
}

// An LMS511 front whose client lives on a device thread, as the station runs it, while this
// thread plays the GUI: the geometry the calibration sets reaches the client's background
// on the client's thread while it streams, and a position is dated where its telegram
// arrives, not when this thread gets round to it (the skew under a 200 ms stall of this
// thread is printed).
void TestFront::lmsFrontOnItsOwnThread()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    m_env->setIni(QStringLiteral("LidarType/Front"), 2);
    m_env->setIni(QStringLiteral("TCP/IPFront"), QStringLiteral("127.0.0.1"));
    m_env->setIni(QStringLiteral("TCP/FrontPort"), server.serverPort());
    // Made here, like the station's device set on the GUI thread; its clients are made,
    // and it is destroyed, on the device thread.
    auto owned = std::make_unique<ROD4ScannerFront>();
    ROD4ScannerFront &front = *owned;
    QThread devices;
    QObject context;
    context.moveToThread(&devices);
    devices.start();
    // Whatever fails below, the front goes on its thread and the thread ends.
    const auto stop = qScopeGuard([&] {
        handover::runAndWait(&context, [&] { owned.reset(); });
        devices.quit();
        devices.wait(10000);
    });
    const auto onDevices = [&](const std::function<void()> &f) {
        handover::runAndWait(&context, f);
    };
    bool started = false;
    onDevices([&] {
        started = front.connect() && front.configureGeometry(5500, 1900) && front.startAcquisition();
    });
    QVERIFY(started);
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *peer = server.nextPendingConnection();
    // Nothing within reach but the vehicle: empty whatever geometry the lane is given.
    const std::vector<quint16> lane(571, 20000);
    const auto send = [&](int along) {
        peer->write(lmsScanTelegram(lmsWithVehicle(lane, along)));
        peer->flush();
    };
    front.startMeasuring();

    // Streaming while the geometry changes, as the calibration page changes it.
    lms::LmsSensor reference(QStringLiteral("reference"), QStringLiteral("127.0.0.1"), 1, false);
    for (int i = 0; i < 10; ++i) {
        send(4000 - 100 * i);
        front.configureGeometry(5500 + 10 * i, 1900);
        QTest::qWait(40);
    }
    QVERIFY(reference.buildBackground(5590, 1900));
    std::vector<qint32> now;
    QVERIFY(QTest::qWaitFor([&] {
        onDevices([&] { now = front.lmsSensor()->backgroundValues(); });
        return now == reference.backgroundValues();
    }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return std::abs(front.currentPosition() - 3100) <= 1; }, 10000));

    // The last position arrives while this thread is stalled for 200 ms.
    send(3000);
    const double sent = StationClock::now();
    QThread::msleep(200);
    QVERIFY(QTest::qWaitFor([&] { return std::abs(front.currentPosition() - 3000) <= 1; }, 10000));
    // The time the track gives 3000 mm at is the time it dated that position.
    double lo = sent - 0.5, hi = sent + 1.0;
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (front.positionAt(mid) <= 3001 ? hi : lo) = mid;
    }
    qInfo("LMS511 front: position dated %.1f ms after it was sent, with this thread stalled for 200 ms",
          (hi - sent) * 1000);

    front.stopMeasuring();
    onDevices([&] { front.disconnect(); });
}

QTEST_GUILESS_MAIN(TestFront)
#include "tst_front.moc"
