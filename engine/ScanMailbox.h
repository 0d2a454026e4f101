#pragma once
// The newest decoded scan of a scanner, handed from its acquisition thread to one reader
// (the calibration view on the GUI thread, through the engine) without either side ever waiting: three slots,
// the writer fills its own, then swaps it with the shared middle one; the reader swaps
// the middle one with its own when it holds something new. Slots keep their capacity, so
// after the first scans nothing is allocated.
#include <QtGlobal>

#include <atomic>
#include <cstdint>
#include <vector>

// One scan as the thread decoded it, with the geometry it used for it.
struct LatestScan
{
    qint64 sequence = 0;       // scans published since the scanner was made (1 = first)
    qint32 scanNumber = 0;     // the device's own scan number from the telegram
    bool left = false;         // side scanners: which side
    int start = 0;             // range [start, start + count) and table shift of the points
    int count = 0;
    int rotate = 0;
    int mountingHeight = 0;    // mm
    int lateralOffset = 0;     // mm (side scanners)
    std::vector<quint16> distances;   // count values, mm
    std::vector<qint32> background;   // the background the thread held, by range beam (may be empty)
};

class ScanMailbox
{
public:
    // Writer (one thread): slot() is the writer's own to fill, publish() makes it the newest.
    LatestScan &slot() { return m_slots[m_write]; }
    void publish()
    {
        m_slots[m_write].sequence = ++m_published;
        m_write = m_middle.exchange(m_write | kFresh) & kIndex;
        m_count.store(m_published, std::memory_order_relaxed);
    }

    // Reader (one thread): true and the newest scan when one arrived since the last take;
    // false leaves `out` pointing at the previous one (null before the first).
    bool take(const LatestScan **out)
    {
        if (m_middle.load(std::memory_order_acquire) & kFresh) {
            m_read = m_middle.exchange(m_read) & kIndex;
            *out = &m_slots[m_read];
            m_taken = true;
            return true;
        }
        *out = m_taken ? &m_slots[m_read] : nullptr;
        return false;
    }

    // Scans published so far (any thread).
    qint64 published() const { return m_count.load(std::memory_order_relaxed); }

private:
    static constexpr int kFresh = 4;
    static constexpr int kIndex = 3;
    LatestScan m_slots[3];
    int m_write = 0;                  // writer's own
    int m_read = 1;                   // reader's own
    std::atomic<int> m_middle{2};     // shared, with the fresh flag
    qint64 m_published = 0;           // writer's own
    std::atomic<qint64> m_count{0};
    bool m_taken = false;             // reader's own
};
