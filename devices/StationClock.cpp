/*
 * Process-wide clock on the steady clock: each clock keeps its creation time as origin, and the
 * shared current clock is swapped under a mutex so now() works from any thread. tick() measures a
 * rate over half-second windows.
 */
#include "devices/StationClock.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex currentMutex;
std::shared_ptr<StationClock> currentClock;
using Counter = std::chrono::steady_clock;
} // namespace

StationClock::StationClock()
    : m_frequency(static_cast<double>(Counter::period::den) / Counter::period::num),
      m_origin(0)
{
    if (m_frequency <= 0)
        m_frequency = 10000000.0;
    m_origin = counterSeconds();
}

std::shared_ptr<StationClock> StationClock::start()
{
    std::shared_ptr<StationClock> clock(new StationClock);
    std::lock_guard<std::mutex> lock(currentMutex);
    currentClock = clock;
    return clock;
}

std::shared_ptr<StationClock> StationClock::current()
{
    std::lock_guard<std::mutex> lock(currentMutex);
    return currentClock;
}

double StationClock::now()
{
    const std::shared_ptr<StationClock> c = current();
    return c ? c->elapsedSeconds() : 0.0;
}

double StationClock::counterSeconds() const
{
    return static_cast<double>(Counter::now().time_since_epoch().count()) / m_frequency;
}

double StationClock::elapsedSeconds() const
{
    return counterSeconds() - m_origin;
}

void StationClock::tick()
{
    const double t = elapsedSeconds();
    // The first tick only sets the reference times, so its interval is 0.
    if (m_totalTicks == 0) {
        m_lastTick = t;
        m_windowStart = t;
    }
    m_lastInterval = t - m_lastTick;
    if (m_lastInterval < m_minInterval)
        m_minInterval = m_lastInterval;
    m_lastTick = t;
    ++m_windowTicks;
    ++m_totalTicks;
    const double length = t - m_windowStart;
    // Once m_window seconds have passed, the rate is the window's ticks over its real length, e.g.
    // 12 ticks in 0.6 s give 20; rates under one per second read as 0.
    if (length >= m_window) {
        m_rate = m_windowTicks / length;
        if (m_rate < 1)
            m_rate = 0;
        m_windowStart = t;
        m_windowTicks = 0;
    }
}
