// Side scanner against a scripted ROD4 peer on loopback: start-up commands byte for byte,
// background learning and its file, measuring and recording through the engine, bad
// telegrams and a peer that goes away mid-passage; the vehicle-beam search on its own.
#include "LiveTestEnv.h"
#include "acquisition/ROD4Geometry.h"
#include "acquisition/ROD4Scanner.h"
#include "acquisition/ROD4ScannerFront.h"
#include "devices/LightCurtainReader.h"
#include "devices/StationClock.h"
#include "engine/BeamTables.h"
#include "engine/Dimensor.h"

#include <QDir>
#include <QMutex>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cmath>
#include <memory>

using Lidar::ROD4::BeamSample;

namespace {

constexpr int kStart = 265;
constexpr int kEnd = 500;
constexpr int kCount = kEnd - kStart;

QByteArray telegram(int number, const std::vector<int> &distances)
{
    QByteArray t = "\x02" + QByteArray::number(number).rightJustified(10, '0') + " 001 ";
    for (int d : distances)
        t += QByteArray::number(d).rightJustified(5, '0') + ' ';
    return t + '\x03';
}

// Distances of the left scanner (3200 mm high, offset -1708) to the road, and to a roof
// 2000 mm high that spans the middle 2.5 m of the lane when `vehicle` is set.
std::vector<int> scene(bool vehicle)
{
    std::vector<int> d(kCount);
    for (int i = 0; i < kCount; ++i) {
        const int k = kStart + i;
        const double s = beams::kSin[k];
        const double across = 1708 + 3200 / s * beams::kCos[k]; // x where the beam meets the road
        double dist = 3200 / s;
        if (vehicle) {
            const double roofX = 1708 + 1200 / s * beams::kCos[k];
            if (roofX <= 1250 && roofX >= -1250)
                dist = 1200 / s;
        }
        (void)across;
        d[size_t(i)] = int(std::lround(std::min(dist, 65000.0)));
    }
    return d;
}

SideScannerConfig flatConfig(int background)
{
    SideScannerConfig c;
    c.side = true;
    c.start = kStart;
    c.end = kEnd;
    c.count = kCount;
    c.lateralOffset = -1708;
    c.mountingHeight = 3200;
    c.background.assign(kCount, background);
    c.backgroundReady = true;
    return c;
}

std::vector<BeamSample> beamsAt(int background, int first, int last, int distance)
{
    std::vector<BeamSample> b(kCount);
    for (int i = 0; i < kCount; ++i)
        b[size_t(i)].distance = quint16(i >= first && i <= last ? distance : background);
    return b;
}

int flagged(const std::vector<BeamSample> &b, int first, int last)
{
    int n = 0;
    for (int i = first; i <= last; ++i)
        n += b[size_t(i)].object ? 1 : 0;
    return n;
}

} // namespace

class TestRod4Scanner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void pointOfBeamStraightDown();
    void backgroundMargin_data();
    void backgroundMargin();
    void minimumBeamsByStartMode_data();
    void minimumBeamsByStartMode();
    void smallGroupsCleared_data();
    void smallGroupsCleared();
    void spreadOutlierDropped();
    void startUpAndBackgroundLearning();
    void measuringRecordsThePassage();
    void badTelegramsAndLostPeer();
    void backgroundFileRange();
    void backgroundFileOfAnotherRangeWhileRunning();
    void recordsTouchNoFileUnderTheLock();

private:
    bool startScanner();
    void sendFrames(const std::vector<int> &d, int n);

    std::unique_ptr<LiveTestEnv> m_env;
    std::unique_ptr<QTcpServer> m_server;
    QTcpSocket *m_peer = nullptr;
    std::unique_ptr<Dimensor> m_engine;
    std::unique_ptr<ROD4Scanner> m_scanner;
    std::unique_ptr<QObject> m_context;
    QMutex m_profileLock;
    QMutex m_sharedLock;
    ScanFrame m_frame;
    int m_number = 1;
    int m_backgroundOk = 0;
    int m_scanning = 0;
    int m_lastPosition = -1;
    int m_lost = 0;
};

void TestRod4Scanner::init()
{
    m_env = std::make_unique<LiveTestEnv>();
    QDir::setCurrent(m_env->path());
    QDir().mkpath(QStringLiteral("Datas/0"));
    m_server = std::make_unique<QTcpServer>();
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    m_env->setIni(QStringLiteral("TCP/IPLeft"), QStringLiteral("127.0.0.1"));
    m_env->setIni(QStringLiteral("TCP/Port"), m_server->serverPort());
    m_env->setIni(QStringLiteral("Connection/Protocol"), QStringLiteral("ASCII_POLAR"));
    StationClock::start();
    m_engine = std::make_unique<Dimensor>();
    m_engine->setLiveWaits(false);
    m_engine->setSnapshotsEnabled(false);
    m_scanner = std::make_unique<ROD4Scanner>();
    m_scanner->setLocks(&m_profileLock, &m_sharedLock);
    m_scanner->setScanFrame(&m_frame);
    m_context = std::make_unique<QObject>();
    m_backgroundOk = m_scanning = m_lost = 0;
    m_lastPosition = -1;
    QObject::connect(m_scanner.get(), &ROD4Scanner::BackgroundOK, m_context.get(), [this] { ++m_backgroundOk; });
    QObject::connect(m_scanner.get(), &ROD4Scanner::Scanning, m_context.get(), [this](int p) {
        ++m_scanning;
        m_lastPosition = p;
    });
    QObject::connect(m_scanner.get(), &ROD4Scanner::ConnectionLost, m_context.get(), [this] { ++m_lost; });
    m_peer = nullptr;
    m_number = 1;
}

void TestRod4Scanner::cleanup()
{
    if (m_scanner) {
        m_scanner->stopAcquisition();
        QVERIFY(m_scanner->waitStopped(5000));
        m_scanner->disconnect();
    }
    m_context.reset();
    m_scanner.reset();
    m_engine.reset();
    m_server.reset();
    QDir::setCurrent(QDir::tempPath());
    m_env.reset();
}

bool TestRod4Scanner::startScanner()
{
    if (!m_scanner->connect(true) || m_scanner->state() != 2)
        return false;
    m_scanner->setRangeStart(kStart);
    m_scanner->setRangeEnd(kEnd);
    if (!m_scanner->startAcquisition() || m_scanner->state() != 3)
        return false;
    if (!m_server->waitForNewConnection(10000))
        return false;
    m_peer = m_server->nextPendingConnection();
    QByteArray expected("\x02M-\x03");
    for (int n = 1; n <= 12; ++n)
        expected += "\x02" "DS " + QByteArray::number(n) + "\x03";
    expected += "\x02" "CS 1 265 500 0 0\x03\x02M+\x03";
    QByteArray got;
    const bool ok = QTest::qWaitFor([&] {
        got += m_peer->readAll();
        return got.size() >= expected.size();
    }, 20000);
    return ok && got == expected;
}

void TestRod4Scanner::sendFrames(const std::vector<int> &d, int n)
{
    QByteArray all;
    for (int i = 0; i < n; ++i)
        all += telegram(m_number++, d);
    m_peer->write(all);
}

void TestRod4Scanner::pointOfBeamStraightDown()
{
    SideScannerConfig c = flatConfig(5000);
    c.start = 264;
    c.count = 3;
    std::vector<BeamSample> b(3);
    for (auto &s : b)
        s.distance = 1000;
    ROD4Scanner::findVehicleBeams(b, c, 5);
    QCOMPARE(int(b[0].x), 1708);
    QCOMPARE(int(b[0].y), 2200);
}

void TestRod4Scanner::backgroundMargin_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("found");
    QTest::newRow("100 mm nearer") << 9900 << false;
    QTest::newRow("101 mm nearer") << 9899 << true;
}

void TestRod4Scanner::backgroundMargin()
{
    QFETCH(int, distance);
    QFETCH(bool, found);
    std::vector<BeamSample> b = beamsAt(10000, 100, 129, distance);
    QCOMPARE(ROD4Scanner::findVehicleBeams(b, flatConfig(10000), 5), found);
}

void TestRod4Scanner::minimumBeamsByStartMode_data()
{
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("found");
    QTest::newRow("start mode 0") << 5 << false;
    QTest::newRow("start mode 1") << 2 << true;
}

void TestRod4Scanner::minimumBeamsByStartMode()
{
    QFETCH(int, minimum);
    QFETCH(bool, found);
    // Four beams nearer than the road: four candidates. Found or not is decided on them;
    // the spread step then drops the first of the run (its spread, over three followers,
    // is more than twice the mean of a run this short; the recorded conversion does the same).
    std::vector<BeamSample> b = beamsAt(10000, 100, 103, 9000);
    QCOMPARE(ROD4Scanner::findVehicleBeams(b, flatConfig(10000), minimum), found);
    QCOMPARE(flagged(b, 0, kCount - 1), found ? 3 : 4);
}

void TestRod4Scanner::smallGroupsCleared_data()
{
    QTest::addColumn<int>("shortRun");
    QTest::addColumn<int>("kept");
    QTest::newRow("five beams") << 5 << 0;
    QTest::newRow("six beams") << 6 << 6;
}

void TestRod4Scanner::smallGroupsCleared()
{
    QFETCH(int, shortRun);
    QFETCH(int, kept);
    // A long run low in the range and a short one 30 beams above it: the short one is
    // clutter when it has fewer than six flagged beams; the last group of the walk stays.
    std::vector<BeamSample> b = beamsAt(10000, 40, 80, 9000);
    for (int i = 120; i < 120 + shortRun; ++i)
        b[size_t(i)].distance = 9000;
    QVERIFY(ROD4Scanner::findVehicleBeams(b, flatConfig(10000), 5));
    QCOMPARE(flagged(b, 120, 120 + shortRun - 1), kept);
    QVERIFY(flagged(b, 40, 80) > 30);

    // Alone, a short run is the open group of the walk and stays.
    std::vector<BeamSample> c = beamsAt(10000, 120, 124, 9000);
    QVERIFY(ROD4Scanner::findVehicleBeams(c, flatConfig(10000), 5));
    QCOMPARE(flagged(c, 120, 124), 5);
}

void TestRod4Scanner::spreadOutlierDropped()
{
    // A smooth run that steps 4 m nearer at its top: the beams just below the step are far
    // from their followers and dropped; without the step they stay.
    std::vector<BeamSample> b = beamsAt(10000, 40, 80, 9000);
    QVERIFY(ROD4Scanner::findVehicleBeams(b, flatConfig(10000), 5));
    QCOMPARE(flagged(b, 80, 80), 1);
    std::vector<BeamSample> c = beamsAt(10000, 40, 80, 9000);
    for (int i = 81; i <= 90; ++i)
        c[size_t(i)].distance = 5000;
    QVERIFY(ROD4Scanner::findVehicleBeams(c, flatConfig(10000), 5));
    QCOMPARE(flagged(c, 80, 80), 0);
    QVERIFY(flagged(c, 50, 70) == 21);
}

void TestRod4Scanner::startUpAndBackgroundLearning()
{
    QVERIFY(startScanner());
    QVERIFY(m_scanner->resetBackground());
    QCOMPARE(m_scanner->state(), 5);
    std::vector<int> d(kCount);
    for (int i = 0; i < kCount; ++i)
        d[size_t(i)] = 4000 + i;
    // A first frame reading beyond 10 m on its first beam does not count; what it added on
    // the other beams stays in their sums.
    std::vector<int> bad = d;
    bad[0] = 12000;
    sendFrames(bad, 1);
    sendFrames(d, 250);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanning, 251, 30000);
    QCOMPARE(m_backgroundOk, 0);
    sendFrames(d, 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_backgroundOk, 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner->state(), 6, 10000);

    QFile f(QStringLiteral("Background/Left.bkg"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), QByteArray("265\t500\n"));
    const QList<QByteArray> values = f.readLine().split('\t');
    QCOMPARE(values.size(), kCount + 1); // every value followed by a TAB
    QCOMPARE(values[0].toInt(), 4000);
    QCOMPARE(values[1].toInt(), int(251LL * 4001 / 250));
    QCOMPARE(m_scanner->telegramCount(), 252LL);
}

void TestRod4Scanner::measuringRecordsThePassage()
{
    m_scanner->setEngine(m_engine.get());
    m_engine->setRecorders(m_scanner.get(), nullptr, nullptr);
    m_engine->setLiveProfile(true, LiveProfile{&m_frame, &m_profileLock});
    int vehicleIn = 0;
    int readFailed = 0;
    QObject::connect(m_engine.get(), &Dimensor::VehicleIn, m_context.get(), [&] { ++vehicleIn; });
    QObject::connect(m_engine.get(), &Dimensor::FileReadFailed, m_context.get(), [&] { ++readFailed; });
    QVERIFY(startScanner());
    // The background of an empty lane, as the synthetic one from the geometry.
    const std::vector<int> empty = scene(false);
    m_scanner->setBackground(std::vector<qint32>(empty.begin(), empty.end()));
    m_scanner->startMeasuring();
    QCOMPARE(m_scanner->state(), 9);
    sendFrames(scene(false), 5);
    sendFrames(scene(true), 40);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanning, 40, 20000);
    QCOMPARE(vehicleIn, 1);
    {
        QMutexLocker lock(&m_profileLock);
        QVERIFY(m_frame.points.size() > 20);
        QVERIFY(m_frame.maxHeight >= 1990 && m_frame.maxHeight <= 2000);
        QVERIFY(m_frame.extremeX <= 1250 && m_frame.extremeX > 1150);
    }
    // 29 frames without the vehicle end the passage: the record closes, the scanner waits,
    // and the engine reads the records (here the right one is missing).
    sendFrames(scene(false), 35);
    QTRY_COMPARE_WITH_TIMEOUT(readFailed, 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_scanner->state() == 8, 10000);
    QCOMPARE(m_scanner->recordedFrames(), 40LL);

    const QString path = QString::fromStdString(m_engine->recordBase()) + QStringLiteral("1.rec");
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readLine(), QByteArray("1\t265\t500\t-1708\t3200\t0\n"));
    QCOMPARE(f.readLine().count('\t'), kCount);
    int lines = 0;
    while (!f.atEnd()) {
        const QList<QByteArray> fields = f.readLine().split('\t');
        QCOMPARE(fields.size(), 3 + kCount + 1);
        QCOMPARE(fields[0], QByteArray("1"));
        ++lines;
    }
    QCOMPARE(lines, 40);
}

void TestRod4Scanner::badTelegramsAndLostPeer()
{
    m_scanner->setEngine(m_engine.get());
    m_engine->setRecorders(m_scanner.get(), nullptr, nullptr);
    m_engine->setLiveProfile(true, LiveProfile{&m_frame, &m_profileLock});
    int readFailed = 0;
    QObject::connect(m_engine.get(), &Dimensor::FileReadFailed, m_context.get(), [&] { ++readFailed; });
    QVERIFY(startScanner());
    const std::vector<int> empty = scene(false);
    m_scanner->setBackground(std::vector<qint32>(empty.begin(), empty.end()));
    m_scanner->startMeasuring();
    // Garbage, a command answer, a truncated scan, an oversized telegram that never ends:
    // none is a scan, the next good one is.
    m_peer->write(QByteArray(3000, 'x'));
    m_peer->write("\x02M+\x03");
    m_peer->write(telegram(1, scene(true)).left(400) + '\x03');
    m_peer->write("\x02" + QByteArray(8000, '7'));
    sendFrames(scene(true), 10);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanning, 10, 20000);
    QCOMPARE(m_scanner->telegramCount(), 10LL);
    QVERIFY(m_scanner->recordedFrames() > 0);

    // The scanner goes away mid-passage: reported, and the passage ends as a failure of
    // its own, its record closed and kept, never measured.
    int aborted = 0;
    QObject::connect(m_engine.get(), &Dimensor::PassageAborted, m_context.get(), [&] { ++aborted; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("connection lost"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("passage aborted"));
    m_peer->close();
    QTRY_COMPARE_WITH_TIMEOUT(m_lost, 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(aborted, 1, 20000);
    QVERIFY(!m_engine->vehiclePresent());
    QCOMPARE(m_scanner->state(), 8);
    QCOMPARE(m_engine->status(), int(lane::ConnectionLost));
    QVERIFY(m_scanner->isAcquiring());
    QVERIFY(QFile::exists(QString::fromStdString(m_engine->recordBase()) + QStringLiteral("1.rec")));
    QCOMPARE(readFailed, 0);
}

void TestRod4Scanner::backgroundFileRange()
{
    QDir().mkpath(QStringLiteral("Background"));
    QFile f(QStringLiteral("Background/Left.bkg"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("270\t480\n1000\t1001\t\n");
    f.close();
    m_scanner->connect(true); // nobody answers: only the side and geometry are taken
    QVERIFY(m_scanner->loadBackground(QStringLiteral("Background/Left.bkg")));
    const SideScannerConfig c = m_scanner->config();
    QCOMPARE(c.start, 270);
    QCOMPARE(c.count, 210);
    QCOMPARE(c.background[1], 1001);
    QCOMPARE(c.background[2], 0);
    QCOMPARE(m_scanner->state(), 6);
    QVERIFY(!m_scanner->loadBackground(QStringLiteral("Background/Missing.bkg")));
    QVERIFY(!m_scanner->config().backgroundReady);
}

void TestRod4Scanner::backgroundFileOfAnotherRangeWhileRunning()
{
    QVERIFY(startScanner());
    int changed = 0;
    QObject::connect(m_scanner.get(), &ROD4Scanner::RangeChanged, m_context.get(), [&](int start, int end) {
        QCOMPARE(start, 270);
        QCOMPARE(end, 480);
        ++changed;
    });
    QDir().mkpath(QStringLiteral("Background"));
    QFile f(QStringLiteral("Background/Left.bkg"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("270\t480\n1000\t1001\t\n");
    f.close();
    QVERIFY(m_scanner->loadBackground(QStringLiteral("Background/Left.bkg")));
    QCOMPARE(m_scanner->state(), 6);
    // The device is told the file's segment; range and background change together.
    QByteArray got;
    const QByteArray expected("\x02M-\x03\x02" "DS 1\x03\x02" "CS 1 270 480 0 0\x03\x02M+\x03");
    QVERIFY(QTest::qWaitFor([&] {
        got += m_peer->readAll();
        return got.size() >= expected.size();
    }, 20000));
    QCOMPARE(got, expected);
    QTRY_COMPARE_WITH_TIMEOUT(changed, 1, 10000);
    QVERIFY(!m_scanner->rangeChangePending());
    const SideScannerConfig c = m_scanner->config();
    QCOMPARE(c.start, 270);
    QCOMPARE(c.count, 210);
    QCOMPARE(int(c.background.size()), 210);
    QCOMPARE(c.background[0], 1000);
    QCOMPARE(c.background[1], 1001);
    QCOMPARE(c.background[2], 0);
    // Scans of the new segment are decoded with its beam count.
    const long long before = m_scanner->telegramCount();
    sendFrames(std::vector<int>(210, 4000), 3);
    QTRY_COMPARE_WITH_TIMEOUT(m_scanner->telegramCount(), before + 3, 10000);
}

// The engine opens and ends a passage's records under its shared lock, which every
// scanner thread takes for each scan: there they are memory only, and the files (side,
// front, light curtain) come when the ended records are finished, with no lock held.
void TestRod4Scanner::recordsTouchNoFileUnderTheLock()
{
    ROD4ScannerFront front;
    LightCurtainReader curtain;
    const QString base = QDir::current().filePath(QStringLiteral("Datas/0/R20261214_101010$"));
    const QStringList files{base + "0.rec", base + "F.rec", base + "Pin.rec"};
    std::shared_ptr<records::RecordStream> ended[3];
    {
        QMutexLocker lock(&m_sharedLock);
        m_scanner->openRecord(base.toStdString());
        front.openRecord(base.toStdString());
        curtain.openRecord(base);
        ended[0] = m_scanner->closeRecord();
        ended[1] = front.closeRecord();
        ended[2] = curtain.closeRecord();
        for (const QString &f : files)
            QVERIFY2(!QFile::exists(f), qPrintable(f));
    }
    for (int i = 0; i < 3; ++i) {
        QVERIFY(ended[i]);
        QCOMPARE(ended[i]->path(), files[i]);
        QVERIFY(ended[i]->finish().whole);
        QVERIFY2(QFile::exists(files[i]), qPrintable(files[i]));
    }
    QFile side(files[0]);
    QVERIFY(side.open(QIODevice::ReadOnly));
    QCOMPARE(side.readLine(), QByteArray("0\t265\t500\t0\t3200\t0\n"));
}

QTEST_GUILESS_MAIN(TestRod4Scanner)
#include "tst_rod4scanner.moc"
