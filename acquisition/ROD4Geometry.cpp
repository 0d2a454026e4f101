/*
 * Derives empty-lane distances for a range of ROD4 beams from the lane's geometry, checks that a
 * range fits the beam tables, and moves a background onto a shifted range beam by beam.
 */
#include "acquisition/ROD4Geometry.h"

#include "devices/Saturate.h"
#include "engine/BeamTables.h"

#include <cmath>

namespace rod4geometry {

std::vector<qint32> laneBackground(int x, int y, int start, int count, int rotate)
{
    std::vector<qint32> bg(size_t(qMax(count, 0)), 0);
    // 159.155 beam steps per radian; beam 265 is the first beam below the vertical.
    const int corner = clampToInt(std::atan2(double(x), double(y)) * 159.155) - start + 265;
    for (int i = 0; i < count; ++i) {
        const int k = start + i + rotate;
        if (k < 0 || k >= beams::kBeamCount)
            continue;
        bg[size_t(i)] = i < corner ? clampToInt(y / beams::kSin[k])
                                   : -clampToInt(x / beams::kCos[k]);
    }
    return bg;
}

bool rangeInTables(int start, int count, int shift)
{
    return count > 0 && start + shift >= 0 && start + shift + count <= beams::kBeamCount;
}

std::vector<qint32> carryBackground(const std::vector<qint32> &old, int oldStart, int newStart,
                                    int newCount)
{
    std::vector<qint32> out(size_t(qMax(newCount, 0)), 0);
    for (int i = 0; i < newCount; ++i) {
        // Beam numbers are matched, not positions. Example: old range from 100, new range from
        // 110: out[0] takes old[10], and new beams beyond the old end stay 0.
        const long j = long(newStart) + i - oldStart;
        if (j >= 0 && j < long(old.size()))
            out[size_t(i)] = old[size_t(j)];
    }
    return out;
}

} // namespace rod4geometry
