// Presence tracking, frame collection and the end-of-vehicle pipeline.
#include "engine/Dimensor.h"
#include "engine/EngineLog.h"
#include "engine/RecordSet.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>

bool Dimensor::trackPresence(bool left, bool objectFound, int window)
{
    std::deque<bool> &history = left ? m_leftHistory : m_rightHistory;
    history.push_back(objectFound);
    while (!history.empty() && int(history.size()) >= window)
        history.pop_front();

    m_vehiclePresentBefore = m_vehiclePresent.load();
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
        // The span of positions is the record reader's (it starts it afresh for every file),
        // so the end-of-vehicle work of the previous passage may still be using it here.
    } else if (!m_vehiclePresent && m_vehiclePresentBefore) {
        endRecording();
    }
    return m_vehiclePresent;
}

void Dimensor::endRecording()
{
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

void Dimensor::collectFrame(bool left)
{
    if (m_vehiclePresent && !m_vehiclePresentBefore) {
        m_liveLeftFrames.clear();
        m_liveRightFrames.clear();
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
    (left ? m_liveLeftFrames : m_liveRightFrames).push_back(std::move(copy));
}

void Dimensor::abortPassage(const QString &text)
{
    // What was recorded stays on disk for a look later; it is never measured.
    endRecording();
    m_leftHistory.clear();
    m_rightHistory.clear();
    m_vehiclePresent = false;
    m_vehiclePresentBefore = false;
    m_status = lane::ConnectionLost;
    qCWarning(lcPipeline).noquote() << "passage aborted:" << text;
    emit PassageAborted(text);
    PassageResult aborted;
    aborted.outcome = PassageOutcome::Aborted;
    aborted.failureText = text;
    aborted.recordBase = m_recordBase;
    aborted.category = m_category;
    aborted.lightCurtain = m_lightCurtain;
    emit PassageFinished(aborted);
}

bool Dimensor::finishVehicle()
{
    if (!(m_vehiclePresentBefore && !m_vehiclePresent))
        return true;
    // Only the first call after the falling edge runs the pipeline.
    m_vehiclePresentBefore = false;
    const PassageJob job{m_recordBase, m_category, m_lightCurtain};
    if (m_workerEnabled) {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        if (m_workerStop)
            return true; // the engine is going away
        if (!m_worker.joinable())
            m_worker = std::thread([this] { workerLoop(); });
        m_jobs.push_back(job);
        m_jobWake.notify_all();
        return true;
    }
    std::lock_guard<std::mutex> pipeline(m_pipelineMutex);
    m_pipelineRunning = true;
    const bool ok = runEndOfVehicle(job);
    m_pipelineRunning = false;
    return ok;
}

bool Dimensor::runEndOfVehicle(const PassageJob &job)
{
    if (job.lightCurtain && m_curtain) {
        m_curtain->sendStop();
        pause(100);
        m_curtain->stopReading();
    }

    emit VehicleOut();
    pause(800);

    m_leftMaxSpeed = 0;
    m_rightMaxSpeed = 0;
    if (!readSideRecord(job.base + "0.rec") || !readSideRecord(job.base + "1.rec")) {
        emit FileReadFailed();
        emit PassageFinished(passageResult(job, PassageOutcome::FileReadFailed,
                                           QStringLiteral("测量未完成（FE），请重新测量")));
        return false;
    }

    if (job.lightCurtain && !readLightCurtainRecord(job.base + "Pin.rec"))
        emit Processing(QStringLiteral("无法计算销轴位置！"));

    if (m_speedLimit < m_leftMaxSpeed || m_speedLimit < m_rightMaxSpeed) {
        emit Processing(QStringLiteral("车辆超过限定速度，测量不成功！"));
        qCDebug(lcPipeline) << "超过限定速度" << m_leftMaxSpeed << " " << m_rightMaxSpeed;
        emit VehicleSpeedIsOverSpeed();
        emit PassageFinished(passageResult(job, PassageOutcome::OverSpeed,
                                           QStringLiteral("测量未完成（超过限定车速），请重新测量")));
        return false;
    }

    emit Processing(QStringLiteral("准备预处理数据"));
    prepareFrames();
    emit Processing(QStringLiteral("预处理数据完成"));

    const int c = job.category;
    if (c == lane::OpenCargoTruck || c == lane::WideCabTruck) {
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        emit Processing(QStringLiteral("处理后视镜数据完成"));
        analyseSideBoards(20);
        emit Processing(QStringLiteral("分析挡板数据"));
        analyseFloor();
        emit Processing(QStringLiteral("分析货仓底板数据"));
        if (c == lane::WideCabTruck)
            qCDebug(lcPipeline).noquote() << QStringLiteral("%1, %2, %3")
                                                 .arg(m_leftBoardHeight)
                                                 .arg(m_rightBoardHeight)
                                                 .arg(m_floorHeight);
    } else if (c == lane::Car || c == lane::Van) {
        markMirrorWindow();
        emit Processing(QStringLiteral("处理后视镜数据完成"));
    } else {
        removeMirrorFrames();
        markMirrorFrames(true);
        markMirrorFrames(false);
        emit Processing(QStringLiteral("处理后视镜数据完成"));
    }

    pause(1000);

    if (c == lane::WideCabTruck)
        computeTractorDimensions();
    else
        computeDimensions();

    const bool trailer = c == lane::BoxSemiTrailer || c == lane::DumpFlatbedTrailer
        || c == lane::FlatbedSemiTrailer || c == lane::ContainerSemiTrailer;
    if (c == lane::BoxSemiTrailer) {
        analyseBoxTrailer(20);
        emit Processing(QStringLiteral("计算箱式挂车完成"));
    } else if (c == lane::DumpFlatbedTrailer) {
        analyseDumpFlatbed();
        emit Processing(QStringLiteral("计算自卸平板挂车完成"));
    } else if (c == lane::FlatbedSemiTrailer) {
        analyseFlatbed(20, 800);
        emit Processing(QStringLiteral("计算平板挂车完成"));
    } else if (c == lane::ContainerSemiTrailer) {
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
    emit PassageFinished(passageResult(job, PassageOutcome::Complete, QString()));
    return true;
}

PassageResult Dimensor::passageResult(const PassageJob &job, PassageOutcome outcome, const QString &text) const
{
    PassageResult r;
    r.outcome = outcome;
    r.failureText = text;
    r.recordBase = job.base;
    r.category = job.category;
    r.lightCurtain = job.lightCurtain;
    r.leftMaxSpeed = m_leftMaxSpeed;
    r.rightMaxSpeed = m_rightMaxSpeed;
    if (outcome != PassageOutcome::Complete && outcome != PassageOutcome::OverSpeed)
        return r;
    r.leftFrames = std::make_shared<const FrameList>(m_leftFrames);
    r.rightFrames = std::make_shared<const FrameList>(m_rightFrames);
    if (outcome != PassageOutcome::Complete)
        return r;
    const int c = job.category;
    const bool trailer = c == lane::BoxSemiTrailer || c == lane::DumpFlatbedTrailer
        || c == lane::FlatbedSemiTrailer || c == lane::ContainerSemiTrailer;
    if (trailer) {
        r.length = m_cargoBoxLength;
        r.width = m_cargoBoxWidth;
        r.height = std::max(m_leftBoardHeight, m_rightBoardHeight);
        r.leftBoard = m_leftBoardHeight;
        r.rightBoard = m_rightBoardHeight;
    } else {
        r.length = int(std::fabs(m_length));
        r.width = int(m_width);
        r.height = int(m_height);
        r.leftBoard = m_leftBoardHeight - m_floorHeight;
        r.rightBoard = m_rightBoardHeight - m_floorHeight;
    }
    r.cargoBoxWidth = m_cargoBoxWidth;
    r.cargoBoxLength = m_cargoBoxLength;
    r.overallLength = m_length;
    r.overallWidth = m_width;
    r.overallHeight = m_height;
    r.leftBoardHeight = m_leftBoardHeight;
    r.rightBoardHeight = m_rightBoardHeight;
    r.floorHeight = m_floorHeight;
    r.kingpinPosition = m_kingpinPosition;
    r.lightCurtainLength = m_lightCurtainLength;
    r.frontReferencedLength = m_frontReferencedLength;
    r.imageName = m_imageName;
    return r;
}

namespace {

// A side file "...0.rec" or "...1.rec" names its set by everything before the last five
// characters.
std::string basePathOf(const QString &sidePath)
{
    return records::baseFromSideFile(sidePath).toLocal8Bit().toStdString();
}

} // namespace

bool Dimensor::liveWorkRunning()
{
    bool recording = false;
    {
        QMutexLocker lock(m_sharedLock);
        recording = m_vehiclePresent || m_vehiclePresentBefore;
    }
    if (!recording && !m_pipelineRunning)
        return false;
    emit Processing(QStringLiteral("车辆正在测量，请稍后再读取存储的测量数据！"));
    return true;
}

bool Dimensor::offlineTest(const QString &sidePath)
{
    if (liveWorkRunning())
        return false;
    std::unique_lock<std::mutex> pipeline(m_pipelineMutex, std::try_to_lock);
    if (!pipeline.owns_lock()) {
        emit Processing(QStringLiteral("车辆正在测量，请稍后再读取存储的测量数据！"));
        return false;
    }
    // The stored set is measured as it stands; the live presence is not touched, so an
    // armed lane measures its next vehicle as before.
    const PassageJob job{basePathOf(sidePath), m_category, m_lightCurtain};
    setRecordBase(job.base);
    m_pipelineRunning = true;
    const bool ok = runEndOfVehicle(job);
    m_pipelineRunning = false;
    pipeline.unlock();
    reset();
    return ok;
}

bool Dimensor::loadStoredRecording(const QString &path)
{
    if (liveWorkRunning())
        return false;
    std::unique_lock<std::mutex> pipeline(m_pipelineMutex, std::try_to_lock);
    if (!pipeline.owns_lock())
        return false;
    reset();
    if (!QFileInfo::exists(path))
        return false;
    const std::string base = basePathOf(path);
    setRecordBase(base);
    if (!readSideRecord(base + "0.rec") || !readSideRecord(base + "1.rec"))
        return false;
    prepareFrames();
    return true;
}
