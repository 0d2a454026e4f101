/*
 * Runs one body function on a std::thread and coordinates it with its owner through one mutex and
 * condition variable. m_running is the stop flag, m_ready and m_finished report start-up and exit,
 * and m_active marks a body in progress. The owner calls start, may call waitReady, then
 * requestStop, then wait to join. Every flag a waiter checks changes under the mutex and is
 * followed by notify_all, so no wake-up is lost.
 */
#include "acquisition/AcquisitionThread.h"

#include "platform/ThreadAffinity.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

// 1 on a station; below 1 only where a test environment asks for it.
double deviceTimeFactor()
{
    // Read once per process. An unset, unparsable (strtod gives 0) or out-of-range value yields
    // 1.0, so 0.5 is kept but 0 or 1.5 becomes 1.
    static const double factor = [] {
        const char *text = std::getenv("LANE_TEST_DEVICE_TIME");
        const double f = text ? std::strtod(text, nullptr) : 1.0;
        return f >= 0.01 && f < 1.0 ? f : 1.0;
    }();
    return factor;
}

} // namespace

AcquisitionThread::~AcquisitionThread()
{
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

bool AcquisitionThread::start(std::function<int()> body, std::uint64_t affinityMask)
{
    if (m_active.load())
        return false;
    // A body that has returned leaves a joinable thread. Assigning a new std::thread over it would
    // terminate the process, so it is joined first.
    if (m_thread.joinable())
        m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = false;
        m_ready = false;
    }
    m_running = true;
    m_active = true;
    try {
        m_thread = std::thread([this, body = std::move(body), affinityMask] {
            if (affinityMask)
                platform::pinCurrentThread(affinityMask);
            m_exitCode = body();
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_active = false;
            m_wake.notify_all();
        });
    } catch (const std::system_error &) {
        // The flags are put back so that isActive is false and wait returns at once, as if a body
        // had ended.
        m_running = false;
        m_active = false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        return false;
    }
    return true;
}

void AcquisitionThread::requestStop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    m_wake.notify_all();
}

int AcquisitionThread::scaledCount(int n)
{
    // With a factor of 0.1, n = 10000 gives 1000, and n = 3 rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(n * deviceTimeFactor())));
}

bool AcquisitionThread::sleepFor(int ms)
{
    if (ms > 0)
        ms = scaledCount(ms);
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_for returns the predicate's value, so the result is true only when the full time passed
    // with no stop. A zero or negative ms is not scaled and checks the flag without sleeping.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !m_running.load(); });
}

void AcquisitionThread::markReady()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ready = true;
    m_wake.notify_all();
}

AcquisitionThread::Start AcquisitionThread::waitReady(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ready || m_finished; });
    // Ready wins when the body marked itself ready and has also since returned.
    return m_ready ? Start::Ready : m_finished ? Start::Ended : Start::TimedOut;
}

bool AcquisitionThread::wait(int timeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_wake.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; }))
            return false;
    }
    if (m_thread.joinable())
        m_thread.join();
    return true;
}

std::uint64_t AcquisitionThread::laneAffinity(Role role)
{
    const int n = platform::processorCount();
    if (n == 8)
        return role == Role::LeftSide ? 64 : role == Role::RightSide ? 32 : 128;
    if (n == 4)
        return role == Role::LeftSide ? 4 : role == Role::RightSide ? 2 : 8;
    return 0;
}
