// Presence tracking, frame collection and the end-of-vehicle pipeline.
#include "engine/Dimensor.h"
#include "engine/EngineLog.h"
#include "engine/RecordSet.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <utility>

// Both sides share one presence state: a side's reading joins its history, and the vehicle counts
// as present while any entry of either history is true. Presence rising clears the latched fault,
// announces the vehicle and opens every record under one base path. Presence falling only closes
// the records; the analysis waits for finishVehicle, which consumes that edge.
bool Dimensor::trackPresence(bool left, bool objectFound, int window)
{
    std::deque<bool> &history = left ? m_leftHistory : m_rightHistory;
    history.push_back(objectFound);
    // Trimming at ">= window" keeps window-1 readings. With window 5, a sixth push leaves the
    // newest four. A window of 1 or less empties the history, including the value just pushed.
    while (!history.empty() && int(history.size()) >= window)
        history.pop_front();

    // The previous value is kept for edge detection here, in collectFrame and in finishVehicle.
    // finishVehicle clears it once it has taken the falling edge.
    m_vehiclePresentBefore = m_vehiclePresent.load();
    bool any = false;
    for (bool f : m_leftHistory)
        any = any || f;
    for (bool f : m_rightHistory)
        any = any || f;
    m_vehiclePresent = any;

    if (m_vehiclePresent && !m_vehiclePresentBefore) {
        {
            // latchFault keeps only the first fault after a reset, so the new passage must start
            // from Complete to record its own.
            std::lock_guard<std::mutex> lock(m_faultMutex);
            m_fault = PassageOutcome::Complete;
            m_faultText.clear();
        }
        emit VehicleIn();
        // Every recorder and the curtain get the same base, so the passage's files form one set
        // under one name.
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

namespace {

// The operator's name of a recording device.
const QString kDeviceNames[4] = {QStringLiteral("左侧雷达"), QStringLiteral("右侧雷达"), QStringLiteral("前置雷达"),
                                 QStringLiteral("光幕")};

} // namespace

// Slots 0 to 2 take the left, right and front records and slot 3 the curtain's, matching the
// kDeviceNames order that finishRecords uses for its message. Each record is closed before its
// recorder stops measuring.
void Dimensor::endRecording()
{
    // Memory work only (the shared lock is held): the files are closed by the job.
    PassageRecorder *const recorders[3] = {m_leftRecorder, m_rightRecorder, m_frontRecorder};
    for (int i = 0; i < 3; ++i) {
        if (recorders[i])
            m_endedRecords[size_t(i)] = recorders[i]->closeRecord();
    }
    if (m_lightCurtain && m_curtain) {
        m_endedRecords[3] = m_curtain->closeRecord();
        m_curtain->stopReading();
    }
    for (PassageRecorder *r : recorders) {
        if (r)
            r->stopMeasuring();
    }
}

// Each open stream is finished and released. A stream not written whole is logged, and it sets
// RecordIncomplete only if the job has no fault yet. An earlier fault's text therefore wins, and
// of several broken records the lowest slot names the device.
void Dimensor::finishRecords(PassageJob &job)
{
    for (size_t i = 0; i < job.records.size(); ++i) {
        if (!job.records[i])
            continue;
        const RecordClosed closed = job.records[i]->finish();
        job.records[i].reset();
        if (closed.whole)
            continue;
        qCWarning(lcPipeline).noquote() << "record not written whole:" << closed.failure;
        if (job.fault == PassageOutcome::Complete) {
            job.fault = PassageOutcome::RecordIncomplete;
            job.faultText = QStringLiteral("测量未完成（%1记录文件未能完整写入），请重新测量").arg(kDeviceNames[i]);
        }
    }
}

// The finishing runs on the worker when it is enabled and not stopping. Otherwise it runs at once
// on the calling thread. recordsOnly makes runEndOfVehicle stop after the files.
void Dimensor::finishRecordsLater(std::array<std::shared_ptr<records::RecordStream>, 4> records)
{
    PassageJob job;
    job.records = std::move(records);
    job.recordsOnly = true;
    if (m_workerEnabled) {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        if (!m_workerStop) {
            startWorkerLocked();
            m_jobs.push_back(std::move(job));
            m_jobWake.notify_all();
            return;
        }
    }
    finishRecords(job);
}

// The test repeats trackPresence's rising edge, so the first frame of a passage starts with empty
// lists. The copy is made under the frame's lock, and its coordinates are truncated toward zero:
// 1234.7 becomes 1234 and -3.2 becomes -3.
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

// First fault wins: later calls are ignored until trackPresence or finishVehicle resets the fault
// to Complete.
void Dimensor::latchFault(PassageOutcome outcome, const QString &text)
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    if (m_fault != PassageOutcome::Complete)
        return;
    m_fault = outcome;
    m_faultText = text;
}

// A gap is always logged but fails the passage only while a vehicle is present. With 2 seconds and
// 3 skipped scans, both parts appear, joined by the full-width comma. With both values zero, the
// text names the scanner alone.
void Dimensor::noteScanGap(bool left, double seconds, int skippedScans)
{
    const QString scanner = kDeviceNames[left ? 0 : 1];
    qCWarning(lcPipeline).noquote() << scanner << "scan gap:" << seconds << "s," << skippedScans << "scans skipped"
                                    << (m_vehiclePresent ? "during a passage" : "");
    if (!m_vehiclePresent)
        return;
    QString gap;
    if (seconds > 0)
        gap = QStringLiteral("%1秒无扫描数据").arg(seconds, 0, 'f', 1);
    if (skippedScans > 0)
        gap += (gap.isEmpty() ? QString() : QStringLiteral("，")) + QStringLiteral("缺失%1帧扫描").arg(skippedScans);
    latchFault(PassageOutcome::ScanGap, QStringLiteral("测量未完成（%1%2），请重新测量").arg(scanner, gap));
}

// Presence is cleared without a falling edge, so finishVehicle never runs the analysis for this
// passage. Its records are only finished, and the Aborted result goes out through the same
// handOver as any other.
void Dimensor::abortPassage(const QString &text)
{
    // What was recorded stays on disk for a look later; it is never measured.
    endRecording();
    // The exchange leaves every slot empty for the next passage.
    finishRecordsLater(std::exchange(m_endedRecords, {}));
    m_leftHistory.clear();
    m_rightHistory.clear();
    m_vehiclePresent = false;
    m_vehiclePresentBefore = false;
    m_status = lane::ConnectionLost;
    qCWarning(lcPipeline).noquote() << "passage aborted:" << text;
    PassageResult aborted;
    aborted.outcome = PassageOutcome::Aborted;
    aborted.failureText = text;
    aborted.recordBase = m_recordBase;
    aborted.category = m_category;
    aborted.lightCurtain = m_lightCurtain;
    handOver(aborted);
}

// The configuration is copied when the job is made, so a later change does not affect a queued
// passage.
Dimensor::PassageJob Dimensor::jobFor(const std::string &base, bool offline) const
{
    PassageJob job;
    job.base = base;
    job.config = analysisConfig();
    job.offline = offline;
    return job;
}

// Called with m_jobMutex held. The worker thread is started once and then reused for every job.
void Dimensor::startWorkerLocked()
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { workerLoop(); });
}

// Returns true except when a synchronous analysis fails. A queued job reports only through the
// signals from handOver. The fault and its text are moved into the job and reset in one locked
// step, so a fault noted afterwards belongs to the next passage.
bool Dimensor::finishVehicle()
{
    if (!(m_vehiclePresentBefore && !m_vehiclePresent))
        return true;
    // Only the first call after the falling edge runs the pipeline.
    m_vehiclePresentBefore = false;
    PassageJob job = jobFor(m_recordBase, false);
    job.records = std::exchange(m_endedRecords, {});
    {
        std::lock_guard<std::mutex> lock(m_faultMutex);
        job.fault = std::exchange(m_fault, PassageOutcome::Complete);
        job.faultText = std::exchange(m_faultText, QString());
    }
    if (m_workerEnabled) {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        // When stopping, the job is dropped here together with its ended records.
        if (m_workerStop)
            return true; // the engine is going away
        startWorkerLocked();
        m_jobs.push_back(std::move(job));
        m_jobWake.notify_all();
        return true;
    }
    // m_pipelineRunning lets liveWorkRunning refuse an offline test while this synchronous
    // analysis runs.
    std::lock_guard<std::mutex> pipeline(m_pipelineMutex);
    m_pipelineRunning = true;
    const bool ok = runEndOfVehicle(job);
    m_pipelineRunning = false;
    return ok;
}

// Records are finished first, so a broken file turns into the job's fault before anything is
// measured. A live passage with the curtain stops it and waits 100 ms before reading ends. The
// passage then waits a further 800 ms before analysing.
bool Dimensor::runEndOfVehicle(PassageJob job)
{
    finishRecords(job);
    if (job.recordsOnly)
        return false;
    if (!job.offline && job.config.lightCurtain && m_curtain) {
        m_curtain->sendStop();
        pause(100);
        m_curtain->stopReading();
    }

    emit VehicleOut();
    if (job.fault != PassageOutcome::Complete) {
        // Records that were not written whole, or scans that did not come: nothing of it
        // is measured.
        PassageResult failed;
        failed.outcome = job.fault;
        failed.failureText = job.faultText;
        failed.recordBase = job.base;
        failed.category = job.config.category;
        failed.lightCurtain = job.config.lightCurtain;
        qCWarning(lcPipeline).noquote() << "passage failed:" << job.faultText;
        handOver(failed);
        return false;
    }
    if (!job.offline)
        pause(800);

    PassageAnalysis::Hooks hooks;
    hooks.progress = [this](const QString &text) { emit Processing(text); };
    // No vehicle stands on the lane in an offline test: nothing to wait for.
    if (!job.offline)
        hooks.pause = [this](int ms) { pause(ms); };
    const PassageResult result = PassageAnalysis::analyse(job.base, job.config, hooks);
    handOver(result);
    return result.complete();
}

// The stored copy drops both frame lists, while the signal carries the full result.
// PassageFinished follows every outcome-specific signal.
void Dimensor::handOver(const PassageResult &r)
{
    {
        // The values only: the frames go with the signal.
        std::lock_guard<std::mutex> lock(m_resultMutex);
        m_lastResult = r;
        m_lastResult.leftFrames.reset();
        m_lastResult.rightFrames.reset();
    }
    switch (r.outcome) {
    case PassageOutcome::Complete:
        emit Processing(QStringLiteral("计算尺寸完成！"));
        break;
    case PassageOutcome::FileReadFailed:
        emit FileReadFailed();
        break;
    case PassageOutcome::OverSpeed:
        emit VehicleSpeedIsOverSpeed();
        break;
    case PassageOutcome::Aborted:
    case PassageOutcome::RecordIncomplete:
    case PassageOutcome::ScanGap:
        // The older signal for a passage that failed with its own text.
        emit PassageAborted(r.failureText);
        break;
    }
    emit PassageFinished(r);
}

namespace {

// A side file "...0.rec" or "...1.rec" names its set by everything before the last five
// characters.
std::string basePathOf(const QString &sidePath)
{
    return records::baseFromSideFile(sidePath).toLocal8Bit().toStdString();
}

} // namespace

// A passage counts as live from the rising edge until finishVehicle has taken the falling edge,
// because m_vehiclePresentBefore stays set until then.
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

// An offline test is refused while a passage is live, the worker is busy or jobs are queued. It
// also never runs after the worker has been told to stop.
bool Dimensor::offlineTest(const QString &sidePath)
{
    if (liveWorkRunning())
        return false;
    std::lock_guard<std::mutex> lock(m_jobMutex);
    if (m_workerStop)
        return false;
    if (m_workerBusy || !m_jobs.empty()) {
        emit Processing(QStringLiteral("车辆正在测量，请稍后再读取存储的测量数据！"));
        return false;
    }
    // Off the caller's thread, like a live passage's end: the analysis and the snapshots'
    // encoding take seconds on a long recording.
    startWorkerLocked();
    m_jobs.push_back(jobFor(basePathOf(sidePath), true));
    m_jobWake.notify_all();
    return true;
}
