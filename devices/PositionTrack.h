#pragma once
// The last vehicle positions of a position source (front scanner, distance sensor) with
// the station-clock times they were taken at. A side scanner asks for the position at its
// own scan's time: between two samples it is interpolated, after the newest one it is
// carried on with the latest motion. Taking the newest sample instead would date the
// position up to one front scan back, which scatters the measured speed by a seventh at
// walking pace.
//
// One thread adds, any thread reads; the lock guards a few numbers only.
#include <array>
#include <mutex>

class PositionTrack
{
public:
    // How far beyond the newest sample the motion is carried on; later times get the
    // position reached by then (a source that stopped reporting does not run away). Long
    // enough to bridge a source thread that a busy machine holds up for a few scans.
    static constexpr double kMaxExtrapolation = 0.3; // s

    void add(double time, int position);
    void clear();
    // The position at `time`; false (and `position` untouched) without any sample.
    bool at(double time, int *position) const;
    int size() const;

private:
    struct Sample
    {
        double time = 0;
        int position = 0;
    };
    static constexpr int kCapacity = 16;

    const Sample &fromNewest(int i) const { return m_samples[size_t((m_next - 1 - i + kCapacity) % kCapacity)]; }

    mutable std::mutex m_mutex;
    std::array<Sample, kCapacity> m_samples{};
    int m_next = 0;
    int m_count = 0;
};

// The time a scanner made its scans, from their scan numbers: the scanner scans at a steady
// rate, the station sees each scan after a delay that varies with the load of the machine
// (a busy moment delays a telegram by tens of milliseconds). Over the last second the
// least-delayed scan dates the others, so a position keeps the time it was true at.
class ScanTimes
{
public:
    static constexpr double kPeriod = 0.04; // s, 25 scans per second
    static constexpr int kWindow = 25;      // scans, one second

    // The time scan `number`, received at `received`, was made (never later than received).
    double stamp(long long number, double received);
    void clear() { m_count = 0; }

private:
    struct Entry
    {
        long long number = 0;
        double offset = 0; // received - number * period
    };
    // Sliding minimum of the offsets: increasing offsets, oldest first.
    std::array<Entry, kWindow + 1> m_entries{};
    int m_first = 0;
    int m_count = 0;
    long long m_last = 0;
};
