// Presence tracking, frame collection and the end-of-vehicle pipeline.
#include "engine/Dimensor.h"
#include "engine/EngineLog.h"
#include "engine/RecordSet.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <cmath>

bool Dimensor::trackPresence(bool left, bool objectFound, int window)
{
    std::deque<bool> &history = left ? m_leftHistory : m_rightHistory;
    history.push_back(objectFound);
    while (!history.empty() && int(history.size()) >= window)
        history.pop_front();

    m_vehiclePresentBefore = m_vehiclePresent;
    bool any = false;
    for (bool f : m_leftHistory)
        any = any || f;
    for (bool f : m_rightHistory)
        any = any || f;
    m_vehiclePresent = any;

    if (m_vehiclePresent && !m_vehiclePresentBefore) {
        emit VehicleIn();
        m_recordBase = records::recordBasePath(m_category, QDateTime::currentDateTime())
                           .toLocal8Bit()
                           .toStdString();
        for (PassageRecorder *r : {m_leftRecorder, m_rightRecorder, m_frontRecorder}) {
            if (r)
                r->openRecord(m_recordBase);
        }
        if (m_lightCurtain && m_curtain)
            m_curtain->openRecord(m_recordBase);
        m_maxPosition = 0;
        m_minPosition = 25000;
    } else if (!m_vehiclePresent && m_vehiclePresentBefore) {
        for (PassageRecorder *r : {m_leftRecorder, m_rightRecorder, m_frontRecorder}) {
            if (r)
                r->closeRecord();
        }
        if (m_lightCurtain && m_curtain) {
            m_curtain->closeRecord();
            m_curtain->stopReading();
        }
        for (PassageRecorder *r : {m_leftRecorder, m_rightRecorder, m_frontRecorder}) {
            if (r)
                r->stopMeasuring();
        }
    }
    return m_vehiclePresent;
}

void Dimensor::collectFrame(bool left)
{
    if (m_vehiclePresent && !m_vehiclePresentBefore) {
        m_leftFrames.clear();
        m_rightFrames.clear();
    }
    const LiveProfile &live = left ? m_leftLive : m_rightLive;
    if (!live.frame)
        return;
    ScanFrame copy;
    {
        QMutexLocker lock(live.lock);
        const ScanFrame &src = *live.frame;
        copy.points.reserve(src.points.size());
        for (const ProfilePoint &p : src.points)
            copy.points.push_back(ProfilePoint{std::trunc(p.x), std::trunc(p.height)});
        copy.side = src.side;
        copy.time = src.time;
        copy.position = src.position;
        copy.extremeX = src.extremeX;
    }
    (left ? m_leftFrames : m_rightFrames).push_back(std::move(copy));
}

bool Dimensor::finishVehicle()
{
    if (!(m_vehiclePresentBefore && !m_vehiclePresent))
        return true;
    // Only the first call after the falling edge runs the pipeline.
    m_vehiclePresentBefore = false;

    if (m_lightCurtain && m_curtain) {
        m_curtain->sendStop();
        pause(100);
        m_curtain->stopReading();
    }

    emit VehicleOut();
    pause(800);

    m_leftMaxSpeed = 0;
    m_rightMaxSpeed = 0;
    if (!readSideRecord(m_recordBase + "0.rec") || !readSideRecord(m_recordBase + "1.rec")) {
        emit FileReadFailed();
        return false;
    }

    if (m_lightCurtain && !readLightCurtainRecord(m_recordBase + "Pin.rec"))
        emit Processing(QStringLiteral("无法计算销轴位置！"));

    if (m_speedLimit < m_leftMaxSpeed || m_speedLimit < m_rightMaxSpeed) {
        emit Processing(QStringLiteral("车辆超过限定速度，测量不成功！"));
        qCDebug(lcPipeline) << "超过限定速度" << m_leftMaxSpeed << " " << m_rightMaxSpeed;
        emit VehicleSpeedIsOverSpeed();
        return false;
    }

    emit Processing(QStringLiteral("准备预处理数据"));
    prepareFrames();
    emit Processing(QStringLiteral("预处理数据完成"));

    const int c = m_category;
    if (c == 0 || c == 8) {
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        emit Processing(QStringLiteral("处理后视镜数据完成"));
        analyseSideBoards(20);
        emit Processing(QStringLiteral("分析挡板数据"));
        analyseFloor();
        emit Processing(QStringLiteral("分析货仓底板数据"));
        if (c == 8)
            qCDebug(lcPipeline).noquote() << QStringLiteral("%1, %2, %3")
                                                 .arg(m_leftBoardHeight)
                                                 .arg(m_rightBoardHeight)
                                                 .arg(m_floorHeight);
    } else if (c == 1 || c == 2) {
        markMirrorWindow();
        emit Processing(QStringLiteral("处理后视镜数据完成"));
    } else {
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        emit Processing(QStringLiteral("处理后视镜数据完成"));
    }

    pause(1000);

    if (c == 8)
        computeTractorDimensions();
    else
        computeDimensions();

    const bool trailer = c == 3 || c == 10 || c == 4 || c == 15;
    if (c == 3) {
        analyseBoxTrailer(20);
        emit Processing(QStringLiteral("计算箱式挂车完成"));
    } else if (c == 10) {
        analyseDumpFlatbed();
        emit Processing(QStringLiteral("计算自卸平板挂车完成"));
    } else if (c == 4) {
        analyseFlatbed(20, 800);
        emit Processing(QStringLiteral("计算平板挂车完成"));
    } else if (c == 15) {
        analyseFlatbed(20, 500);
        emit Processing(QStringLiteral("计算集装箱半挂车完成"));
    }
    if (trailer) {
        emit ScanComplete(m_cargoBoxLength, m_cargoBoxWidth,
                          std::max(m_leftBoardHeight, m_rightBoardHeight), m_leftBoardHeight,
                          m_rightBoardHeight, m_cargoBoxWidth, m_cargoBoxLength, m_imageName);
    } else {
        emit ScanComplete(int(std::fabs(m_length)), int(m_width), int(m_height),
                          m_leftBoardHeight - m_floorHeight, m_rightBoardHeight - m_floorHeight,
                          m_cargoBoxWidth, m_cargoBoxLength, m_imageName);
    }

    emit Processing(QStringLiteral("计算尺寸完成！"));
    return true;
}

namespace {

// A side file "...0.rec" or "...1.rec" names its set by everything before the last five
// characters.
std::string basePathOf(const QString &sidePath)
{
    return records::baseFromSideFile(sidePath).toLocal8Bit().toStdString();
}

} // namespace

bool Dimensor::offlineTest(const QString &sidePath)
{
    setRecordBase(basePathOf(sidePath));
    setVehiclePresent(false);
    setVehiclePresentBefore(true);
    const bool ok = finishVehicle();
    reset();
    return ok;
}

bool Dimensor::loadStoredRecording(const QString &path)
{
    reset();
    if (!QFileInfo::exists(path))
        return false;
    setRecordBase(basePathOf(path));
    if (!readSideRecord(m_recordBase + "0.rec") || !readSideRecord(m_recordBase + "1.rec"))
        return false;
    prepareFrames();
    return true;
}
