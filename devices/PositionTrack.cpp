#include "devices/PositionTrack.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// The slope after the newest sample is taken over at least this span, so that one
// sample's millimetre of noise does not swing it.
constexpr double kSlopeSpan = 0.07; // s

int rounded(double v)
{
    if (!(v == v))
        return 0;
    if (v >= double(INT_MAX))
        return INT_MAX;
    if (v <= double(INT_MIN))
        return INT_MIN;
    return int(std::lround(v));
}

} // namespace

void PositionTrack::add(double time, int position)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Time never runs back within a track; a sample that would is a new start.
    if (m_count > 0 && time < fromNewest(0).time)
        m_count = 0;
    m_samples[size_t(m_next)] = Sample{time, position};
    m_next = (m_next + 1) % kCapacity;
    if (m_count < kCapacity)
        ++m_count;
}

void PositionTrack::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = 0;
}

int PositionTrack::size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

bool PositionTrack::at(double time, int *position) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0)
        return false;
    const Sample &newest = fromNewest(0);
    if (m_count == 1) {
        *position = newest.position;
        return true;
    }
    if (time >= newest.time) {
        // Carried on with the motion over the last kSlopeSpan (or what the track holds).
        int i = 1;
        while (i < m_count - 1 && newest.time - fromNewest(i).time < kSlopeSpan)
            ++i;
        const Sample &older = fromNewest(i);
        const double span = newest.time - older.time;
        if (span <= 0) {
            *position = newest.position;
            return true;
        }
        const double ahead = std::min(time - newest.time, kMaxExtrapolation);
        *position = rounded(newest.position + (newest.position - older.position) / span * ahead);
        return true;
    }
    for (int i = 1; i < m_count; ++i) {
        const Sample &a = fromNewest(i);
        if (a.time <= time) {
            const Sample &b = fromNewest(i - 1);
            const double span = b.time - a.time;
            *position = span > 0 ? rounded(a.position + (b.position - a.position) * ((time - a.time) / span))
                                 : b.position;
            return true;
        }
    }
    // Older than the track: its oldest position.
    *position = fromNewest(m_count - 1).position;
    return true;
}

double ScanTimes::stamp(long long number, double received)
{
    const int capacity = int(m_entries.size());
    auto at = [&](int i) -> Entry & { return m_entries[size_t((m_first + i) % capacity)]; };
    // A scan number that runs back or leaps is a scanner that restarted: start afresh.
    if (m_count > 0 && (number <= m_last || number - m_last > 10 * kWindow))
        m_count = 0;
    m_last = number;
    const double offset = received - double(number) * kPeriod;
    // Entries that are no smaller than the new one can never be the minimum again.
    while (m_count > 0 && at(m_count - 1).offset >= offset)
        --m_count;
    at(m_count) = Entry{number, offset};
    ++m_count;
    // Entries older than the window go.
    while (m_count > 1 && number - at(0).number >= kWindow) {
        m_first = (m_first + 1) % capacity;
        --m_count;
    }
    return std::min(received, at(0).offset + double(number) * kPeriod);
}
