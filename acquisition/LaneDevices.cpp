/*
 * Owns one lane's devices (left and right side scanners, the front scanner, the distance sensor
 * and the light curtain) and wires them to the Dimensor engine. The constructor links each
 * scanner's frame and locks to the engine and forwards every scanner signal as an engine signal
 * tagged with its scanner. startSystem connects, picks the device mode, starts the acquisition
 * threads and waits for each to report ready. state() then folds the scanners' states into the
 * lane status. Background, measurement, calibration and shut-down calls all go through here, and
 * every teardown requests all stops before waiting on any thread.
 */
#include "acquisition/LaneDevices.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/MessageNotifier.h"
#include "engine/Dimensor.h"
#include "engine/LaneCodes.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

// Each side scanner writes its scan frame under its own profile lock, and the engine receives the
// same frame and lock as its LiveProfile. That way it reads the profile under the lock the writer
// holds.
LaneDevices::LaneDevices(Dimensor &engine) : m_engine(engine)
{
    m_leftFrame.side = true;
    m_rightFrame.side = false;
    m_rightFrame.extremeX = 9999;
    for (bool isLeft : {true, false}) {
        ROD4Scanner &s = isLeft ? m_left : m_right;
        s.setLocks(isLeft ? &m_leftProfileLock : &m_rightProfileLock, &m_sharedLock);
        s.setScanFrame(isLeft ? &m_leftFrame : &m_rightFrame);
        engine.setLiveProfile(isLeft, LiveProfile{isLeft ? &m_leftFrame : &m_rightFrame,
                                                  isLeft ? &m_leftProfileLock : &m_rightProfileLock});
    }
    // Without positions a passage cannot be measured: a lost front scanner ends it too.
    QObject::connect(&m_front, &ROD4ScannerFront::ConnectionLost, &m_front, [this] {
        // The handler runs on the emitting thread because the connection is direct. It aborts only
        // when a side is Measuring; in any other state the lost connection is just reported.
        QMutexLocker lock(&m_sharedLock);
        if (m_left.state() == lane::Measuring || m_right.state() == lane::Measuring)
            m_engine.abortPassage(QStringLiteral("前置雷达连接中断，本次测量失败，请检查设备后重新启动系统！"));
    }, Qt::DirectConnection);
    // The scanners' reports reach the station through the engine.
    using S = Dimensor::Scanner;
    // Each side's signals are re-emitted on the engine with Left or Right, on the scanner's own
    // thread.
    for (bool isLeft : {true, false}) {
        ROD4Scanner *scanner = isLeft ? &m_left : &m_right;
        const S which = isLeft ? S::Left : S::Right;
        QObject::connect(scanner, &ROD4Scanner::Scanning, &engine,
                         [&engine, which](int d) { emit engine.ScannerScanning(which, d); }, Qt::DirectConnection);
        QObject::connect(scanner, &ROD4Scanner::Waiting, &engine,
                         [&engine, which] { emit engine.ScannerWaiting(which); }, Qt::DirectConnection);
        QObject::connect(scanner, &ROD4Scanner::BackgroundOK, &engine,
                         [&engine, which] { emit engine.ScannerBackgroundOK(which); }, Qt::DirectConnection);
        QObject::connect(scanner, &ROD4Scanner::BackgroundNotStored, &engine,
                         [&engine, which](const QString &path) { emit engine.ScannerBackgroundNotStored(which, path); },
                         Qt::DirectConnection);
        QObject::connect(scanner, &ROD4Scanner::ConnectionLost, &engine,
                         [&engine, which] { emit engine.ScannerConnectionLost(which); }, Qt::DirectConnection);
        QObject::connect(scanner, &ROD4Scanner::RangeChanged, &engine,
                         [&engine, which](int start, int end) { emit engine.ScannerRangeChanged(which, start, end); },
                         Qt::DirectConnection);
    }
    // The front forwards no background signals, but it forwards SettingError, which the sides do
    // not.
    QObject::connect(&m_front, &ROD4ScannerFront::Scanning, &engine,
                     [&engine](int d) { emit engine.ScannerScanning(S::Front, d); }, Qt::DirectConnection);
    QObject::connect(&m_front, &ROD4ScannerFront::Waiting, &engine,
                     [&engine] { emit engine.ScannerWaiting(S::Front); }, Qt::DirectConnection);
    QObject::connect(&m_front, &ROD4ScannerFront::RangeChanged, &engine,
                     [&engine](int start, int end) { emit engine.ScannerRangeChanged(S::Front, start, end); },
                     Qt::DirectConnection);
    QObject::connect(&m_front, &ROD4ScannerFront::SettingError, &engine,
                     [&engine](int code) { emit engine.ScannerSettingError(S::Front, code); }, Qt::DirectConnection);
    QObject::connect(&m_front, &ROD4ScannerFront::ConnectionLost, &engine,
                     [&engine] { emit engine.ScannerConnectionLost(S::Front); }, Qt::DirectConnection);
    // The engine keeps these raw pointers; the destructor sets them back to null before the
    // members go.
    engine.setRecorders(&m_left, &m_right, &m_front);
    engine.setLightCurtain(&m_curtainControl);
    engine.setSharedLock(&m_sharedLock);
    // The end-of-vehicle work leaves the scanner threads free to keep decoding.
    engine.setPipelineWorker(true);
}

// All stop requests go out before any wait, so the threads wind down together rather than one
// after another.
LaneDevices::~LaneDevices()
{
    // Stop every thread before the objects they use go, whatever state the lane is in.
    m_left.stopAcquisition();
    m_right.stopAcquisition();
    m_front.stopAcquisition();
    m_sensor.stopReading();
    m_left.waitStopped(ThreadStopTimeoutMs);
    m_right.waitStopped(ThreadStopTimeoutMs);
    m_front.waitStopped(ThreadStopTimeoutMs);
    m_sensor.close();
    m_curtain.close();
    // Clearing the engine's pointers last keeps it from reaching scanners that are destroyed after
    // this body.
    m_engine.setRecorders(nullptr, nullptr, nullptr);
    m_engine.setLightCurtain(nullptr);
    m_engine.setLiveProfile(true, LiveProfile{});
    m_engine.setLiveProfile(false, LiveProfile{});
    m_engine.setSharedLock(nullptr);
}

// The engine takes ownership; the returned pointer stays valid only while the engine keeps these
// devices.
LaneDevices *LaneDevices::install(Dimensor &engine)
{
    auto devices = std::make_unique<LaneDevices>(engine);
    LaneDevices *raw = devices.get();
    engine.setDevices(std::move(devices));
    return raw;
}

namespace {

// The three ROD4 start-ups run side by side and take about 2.8 s each (twelve segment
// deletions 200 ms apart); an LMS511 answers at once.
constexpr int kStartWaitMs = 8000;

QString sideName(bool left)
{
    return left ? QStringLiteral("左侧雷达") : QStringLiteral("右侧雷达");
}

} // namespace

// Always returns false, so startSystem can return its result directly. The joined text is logged,
// stored as the engine's start failure and emitted.
bool LaneDevices::failStart(const QStringList &failures)
{
    Dimensor &e = m_engine;
    e.setStatus(lane::DeviceFailure);
    // Nothing of the attempt stays running or open.
    stopThreads();
    m_curtain.close();
    m_left.disconnect();
    m_right.disconnect();
    m_front.disconnect();
    const QString text = QStringLiteral("设备启动失败：") + failures.join(QStringLiteral("；"));
    qCWarning(lcSideScanner).noquote() << text;
    e.setStartFailure(text);
    emit e.Processing(text);
    return false;
}

bool LaneDevices::startSystem()
{
    Dimensor &e = m_engine;
    e.setStatus(lane::Connected);
    e.setStartFailure(QString());
    e.setFront2Start(StationSettings::profileInt(keys::Front2Start));
    QStringList failures;

    // The distance sensor is opened only when the front scanner cannot connect, so the two are
    // alternative position sources.
    bool front = m_front.connect();
    bool sensor = false;
    if (!front)
        sensor = m_sensor.open();
    const bool left = m_left.connect(true);
    const bool right = m_right.connect(false);
    e.setDevicePresence(sensor, left, right, front);
    if (!front && !sensor)
        failures << QStringLiteral("前置雷达无法连接，测距传感器无法打开");
    if (!left)
        failures << QStringLiteral("左侧雷达无法连接");
    if (!right)
        failures << QStringLiteral("右侧雷达无法连接");

    // Both sides plus one position source are required. For example, a left scanner that cannot
    // connect matches no branch, and its text in failures ends the start.
    if (front && left && right && !sensor)
        e.setDeviceMode(lane::SidesAndFrontScanner);
    else if (sensor && left && right && !front)
        e.setDeviceMode(lane::SidesAndDistanceSensor);
    else if (sensor && left && right && front)
        e.setDeviceMode(lane::AllDevices);
    else
        return failStart(failures);

    e.setSpeedLimit(float(StationSettings::numberValue(keys::LimitVelocity)));

    // The front is configured and started only when it is the position source, and before the
    // sides, which read positions from it.
    if (!sensor) {
        m_front.setRangeStart(StationSettings::profileInt(keys::FrontStart));
        m_front.setRangeEnd(StationSettings::profileInt(keys::FrontEnd));
        m_front.setRotate(StationSettings::profileInt(keys::FrontRotate));
        m_front.configureGeometry(StationSettings::profileInt(keys::FrontX),
                                  StationSettings::profileInt(keys::FrontY));
        m_front.setRestPosition(StationSettings::profileInt(keys::Front2StartRest));
        if (!m_front.startAcquisition()) {
            e.setDevicePresence(sensor, left, right, false);
            const QString why = m_front.startFailure();
            return failStart({why.isEmpty() ? QStringLiteral("前置雷达无法启动") : why});
        }
    }

    for (bool isLeft : {true, false}) {
        ROD4Scanner &s = isLeft ? m_left : m_right;
        s.setRangeStart(StationSettings::profileInt(isLeft ? keys::LeftStart : keys::RightStart));
        s.setRangeEnd(StationSettings::profileInt(isLeft ? keys::LeftEnd : keys::RightEnd));
        s.setRotate(StationSettings::profileInt(isLeft ? keys::LeftRotate : keys::RightRotate));
        // Exactly one of the two sources is non-null, chosen by whether the sensor is in use.
        s.setPositionSource(sensor ? nullptr : &m_front, sensor ? &m_sensor : nullptr);
        s.setEngine(&e);
        if (!s.startAcquisition()) {
            // When the left thread fails, the right has not been started either, so both sides are
            // reported absent.
            e.setDevicePresence(sensor, isLeft ? false : left, false, front);
            return failStart({sideName(isLeft) + QStringLiteral("采集线程无法启动")});
        }
    }

    // A thread that started is not yet a device that works: wait until each has had its
    // start-up commands accepted (or its LMS511 answers), or has given up.
    if (!sensor && !m_front.waitStarted(kStartWaitMs)) {
        // The waits run one after another while the devices start concurrently, so this step can
        // take up to three times kStartWaitMs.
        front = false;
        failures << m_front.startFailure();
    }
    // Index 0 is the left side and 1 the right.
    bool sideOk[2] = {true, true};
    for (bool isLeft : {true, false}) {
        ROD4Scanner &s = isLeft ? m_left : m_right;
        switch (s.waitStarted(kStartWaitMs)) {
        case AcquisitionThread::Start::Ready:
            break;
        // A body that returns before marking itself ready either found no protocol object or had
        // its start-up commands refused; the message tells the two apart.
        case AcquisitionThread::Start::Ended:
            sideOk[isLeft ? 0 : 1] = false;
            failures << sideName(isLeft)
                    + (s.hasProtocol() ? QStringLiteral("启动命令被拒绝")
                                       : QStringLiteral("通信协议未设置为ASCII"));
            break;
        case AcquisitionThread::Start::TimedOut:
            sideOk[isLeft ? 0 : 1] = false;
            failures << sideName(isLeft) + QStringLiteral("启动命令无应答");
            break;
        }
    }
    // The presence reported shows which devices actually came up before everything is torn down.
    if (!failures.isEmpty()) {
        e.setDevicePresence(sensor, sideOk[0], sideOk[1], front);
        return failStart(failures);
    }

    // Light-curtain problems do not fail the start; they are only reported to the operator.
    if (e.lightCurtainEnabled())
        startLightCurtain();
    e.setStatus(lane::Acquiring);
    return true;
}

// Each failure code maps to a status-line text and a message-box text; any other result shows
// nothing.
void LaneDevices::startLightCurtain()
{
    const int r = initialiseLightCurtain();
    QString text;
    QString box;
    if (r == LightCurtainReader::PortNotOpen) {
        text = QStringLiteral("光幕串口无法打开！");
        box = QStringLiteral("光幕串口无法打开,请检查是否被占用，或未正确设置，\n部分功能将无法使用。");
    } else if (r == LightCurtainReader::ThreadNotStarted) {
        text = QStringLiteral("光幕线程无法打开！");
        box = QStringLiteral("光幕线程无法创建，\n部分功能将无法使用，建议重启系统。");
    } else if (r == LightCurtainReader::NoData) {
        text = QStringLiteral("光幕无数据！");
        box = QStringLiteral("光幕无数据,请检查是光幕参数设置正确是否正确，\n部分功能将无法使用。");
    }
    if (!text.isEmpty()) {
        emit m_engine.Processing(text);
        Lidar::raiseMessage(QStringLiteral("提示"), box);
    }
}

int LaneDevices::initialiseLightCurtain()
{
    // The curtain is given the front scanner before it initializes.
    m_curtain.setFrontScanner(&m_front);
    return m_curtain.initialize();
}

// Priority order: a Stopped side beats everything, then a lost connection on any of the three
// devices, then building, then both sides ready. Measuring and MeasurementStopped follow;
// otherwise the engine's status stands. For example, left BackgroundReady and right Measuring give
// Measuring.
int LaneDevices::state()
{
    const int l = m_left.state();
    const int r = m_right.state();
    const int seen = m_engine.status();
    int status = seen;
    if (l == lane::Stopped || r == lane::Stopped)
        status = lane::Stopped;
    else if (m_left.connectionLost() || m_right.connectionLost() || m_front.connectionLost())
        status = lane::ConnectionLost; // until the next start
    else if (l == lane::BuildingBackground || r == lane::BuildingBackground)
        status = lane::BuildingBackground;
    else if (l == lane::BackgroundReady && r == lane::BackgroundReady)
        status = lane::BackgroundReady;
    else if (l == lane::Measuring || r == lane::Measuring)
        status = lane::Measuring;
    else if (l == lane::MeasurementStopped || r == lane::MeasurementStopped)
        status = lane::MeasurementStopped;
    // A scanner thread (a lost connection) may have set the status since it was read.
    if (status != seen)
        m_engine.replaceStatus(seen, status);
    return status;
}

bool LaneDevices::buildBackground()
{
    // A non-zero HaveBK builds both backgrounds from the engine's geometry instead of learning
    // them. The right side is built even when the left fails.
    const int haveBk = StationSettings::intValue(keys::HaveBK);
    if (haveBk != 0) {
        const bool left = m_left.buildSyntheticBackground(m_engine.leftX(), m_engine.leftY());
        return m_right.buildSyntheticBackground(m_engine.rightX(), m_engine.rightY()) && left;
    }
    // Learning needs both sides running without a measurement: anything else is a build
    // that did not start, and says so.
    const int status = m_engine.status();
    if (status != lane::Acquiring) {
        qCWarning(lcSideScanner) << "background build not started: lane status" << status;
        return false;
    }
    // Both resets run before the check, so one side may already be reset when the build is
    // refused. The log names the side that failed.
    const bool left = m_left.resetBackground();
    const bool right = m_right.resetBackground();
    if (!left || !right) {
        qCWarning(lcSideScanner) << "background build not started:" << (left ? "right" : "left")
                                 << "scanner state" << (left ? m_right.state() : m_left.state());
        return false;
    }
    m_engine.setStatus(lane::BuildingBackground);
    return true;
}

bool LaneDevices::loadBackgrounds()
{
    // BuildingBackground covers the load. The && skips the right file when the left one fails,
    // leaving BackgroundNotLoaded.
    m_engine.setStatus(lane::BuildingBackground);
    if (m_left.loadBackground(QStringLiteral("Background/Left.bkg"))
        && m_right.loadBackground(QStringLiteral("Background/Right.bkg"))) {
        m_engine.setStatus(lane::BackgroundReady);
        return true;
    }
    m_engine.setStatus(lane::BackgroundNotLoaded);
    return false;
}

bool LaneDevices::startMeasurement()
{
    // state() can also update the engine's status, which the check here relies on.
    const int s = state();
    if (s != lane::BackgroundReady && s != lane::Measuring && s != lane::MeasurementStopped)
        return false;
    m_left.startMeasuring();
    m_right.startMeasuring();
    m_front.startMeasuring();
    if (m_engine.lightCurtainEnabled())
        m_curtain.startReading();
    return true;
}

bool LaneDevices::stopMeasurement()
{
    const int s = state();
    // A stop is refused while Measuring; it is accepted only once the lane is BackgroundReady or
    // MeasurementStopped.
    if (s != lane::BackgroundReady && s != lane::MeasurementStopped)
        return false;
    // Holding the shared lock, which the front's connection-lost handler also takes, makes the
    // three stops one step for any other holder.
    QMutexLocker lock(&m_sharedLock);
    m_left.stopMeasuring();
    m_right.stopMeasuring();
    m_front.stopMeasuring();
    return true;
}

bool LaneDevices::stopThreads()
{
    // All stop requests go out first so the waits overlap.
    m_left.stopAcquisition();
    m_right.stopAcquisition();
    m_front.stopAcquisition();
    m_sensor.stopReading();
    // Every thread leaves its loop before its protocol object and connection go.
    bool clean = m_left.waitStopped(ThreadStopTimeoutMs);
    // The wait is placed before && so that every thread is waited on even after one has timed out.
    clean = m_right.waitStopped(ThreadStopTimeoutMs) && clean;
    clean = m_front.waitStopped(ThreadStopTimeoutMs) && clean;
    // The sensor is closed only after the waits.
    m_sensor.close();
    if (!clean)
        qCWarning(lcSideScanner) << "an acquisition thread did not stop within" << ThreadStopTimeoutMs << "ms";
    return clean;
}

bool LaneDevices::shutDown()
{
    QElapsedTimer timer;
    timer.start();
    bool clean = stopThreads();
    if (m_engine.lightCurtainEnabled()) {
        m_curtain.stopReading();
        QThread::msleep(50);
        m_curtain.close();
    }
    // Elapsed nanoseconds become milliseconds; for example, 1,500,000,000 ns gives 1500.
    m_lastStopMs = timer.nsecsElapsed() / 1e6;
    m_lastStopClean = clean;
    m_left.disconnect();
    m_right.disconnect();
    m_front.disconnect();
    // The front's presence is taken back from the engine, whereas both sides and the sensor are
    // marked absent.
    m_engine.setDevicePresence(false, false, false, m_engine.frontPresent());
    QThread::msleep(m_shutdownPause);
    // A thread that did not stop still holds its connection: the next start would find
    // the scanner busy. The caller reports it as a failed shut-down.
    if (!clean)
        qCWarning(lcSideScanner) << "shut-down incomplete: an acquisition thread is still running";
    return clean;
}

// `second` is used only by FrontGeometry, as its second coordinate; other items ignore it.
void LaneDevices::applyCalibration(CalibrationItem item, int v, int second)
{
    using C = CalibrationItem;
    switch (item) {
    case C::HeightLeft: m_left.setMountingHeight(v); break;
    case C::HeightRight: m_right.setMountingHeight(v); break;
    case C::OffsetLeft: m_left.setLateralOffset(v); break;
    case C::OffsetRight: m_right.setLateralOffset(v); break;
    case C::LeftStart: m_left.setRangeStart(v); break;
    case C::LeftEnd: m_left.setRangeEnd(v); break;
    case C::LeftRotate: m_left.setRotate(v); break;
    case C::RightStart: m_right.setRangeStart(v); break;
    case C::RightEnd: m_right.setRangeEnd(v); break;
    case C::RightRotate: m_right.setRotate(v); break;
    case C::HeightFront: m_front.setMountingHeight(v); break;
    case C::FrontStart: m_front.setRangeStart(v); break;
    case C::FrontEnd: m_front.setRangeEnd(v); break;
    case C::FrontRotate: m_front.setRotate(v); break;
    case C::FrontGeometry: m_front.configureGeometry(v, second); break;
    case C::FrontRest: m_front.setRestPosition(v); break;
    case C::FrontFilterNum: m_front.setMinimumBeams(v); break;
    }
}

ScanMailbox *LaneDevices::latestScans(int scanner)
{
    // 0 is the left side, 1 the right and 2 the front; anything else yields null. The front yields
    // null too unless its device type is Rod4.
    switch (scanner) {
    case 0: return &m_left.latestScan();
    case 1: return &m_right.latestScan();
    case 2: return m_front.deviceType() == ROD4ScannerFront::Rod4 ? &m_front.latestScan() : nullptr;
    default: return nullptr;
    }
}
