#include "acquisition/LaneDevices.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/MessageNotifier.h"
#include "engine/Dimensor.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

LaneDevices::LaneDevices(Dimensor &engine) : m_engine(engine)
{
    m_leftFrame.side = true;
    m_rightFrame.side = false;
    m_rightFrame.extremeX = 9999;
    for (bool isLeft : {true, false}) {
        ROD4Scanner &s = isLeft ? m_left : m_right;
        s.setConfig(isLeft ? &engine.leftScanner() : &engine.rightScanner());
        s.setLocks(isLeft ? &m_leftProfileLock : &m_rightProfileLock, &m_sharedLock);
        s.setScanFrame(isLeft ? &m_leftFrame : &m_rightFrame);
        engine.setLiveProfile(isLeft, LiveProfile{isLeft ? &m_leftFrame : &m_rightFrame,
                                                  isLeft ? &m_leftProfileLock : &m_rightProfileLock});
    }
    engine.setRecorders(&m_left, &m_right, &m_front);
    engine.setLightCurtain(&m_curtainControl);
}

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
    m_engine.setRecorders(nullptr, nullptr, nullptr);
    m_engine.setLightCurtain(nullptr);
    m_engine.setLiveProfile(true, LiveProfile{});
    m_engine.setLiveProfile(false, LiveProfile{});
}

LaneDevices *LaneDevices::install(Dimensor &engine)
{
    auto devices = std::make_unique<LaneDevices>(engine);
    LaneDevices *raw = devices.get();
    engine.setDevices(std::move(devices));
    return raw;
}

bool LaneDevices::startSystem()
{
    Dimensor &e = m_engine;
    e.setStatus(2);
    e.setFront2Start(StationSettings::profileInt(keys::Front2Start));

    bool front = m_front.connect();
    bool sensor = false;
    if (!front)
        sensor = m_sensor.open();
    bool left = m_left.connect(true);
    bool right = m_right.connect(false);
    e.setDevicePresence(sensor, left, right, front);

    if (front && left && right && !sensor)
        e.setDeviceMode(14);
    else if (sensor && left && right && !front)
        e.setDeviceMode(7);
    else if (sensor && left && right && front)
        e.setDeviceMode(15);
    else {
        e.setStatus(4);
        m_left.disconnect();
        m_right.disconnect();
        m_front.disconnect();
        return false;
    }

    e.setSpeedLimit(float(StationSettings::numberValue(keys::LimitVelocity)));

    if (!sensor) {
        m_front.setRangeStart(StationSettings::profileInt(keys::FrontStart));
        m_front.setRangeEnd(StationSettings::profileInt(keys::FrontEnd));
        m_front.setRotate(StationSettings::profileInt(keys::FrontRotate));
        m_front.configureGeometry(StationSettings::profileInt(keys::FrontX),
                                  StationSettings::profileInt(keys::FrontY));
        m_front.setRestPosition(StationSettings::profileInt(keys::Front2StartRest));
        if (!m_front.startAcquisition()) {
            e.setStatus(4);
            e.setDevicePresence(sensor, left, right, false);
            return false;
        }
        front = true;
    }

    for (bool isLeft : {true, false}) {
        ROD4Scanner &s = isLeft ? m_left : m_right;
        s.setRangeStart(StationSettings::profileInt(isLeft ? keys::LeftStart : keys::RightStart));
        s.setRangeEnd(StationSettings::profileInt(isLeft ? keys::LeftEnd : keys::RightEnd));
        s.setRotate(StationSettings::profileInt(isLeft ? keys::LeftRotate : keys::RightRotate));
        s.setPositionSource(sensor ? nullptr : (front ? &m_front : nullptr), sensor ? &m_sensor : nullptr);
        s.setEngine(&e);
        if (!s.startAcquisition()) {
            e.setStatus(4);
            e.setDevicePresence(sensor, isLeft ? false : left, false, front);
            return false;
        }
    }

    if (e.lightCurtainEnabled())
        startLightCurtain();
    e.setStatus(3);
    return true;
}

void LaneDevices::startLightCurtain()
{
    m_curtain.setFrontScanner(&m_front);
    const int r = m_curtain.initialize();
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

int LaneDevices::state()
{
    const int l = m_left.state();
    const int r = m_right.state();
    int status = m_engine.status();
    if (l == 1 || r == 1)
        status = 1;
    else if (l == 5 || r == 5)
        status = 5;
    else if (l == 6 && r == 6)
        status = 6;
    else if (l == 9 || r == 9)
        status = 9;
    else if (l == 8 || r == 8)
        status = 8;
    m_engine.setStatus(status);
    return status;
}

bool LaneDevices::buildBackground()
{
    const int haveBk = StationSettings::intValue(keys::HaveBK);
    if (haveBk == 0 && m_engine.status() == 3) {
        m_left.resetBackground();
        m_right.resetBackground();
        m_engine.setStatus(5);
    } else if (haveBk != 0) {
        m_left.buildSyntheticBackground(m_engine.leftX(), m_engine.leftY());
        m_right.buildSyntheticBackground(m_engine.rightX(), m_engine.rightY());
    }
    return true;
}

bool LaneDevices::loadBackgrounds()
{
    m_engine.setStatus(5);
    if (m_left.loadBackground(QStringLiteral("Background/Left.bkg"))
        && m_right.loadBackground(QStringLiteral("Background/Right.bkg"))) {
        m_engine.setStatus(6);
        return true;
    }
    m_engine.setStatus(7);
    return false;
}

bool LaneDevices::startMeasurement()
{
    const int s = state();
    if (s != 6 && s != 9 && s != 8)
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
    if (s != 6 && s != 8)
        return false;
    QMutexLocker lock(&m_sharedLock);
    m_left.stopMeasuring();
    m_right.stopMeasuring();
    m_front.stopMeasuring();
    return true;
}

bool LaneDevices::shutDown()
{
    QElapsedTimer timer;
    timer.start();
    m_left.stopAcquisition();
    m_right.stopAcquisition();
    m_front.stopAcquisition();
    m_sensor.stopReading();
    // Every thread leaves its loop before its protocol object and connection go.
    bool clean = m_left.waitStopped(ThreadStopTimeoutMs);
    clean = m_right.waitStopped(ThreadStopTimeoutMs) && clean;
    clean = m_front.waitStopped(ThreadStopTimeoutMs) && clean;
    m_sensor.close();
    if (m_engine.lightCurtainEnabled()) {
        m_curtain.stopReading();
        QThread::msleep(50);
        m_curtain.close();
    }
    m_lastStopMs = timer.nsecsElapsed() / 1e6;
    m_lastStopClean = clean;
    if (!clean)
        qCWarning(lcSideScanner) << "an acquisition thread did not stop within" << ThreadStopTimeoutMs << "ms";
    m_left.disconnect();
    m_right.disconnect();
    m_front.disconnect();
    m_engine.setDevicePresence(false, false, false, m_engine.frontPresent());
    QThread::msleep(m_shutdownPause);
    return true;
}
