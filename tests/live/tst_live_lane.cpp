// Whole passages through the simulated lane on loopback: the lane simulator plays the
// scanners and sensors, the station's engine and devices run in this process.
#include "TestPaths.h"
#include "config/StationSettings.h"
#include "acquisition/LaneDevices.h"
#include "devices/StationClock.h"
#include "engine/Dimensor.h"
#include "engine/LaneCodes.h"
#include "engine/PassageOutcomeWord.h"
#include "platform/DrivePathMap.h"
#include "platform/ProfileIni.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"
#include "support/InProcessStation.h"
#include "support/LaneSimulator.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <memory>
#include <thread>
#include <sys/resource.h>
#include <sys/types.h>

namespace {

// Addresses of our own, so that other lanes simulated on this machine do not answer. The
// program runs as several tests side by side; each names its network in LANE_TEST_NET.
QString address(int host)
{
    static const QString net = qEnvironmentVariable("LANE_TEST_NET", QStringLiteral("127.0.87"));
    return net + QLatin1Char('.') + QString::number(host);
}
const QString kLeft = address(3);
const QString kRight = address(4);
const QString kFront = address(5);
const QString kLocal = address(1);
// Walking pace, well below the 1389 mm/s limit.
constexpr int kSpeed = 800;
// The speed the station measures is within this share of the truth.
constexpr double kSpeedTolerance = 0.03;

// What the station reported for one passage.
struct Outcome
{
    QString result;
    QString abortText;
    int values[7] = {};
    bool done = false;
    PassageResult passage;
};


// New-vehicle tolerance: 1 % of the true value or 50 mm, whichever is larger.
bool withinTolerance(double measured, double truth)
{
    return std::fabs(measured - truth) <= std::max(50.0, truth * 0.01);
}

int frameLines(const QString &path, QByteArray *header)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    *header = f.readLine().trimmed();
    f.readLine();
    int n = 0;
    while (!f.atEnd())
        if (!f.readLine().trimmed().isEmpty())
            ++n;
    return n;
}

} // namespace

class TestLiveLane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rod4FrontWithLightCurtain();
    void otherFronts_data();
    void otherFronts();
    void overSpeedFails();
    void unreachableScannerFailsStart();
    void startFailuresStopEverything_data();
    void startFailuresStopEverything();
    void noScanLostOverLongPassage();
    void storedReadWhileArmedThenNearTheLimit();
    void lostConnectionAbortsThePassage();
    void recordNotWrittenWholeFails();
    void silentScannersFailThePassage_data();
    void silentScannersFailThePassage();
    void stuckShutDownReported();

private:
    bool prepare(const QString &front);
    bool startSimulator();
    // A ROD4-front lane with its synthetic background, armed, and a bus driving in at
    // 800 mm/s whose front is a few metres into the lane on return.
    bool busIntoTheLane();
    bool startStation(bool lightCurtain);
    bool learnBackground();
    bool syntheticBackground();
    Outcome drive(const QString &vehicle, int speed, QJsonObject *truth);
    void checkRecords(bool lightCurtain);
    void checkTelegramCounts(bool withFront);
    void checkSpeed(const QJsonObject &truth);
    void stopStation();

    std::unique_ptr<QTemporaryDir> m_root;
    QString m_dir;
    QString m_startDir;
    std::unique_ptr<LaneSimulator> m_sim;
    std::unique_ptr<Dimensor> m_engine;
    LaneDevices *m_lane = nullptr;
    std::unique_ptr<QObject> m_context;
    Outcome m_outcome;
    long long m_recordedBefore[2] = {0, 0};
};

void TestLiveLane::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("devices.*.debug=false\nengine.*.debug=false"));
    QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/lanesim")));
    m_startDir = QDir::currentPath();
    qRegisterMetaType<std::string>("std::string");
}

void TestLiveLane::init()
{
    // The program runs as several tests side by side: functions that run as tests of their
    // own are left out here.
    const QStringList elsewhere = qEnvironmentVariable("LANE_TEST_ELSEWHERE").split(QLatin1Char(','));
    if (elsewhere.contains(QLatin1String(QTest::currentTestFunction())))
        QSKIP("runs as a test of its own");
    m_root = std::make_unique<QTemporaryDir>();
    m_dir = m_root->filePath(QStringLiteral("rt"));
    m_outcome = Outcome();
}

void TestLiveLane::cleanup()
{
    stopStation();
    m_sim.reset();
    inprocess::leaveStation(m_startDir);
    m_root.reset();
}

bool TestLiveLane::prepare(const QString &front)
{
    m_sim = std::make_unique<LaneSimulator>(m_dir);
    if (!m_sim->prepare({kLocal, kLeft, kRight, kFront}, front))
        return false;
    // A front type the station does not drive: it falls back to the distance sensor.
    if (front == QLatin1String("none"))
        platform::ProfileIni::writeString(QStringLiteral("LidarType"), QStringLiteral("Front"), QStringLiteral("1"), m_sim->ini());
    return inprocess::enterStation(m_dir);
}

bool TestLiveLane::busIntoTheLane()
{
    if (!prepare(QStringLiteral("rod4")) || !startSimulator() || !startStation(false) || !syntheticBackground())
        return false;
    bool in = false;
    int scansIn = 0;
    const QMetaObject::Connection c =
        QObject::connect(m_engine.get(), &Dimensor::VehicleIn, m_context.get(), [&in] { in = true; });
    const QMetaObject::Connection scans = QObject::connect(
        m_engine.get(), &Dimensor::ScannerScanning, m_context.get(), [&](Dimensor::Scanner s, int) {
            if (in && s == Dimensor::Scanner::Left)
                ++scansIn;
        });
    // A metre and more into the lane: 1.5 s of the left side's scans with the bus in them.
    const bool driving = m_engine->startMeasurement() && m_sim->drive(QStringLiteral("bus"), 800)
        && QTest::qWaitFor([&] { return in; }, 60000) && QTest::qWaitFor([&] { return scansIn >= 37; }, 20000);
    QObject::disconnect(c);
    QObject::disconnect(scans);
    return driving;
}

bool TestLiveLane::startSimulator()
{
    return m_sim->start();
}

bool TestLiveLane::startStation(bool lightCurtain)
{
    StationClock::start();
    m_engine = std::make_unique<Dimensor>();
    m_lane = LaneDevices::install(*m_engine);
    m_lane->setShutdownPause(0);
    m_engine->setLightCurtainEnabled(lightCurtain);
    m_context = std::make_unique<QObject>();
    Dimensor *e = m_engine.get();
    QObject::connect(e, &Dimensor::PassageFinished, m_context.get(), [this](const PassageResult &r) {
        const int v[7] = {r.length, r.width, r.height, r.leftBoard, r.rightBoard, r.cargoBoxWidth, r.cargoBoxLength};
        std::copy(v, v + 7, m_outcome.values);
        m_outcome.result = passageOutcomeWord(r.outcome);
        if (r.outcome == PassageOutcome::Aborted)
            m_outcome.abortText = r.failureText;
        m_outcome.passage = r;
        m_outcome.done = true;
    });
    return m_engine->startSystem() && m_engine->status() == lane::Acquiring;
}

bool TestLiveLane::learnBackground()
{
    m_engine->buildBackground(0);
    if (m_engine->state() != 5)
        return false;
    return QTest::qWaitFor([&] { return m_engine->state() == 6; }, 60000);
}

bool TestLiveLane::syntheticBackground()
{
    platform::ProfileIni::writeString(QStringLiteral("Calibration"), QStringLiteral("HaveBK"),
                                      QStringLiteral("1"), StationSettings::iniPath());
    m_engine->buildBackground(0);
    return QTest::qWaitFor([&] { return m_engine->state() == 6; }, 10000);
}

Outcome TestLiveLane::drive(const QString &vehicle, int speed, QJsonObject *truth)
{
    m_outcome = Outcome();
    m_recordedBefore[0] = m_lane->left().recordedFrames();
    m_recordedBefore[1] = m_lane->right().recordedFrames();
    if (!m_engine->startMeasurement())
        return m_outcome;
    m_sim->drive(vehicle, speed);
    (void)QTest::qWaitFor([&] { return m_outcome.done; }, 180000);
    m_engine->stopMeasurement();
    *truth = m_sim->newTruth();
    return m_outcome;
}

void TestLiveLane::checkRecords(bool lightCurtain)
{
    const QString base = QString::fromStdString(m_engine->recordBase());
    QVERIFY2(!base.isEmpty(), "no record base");
    QByteArray header;
    QCOMPARE(frameLines(base + QStringLiteral("1.rec"), &header),
             int(m_lane->left().recordedFrames() - m_recordedBefore[0]));
    QVERIFY(header.startsWith("1\t265\t500\t-1708\t5000\t0"));
    QCOMPARE(frameLines(base + QStringLiteral("0.rec"), &header),
             int(m_lane->right().recordedFrames() - m_recordedBefore[1]));
    QVERIFY(header.startsWith("0\t265\t500\t1708\t5000\t0"));
    QVERIFY(frameLines(base + QStringLiteral("F.rec"), &header) >= 0);
    QCOMPARE(header.split('\t').size(), 3);
    if (lightCurtain)
        QVERIFY(QFile::exists(base + QStringLiteral("Pin.rec")));
}

void TestLiveLane::checkTelegramCounts(bool withFront)
{
    // The simulator stops; the station reads what is still on its sockets, then the
    // connections close. Every telegram sent must have been received and handled.
    QVERIFY(m_sim->quit(20000));
    const QString err = QString::fromUtf8(m_sim->output());
    const QRegularExpression re(QStringLiteral("telegrams left (\\d+) right (\\d+) front (\\d+)"));
    const QRegularExpressionMatch m = re.match(err);
    QVERIFY2(m.hasMatch(), qPrintable(err.right(400)));
    QTRY_VERIFY_WITH_TIMEOUT(m_lane->left().connectionLost() && m_lane->right().connectionLost(), 20000);
    QCOMPARE(m_lane->left().telegramCount(), m.captured(1).toLongLong());
    QCOMPARE(m_lane->right().telegramCount(), m.captured(2).toLongLong());
    if (withFront)
        QTRY_COMPARE_WITH_TIMEOUT(m_lane->front().telegramCount(), m.captured(3).toLongLong(), 20000);
}

void TestLiveLane::checkSpeed(const QJsonObject &truth)
{
    const double speed = truth.value(QStringLiteral("speed")).toDouble();
    QVERIFY(speed > 0);
    for (double v : {double(m_outcome.passage.leftMaxSpeed), double(m_outcome.passage.rightMaxSpeed)})
        QVERIFY2(std::fabs(v - speed) <= speed * kSpeedTolerance,
                 qPrintable(QStringLiteral("maximum speed %1 mm/s, truth %2 mm/s").arg(v).arg(speed)));
}

void TestLiveLane::stopStation()
{
    if (!m_engine)
        return;
    m_engine->shutDown();
    qInfo("all device threads stopped in %.1f ms", m_lane->lastThreadStopMs());
    QVERIFY(m_lane->lastStopClean());
    m_context.reset();
    m_engine.reset();
    m_lane = nullptr;
}

void TestLiveLane::rod4FrontWithLightCurtain()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator());
    QVERIFY(startStation(true));
    QCOMPARE(m_engine->deviceMode(), 14);
    QVERIFY(learnBackground());
    QVERIFY(QFile::exists(QStringLiteral("Background/Left.bkg")));

    for (const char *vehicle : {"boxtruck", "bus", "boxsemi"}) {
        QJsonObject truth;
        const Outcome o = drive(QLatin1String(vehicle), kSpeed, &truth);
        qInfo("%s: %s, maximum speed left %.0f right %.0f mm/s, records %s", vehicle, qPrintable(o.result),
              double(m_outcome.passage.leftMaxSpeed), double(m_outcome.passage.rightMaxSpeed), m_engine->recordBase().c_str());
        QCOMPARE(o.result, QStringLiteral("complete"));
        checkRecords(true);
        qInfo("%s: length %d (%d), width %d (%d), height %d (%d)", vehicle, o.values[0],
              truth.value(QStringLiteral("length")).toInt(), o.values[1], truth.value(QStringLiteral("width")).toInt(),
              o.values[2], truth.value(QStringLiteral("height")).toInt());
        QVERIFY(withinTolerance(o.values[0], truth.value(QStringLiteral("length")).toDouble()));
        QVERIFY(withinTolerance(o.values[1], truth.value(QStringLiteral("width")).toDouble()));
        QVERIFY(withinTolerance(o.values[2], truth.value(QStringLiteral("height")).toDouble()));
        checkSpeed(truth);
        m_engine->reset();
    }
    // The learnt background is on file and loads.
    QVERIFY(m_engine->loadBackgrounds());
    QCOMPARE(m_engine->status(), 6);
    checkTelegramCounts(true);
}

void TestLiveLane::otherFronts_data()
{
    QTest::addColumn<QString>("front");
    QTest::addColumn<int>("mode");
    QTest::newRow("lms511") << QStringLiteral("lms511") << 14;
    QTest::newRow("rsl430") << QStringLiteral("rsl430") << 14;
    QTest::newRow("distance sensor") << QStringLiteral("none") << 7;
}

void TestLiveLane::otherFronts()
{
    QFETCH(QString, front);
    QFETCH(int, mode);
    QVERIFY(prepare(front));
    QVERIFY(startSimulator());
    QVERIFY(startStation(false));
    QCOMPARE(m_engine->deviceMode(), mode);
    QVERIFY(syntheticBackground());
    QJsonObject truth;
    const Outcome o = drive(QStringLiteral("boxtruck"), kSpeed, &truth);
    QCOMPARE(o.result, QStringLiteral("complete"));
    checkRecords(false);
    qInfo("%s: length %d (%d), width %d (%d), height %d (%d)", qPrintable(front), o.values[0],
          truth.value(QStringLiteral("length")).toInt(), o.values[1], truth.value(QStringLiteral("width")).toInt(),
          o.values[2], truth.value(QStringLiteral("height")).toInt());
    QVERIFY(withinTolerance(o.values[0], truth.value(QStringLiteral("length")).toDouble()));
    QVERIFY(withinTolerance(o.values[1], truth.value(QStringLiteral("width")).toDouble()));
    QVERIFY(withinTolerance(o.values[2], truth.value(QStringLiteral("height")).toDouble()));
}

void TestLiveLane::overSpeedFails()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator());
    QVERIFY(startStation(false));
    QVERIFY(syntheticBackground());
    QJsonObject truth;
    const Outcome o = drive(QStringLiteral("car"), 2500, &truth);
    QCOMPARE(o.result, QStringLiteral("over-speed"));
}

void TestLiveLane::unreachableScannerFailsStart()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    // No simulator: nobody answers on the scanners' addresses.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not reachable")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not reachable")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not reachable")));
    QVERIFY(!startStation(false));
    QCOMPARE(m_engine->status(), 4);
    QVERIFY(!m_engine->leftPresent());
}

void TestLiveLane::noScanLostOverLongPassage()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator());
    QVERIFY(startStation(false));
    QVERIFY(syntheticBackground());
    // 9 m of truck and the approach at 200 mm/s: a passage of about a minute.
    QJsonObject truth;
    const Outcome o = drive(QStringLiteral("boxtruck"), 200, &truth);
    QCOMPARE(o.result, QStringLiteral("complete"));
    checkRecords(false);
    checkSpeed(truth);
    QVERIFY(m_lane->left().recordedFrames() > 60 * 25 * 0.6);
    checkTelegramCounts(true);
}

void TestLiveLane::startFailuresStopEverything_data()
{
    QTest::addColumn<QString>("front");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("named");
    QTest::newRow("left scanner refuses its start-up commands") << "rod4" << "refuse" << "左侧雷达";
    QTest::newRow("RSL430 port taken") << "rsl430" << "port" << "RSL430";
    QTest::newRow("LMS511 never accepts") << "lms511" << "accept" << "LMS511";
}

void TestLiveLane::startFailuresStopEverything()
{
    QFETCH(QString, front);
    QFETCH(QString, fault);
    QFETCH(QString, named);
    QVERIFY(prepare(front));
    QVERIFY(startSimulator());
    QUdpSocket taken;
    QTcpServer silent;
    if (fault == QLatin1String("refuse")) {
        // The start blocks this thread: the command must have reached the lane before.
        QVERIFY(m_sim->sendAndWaitTaken(QStringLiteral("refuse left")));
    } else if (fault == QLatin1String("port")) {
        // Somebody else holds the station's RSL430 port.
        QVERIFY(taken.bind(QHostAddress(kLocal),
                           quint16(StationSettings::profileInt(keys::FrontPort))));
    } else {
        // Listens, never accepts, never answers.
        QVERIFY(silent.listen(QHostAddress(address(6)), 0));
        silent.pauseAccepting();
        const QString ini = StationSettings::iniPath();
        platform::ProfileIni::writeString(QStringLiteral("TCP"), QStringLiteral("IPFront"),
                                          address(6), ini);
        platform::ProfileIni::writeString(QStringLiteral("TCP"), QStringLiteral("FrontPort"),
                                          QString::number(silent.serverPort()), ini);
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("设备启动失败")));
    QVERIFY(!startStation(false));
    QCOMPARE(m_engine->status(), int(lane::DeviceFailure));
    qInfo("%s", qPrintable(m_engine->startFailure()));
    QVERIFY2(m_engine->startFailure().contains(named), qPrintable(m_engine->startFailure()));
    // Nothing of the attempt runs or stays open.
    QVERIFY(!m_lane->left().isAcquiring());
    QVERIFY(!m_lane->right().isAcquiring());
    QVERIFY(!m_lane->front().isAcquiring());
    QVERIFY(!m_lane->distanceSensor().isReading());
    QVERIFY(!m_lane->left().isConnected());
    QVERIFY(!m_lane->right().isConnected());
    QVERIFY(!m_lane->front().isConnected());
    if (fault == QLatin1String("refuse"))
        QVERIFY(!m_engine->leftPresent());
    else
        QVERIFY(!m_engine->frontPresent());
    if (fault == QLatin1String("port")) {
        // The station's own socket for the port is closed too: once the other holder goes,
        // a new start binds it.
        taken.close();
        QVERIFY(m_engine->startSystem());
    }
}

void TestLiveLane::storedReadWhileArmedThenNearTheLimit()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator());
    QVERIFY(startStation(false));
    QVERIFY(learnBackground());
    const SideScannerConfig liveLeft = m_lane->left().config();
    const SideScannerConfig liveRight = m_lane->right().config();
    QVERIFY(m_engine->startMeasurement());
    QCOMPARE(m_engine->state(), int(lane::Measuring));

    // A stored passage recorded on a lane of other geometry (range, heights, offsets),
    // read while the lane is armed.
    lanemodel::LaneGeometry other;
    other.start = 270;
    other.end = 480;
    other.heightLeft = other.heightRight = 4800;
    other.offsetLeft = -1650;
    other.offsetRight = 1650;
    const QString stored = m_root->filePath(QStringLiteral("R20260101_100000$"));
    lanemodel::PassageOptions options;
    options.speed = 1000;
    QVERIFY(lanemodel::writeSideRecords(stored, other, lanemodel::catalogueVehicle(QStringLiteral("van")), options));
    QVERIFY(m_engine->offlineTest(stored + QStringLiteral("0.rec")));
    QVERIFY(QTest::qWaitFor([&] { return m_outcome.done; }, 60000));
    QCOMPARE(m_outcome.result, QStringLiteral("complete"));
    QCOMPARE(m_outcome.passage.recordBase, stored.toLocal8Bit().toStdString());
    m_outcome = Outcome();

    // The live lane is as it was.
    QCOMPARE(m_engine->state(), int(lane::Measuring));
    for (const auto &[before, now] : {std::make_pair(liveLeft, m_lane->left().config()),
                                      std::make_pair(liveRight, m_lane->right().config())}) {
        QCOMPARE(now.start, before.start);
        QCOMPARE(now.end, before.end);
        QCOMPARE(now.mountingHeight, before.mountingHeight);
        QCOMPARE(now.lateralOffset, before.lateralOffset);
        QCOMPARE(now.background, before.background);
        QCOMPARE(now.state, int(lane::Measuring));
    }

    // During the end-of-vehicle work (its pauses alone last about two seconds) both sides
    // keep decoding, and the GUI thread's calls return at once: state(), a setter and the
    // record base (which takes the shared lock) are called every few milliseconds through
    // the whole passage, and at every call during the work each side's telegram count is
    // read. A call that waited for the work would let only one or two calls through while
    // it runs; a side that stopped decoding would leave its count standing. The longest
    // gaps and the longest call are printed, not judged: they depend on the machine's load.
    bool working = false;
    int callsDuringWork = 0;
    int advances[2] = {0, 0};
    long long lastCount[2] = {0, 0};
    double gaps[2] = {0, 0};
    double longestCallMs = 0;
    QObject::connect(m_engine.get(), &Dimensor::VehicleOut, m_context.get(), [&, this] {
        m_lane->left().resetScanGap();
        m_lane->right().resetScanGap();
        lastCount[0] = m_lane->left().telegramCount();
        lastCount[1] = m_lane->right().telegramCount();
        working = true;
    });
    QObject::connect(m_engine.get(), &Dimensor::PassageFinished, m_context.get(), [&, this] {
        working = false;
        gaps[0] = m_lane->left().longestScanGap();
        gaps[1] = m_lane->right().longestScanGap();
    });
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, m_context.get(), [&, this] {
        QElapsedTimer t;
        t.start();
        (void)m_engine->state();
        m_engine->setCategory(0);
        (void)m_engine->recordBase();
        longestCallMs = std::max(longestCallMs, t.nsecsElapsed() / 1e6);
        if (!working)
            return;
        ++callsDuringWork;
        const long long counts[2] = {m_lane->left().telegramCount(), m_lane->right().telegramCount()};
        for (int side = 0; side < 2; ++side) {
            if (counts[side] != lastCount[side])
                ++advances[side];
            lastCount[side] = counts[side];
        }
    });
    poke.start(5);

    // 4.7 km/h, just under the 5 km/h limit: measured, not refused.
    QJsonObject truth;
    const Outcome o = drive(QStringLiteral("boxtruck"), 1300, &truth);
    poke.stop();
    qInfo("boxtruck at 1300 mm/s: %s, maximum speed left %.0f right %.0f mm/s; during the end-of-vehicle "
          "work %d GUI-thread calls, telegram counts moved at %d (left) and %d (right) of them, longest scan "
          "gap left %.0f ms right %.0f ms; longest GUI-thread call %.2f ms",
          qPrintable(o.result), double(o.passage.leftMaxSpeed), double(o.passage.rightMaxSpeed),
          callsDuringWork, advances[0], advances[1], gaps[0] * 1000, gaps[1] * 1000, longestCallMs);
    QCOMPARE(o.result, QStringLiteral("complete"));
    checkSpeed(truth);
    QVERIFY(withinTolerance(o.values[0], truth.value(QStringLiteral("length")).toDouble()));
    QVERIFY(withinTolerance(o.values[1], truth.value(QStringLiteral("width")).toDouble()));
    QVERIFY(withinTolerance(o.values[2], truth.value(QStringLiteral("height")).toDouble()));
    QVERIFY2(callsDuringWork >= 20, "the GUI thread's calls waited for the end-of-vehicle work");
    QVERIFY2(advances[0] >= 10 && advances[1] >= 10, "a side stopped decoding during the end-of-vehicle work");
}

void TestLiveLane::lostConnectionAbortsThePassage()
{
    QVERIFY(busIntoTheLane());
    // Every device of the lane goes away mid-passage (a "quit" would wait for the drive).
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("passage aborted")));
    QVERIFY(m_sim->terminate());
    QVERIFY(QTest::qWaitFor([&] { return m_outcome.done; }, 20000));
    QCOMPARE(m_outcome.result, QStringLiteral("aborted"));
    QVERIFY(m_outcome.abortText.contains(QStringLiteral("连接中断")));
    QCOMPARE(m_engine->state(), int(lane::ConnectionLost));
    QVERIFY(!m_engine->startMeasurement());
    // The recording is closed and kept; it is never measured.
    const QString base = QString::fromStdString(m_engine->recordBase());
    QVERIFY(QFile::exists(base + QStringLiteral("1.rec")));
    QVERIFY(QFile::exists(base + QStringLiteral("0.rec")));
    // Nothing measures it later: no end-of-vehicle work runs, none waits for the vehicle to leave.
    QVERIFY(!m_engine->pipelineRunning());
    QVERIFY(!m_engine->vehiclePresentBefore());
    QCOMPARE(m_outcome.result, QStringLiteral("aborted"));
}

void TestLiveLane::recordNotWrittenWholeFails()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator()); // before the limit: the simulator writes as it likes
    QVERIFY(startStation(false));
    QVERIFY(syntheticBackground());
    // From here every file this process writes stops at 64 KiB, as a full disk would stop
    // it: the side records of a 9 m truck at 1 m/s are several times that.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("record not written whole")));
    QJsonObject truth;
    const Outcome o = drive(QStringLiteral("boxtruck"), 1000, &truth);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &before), 0);
    qInfo("records limited to 64 KiB: %s: %s", qPrintable(o.result), qPrintable(o.passage.failureText));
    QCOMPARE(o.result, QStringLiteral("record-incomplete"));
    QVERIFY2(o.passage.failureText.contains(QStringLiteral("记录文件未能完整写入")), qPrintable(o.passage.failureText));
    QVERIFY(!o.passage.leftFrames);
    QCOMPARE(o.values[0], 0);
    // The truncated records stay for a look; the lane measures the next vehicle.
    QVERIFY(QFileInfo(QString::fromLocal8Bit(o.passage.recordBase.c_str()) + QStringLiteral("1.rec")).size() <= 64 * 1024);
    m_outcome = Outcome();
    const Outcome next = drive(QStringLiteral("car"), 1000, &truth);
    QCOMPARE(next.result, QStringLiteral("complete"));
}

void TestLiveLane::silentScannersFailThePassage_data()
{
    QTest::addColumn<int>("silentMs");
    QTest::newRow("1 s") << 1000;
    QTest::newRow("3 s") << 3000;
    QTest::newRow("10 s") << 10000;
}

// The simulated lane is stopped mid-passage with every connection open (as a scanner that
// hangs): the passage fails, naming the scanner and how long it was silent, instead of
// being measured from positions the lane never sent or refused as over speed.
void TestLiveLane::silentScannersFailThePassage()
{
    QFETCH(int, silentMs);
    QVERIFY(busIntoTheLane());
    const pid_t sim = pid_t(m_sim->process()->processId());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("scan gap")));
    QCOMPARE(::kill(sim, SIGSTOP), 0);
    QTest::qWait(silentMs);
    QCOMPARE(::kill(sim, SIGCONT), 0);
    QVERIFY(QTest::qWaitFor([&] { return m_outcome.done; }, 120000));
    const QString text = m_outcome.passage.failureText;
    qInfo("silent %d ms: %s: %s", silentMs, qPrintable(m_outcome.result), qPrintable(text));
    QCOMPARE(m_outcome.result, QStringLiteral("scan-gap"));
    QVERIFY2(text.contains(QStringLiteral("左侧雷达")) || text.contains(QStringLiteral("右侧雷达")), qPrintable(text));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+\\.\\d)秒无扫描数据")).match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    const double seconds = m.captured(1).toDouble();
    QVERIFY2(seconds >= silentMs / 1000.0 * 0.9 && seconds < silentMs / 1000.0 + 5, qPrintable(text));
    QCOMPARE(m_outcome.values[0], 0);
}

// A side thread held up while the lane shuts down (here it waits for the shared lock that
// this thread holds) does not stop in time: the shut-down says so instead of reporting the
// lane closed, and the threads end once they are let go.
void TestLiveLane::stuckShutDownReported()
{
    QVERIFY(prepare(QStringLiteral("rod4")));
    QVERIFY(startSimulator());
    QVERIFY(startStation(false));
    QVERIFY(syntheticBackground());
    QVERIFY(m_engine->startMeasurement()); // every scan now takes the shared lock
    bool closed = true;
    {
        QMutexLocker hold(&m_lane->sharedLock());
        // A scan decoded from now on goes on to wait for the lock: no stop request reaches
        // the thread before the lock does.
        const long long held = m_lane->left().telegramCount();
        QVERIFY(QTest::qWaitFor([&] { return m_lane->left().telegramCount() > held; }, 10000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("did not stop within")));
        std::thread shutDown([&] { closed = m_engine->shutDown(); });
        shutDown.join();
        qInfo("shut-down with a side thread held up: %s after %.0f ms", closed ? "closed" : "reported incomplete",
              m_lane->lastThreadStopMs());
    }
    QVERIFY(!closed);
    QVERIFY(!m_lane->lastStopClean());
    QVERIFY(m_lane->left().waitStopped(10000));
    QVERIFY(m_lane->right().waitStopped(10000));
    // Now everything has stopped: a second shut-down is a clean one.
    QVERIFY(m_engine->shutDown());
}

QTEST_GUILESS_MAIN(TestLiveLane)
#include "tst_live_lane.moc"
