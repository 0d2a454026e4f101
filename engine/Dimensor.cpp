#include "engine/Dimensor.h"

#include "config/StationSettings.h"
#include "engine/EngineLog.h"

#include <QMetaType>
#include <QMutexLocker>
#include <QThread>

#include <chrono>
#include <utility>

Dimensor::Dimensor(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<PassageResult>("PassageResult");
    qRegisterMetaType<Dimensor::Scanner>("Dimensor::Scanner");
    m_speedLimit = float(StationSettings::numberValue(keys::LimitVelocity));

    m_leftX = StationSettings::profileInt(keys::LeftX);
    m_leftY = StationSettings::profileInt(keys::LeftY);
    m_rightX = StationSettings::profileInt(keys::RightX);
    m_rightY = StationSettings::profileInt(keys::RightY);
}

Dimensor::~Dimensor()
{
    // The end-of-vehicle work ends first (its pauses cut short): it uses the devices'
    // light-curtain control. A passage ending later is not taken up any more. Then the
    // devices stop their threads, before the lists and results they feed go.
    stopWorker();
    releaseDeviceThread();
    m_devices.reset();
}

void Dimensor::reset()
{
    QMutexLocker lock(m_sharedLock); // does nothing without a lock
    m_leftHistory.clear();
    m_rightHistory.clear();
    m_vehiclePresent = false;
    m_vehiclePresentBefore = false;
    m_recordBase.clear();
}

void Dimensor::setRecordBase(const std::string &base)
{
    QMutexLocker lock(m_sharedLock); // does nothing without a lock
    m_recordBase = base;
}

std::string Dimensor::recordBase() const
{
    QMutexLocker lock(m_sharedLock); // does nothing without a lock
    return m_recordBase;
}

void Dimensor::setRecorders(PassageRecorder *left, PassageRecorder *right, PassageRecorder *front)
{
    m_leftRecorder = left;
    m_rightRecorder = right;
    m_frontRecorder = front;
}

void Dimensor::setLiveProfile(bool left, const LiveProfile &profile)
{
    (left ? m_leftLive : m_rightLive) = profile;
}

namespace {
// The engine whose end-of-vehicle thread this is, if any.
thread_local const Dimensor *tl_worker = nullptr;
} // namespace

void Dimensor::pause(int ms)
{
    if (!m_liveWaits)
        return;
    if (tl_worker == this) {
        // On the worker the pause ends early when the engine goes away.
        std::unique_lock<std::mutex> lock(m_jobMutex);
        m_jobWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_workerStop; });
        return;
    }
    QThread::msleep(ms);
}

void Dimensor::workerLoop()
{
    tl_worker = this;
    std::unique_lock<std::mutex> lock(m_jobMutex);
    for (;;) {
        m_jobWake.wait(lock, [this] { return m_workerStop || !m_jobs.empty(); });
        if (m_workerStop) {
            // Passages not taken up any more still have their files closed, here rather
            // than wherever the engine goes away.
            std::deque<PassageJob> left = std::exchange(m_jobs, {});
            lock.unlock();
            for (PassageJob &job : left)
                finishRecords(job);
            return;
        }
        PassageJob job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_workerBusy = true;
        lock.unlock();
        {
            // Blocks only while an offline test runs in the GUI thread.
            std::lock_guard<std::mutex> pipeline(m_pipelineMutex);
            m_pipelineRunning = true;
            runEndOfVehicle(std::move(job));
            m_pipelineRunning = false;
        }
        lock.lock();
        m_workerBusy = false;
        m_jobWake.notify_all();
    }
}

void Dimensor::stopWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_workerStop = true;
        m_jobWake.notify_all();
    }
    if (m_worker.joinable())
        m_worker.join();
}

bool Dimensor::waitPipelineIdle(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_jobMutex);
    return m_jobWake.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_jobs.empty() && !m_workerBusy; });
}

AnalysisConfig Dimensor::analysisConfig() const
{
    AnalysisConfig c = AnalysisConfig::fromSettings(m_category, m_lightCurtain);
    // The engine's own values: the station sets them (start, calibration page) and a tool
    // may have set them for its run.
    c.speedLimit = m_speedLimit;
    c.front2Start = m_front2Start;
    c.snapshots = m_snapshots;
    c.messages = m_messages;
    return c;
}

PassageResult Dimensor::lastResult() const
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    return m_lastResult;
}

