#pragma once
// The process-wide high-resolution clock. Every time stamp of a record line is the seconds
// since the current clock was created; creating a new clock makes it the current one.
#include <memory>

class StationClock
{
public:
    // Creates a clock, makes it the current one and returns it.
    static std::shared_ptr<StationClock> start();
    // The current clock, or nullptr before the first start().
    static std::shared_ptr<StationClock> current();
    // Seconds on the current clock; 0 before the first start().
    static double now();

    double elapsedSeconds() const;

    // Rate measurement; used by one thread at a time (the thread that ticks).
    void tick();
    double rate() const { return m_rate; }
    double lastTickInterval() const { return m_lastInterval; }
    long long tickCount() const { return m_totalTicks; }

private:
    StationClock();
    double counterSeconds() const;

    double m_frequency;
    double m_origin;
    double m_lastTick = 0;
    double m_windowStart = 0;
    long long m_windowTicks = 0;
    long long m_totalTicks = 0;
    double m_window = 0.5;
    double m_minInterval = 0;
    double m_lastInterval = 0;
    double m_rate = 0;
};
