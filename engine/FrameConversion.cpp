#include "engine/FrameConversion.h"

#include "engine/RecordText.h"
#include "engine/WideVectors.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace conversion {

namespace {

// Reads the points of two coordinate columns, for building a point list in one go.
struct PointReader
{
    using iterator_category = std::forward_iterator_tag;
    using value_type = ProfilePoint;
    using difference_type = std::ptrdiff_t;
    using pointer = const ProfilePoint *;
    using reference = ProfilePoint;

    const int32_t *x;
    const int32_t *height;
    ProfilePoint operator*() const { return ProfilePoint{double(*x), double(*height)}; }
    PointReader &operator++()
    {
        ++x;
        ++height;
        return *this;
    }
    PointReader operator++(int)
    {
        PointReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const PointReader &other) const { return x == other.x; }
    bool operator!=(const PointReader &other) const { return x != other.x; }
};

int64_t endThreshold(int32_t d, double sinA, double cosB)
{
    const double step = double(d) * beams::kAngularStep;
    return std::max(records::truncClamped(step / sinA), records::truncClamped(step / cosB));
}

} // namespace

bool convert(BeamColumns &b, const SideScannerConfig &scanner, ScanFrame &frame)
{
    frame.points.clear();
    frame.extremeX = scanner.side ? -9999 : 9999;
    frame.maxHeight = 0;
    frame.meanHeight = 0;
    // Never read past the beam tables or the background, whatever the line held.
    const size_t usable = std::min({size_t(std::max(0, b.count)), scanner.background.size(),
                                    size_t(std::max(0, beams::kBeamCount - scanner.start))});
    if (scanner.start < 0 || usable < 2)
        return false;
    b.count = int(usable);
    placeBeams(b, scanner);
    markCandidates(b, scanner);
    clearSmallGroups(b);
    if (b.count > 3) {
        computeSpreads(b);
        dropSpreadOutliers(b);
    }
    collectPoints(b, scanner.side, frame);
    return true;
}

LANE_WIDE_VECTORS void placeBeams(BeamColumns &b, const SideScannerConfig &scanner)
{
    const int n = b.count;
    const double s = scanner.side ? 1.0 : -1.0;
    // With distances, offsets and heights bounded no truncation below can overflow.
    const double offset = std::clamp(scanner.lateralOffset, -records::kValueBound, records::kValueBound);
    const double mount = std::clamp(scanner.mountingHeight, -records::kValueBound, records::kValueBound);
    const double *cosk = beams::kCos + scanner.start;
    const double *sink = beams::kSin + scanner.start;
    for (int i = 0; i < n; ++i) {
        const int32_t d = std::clamp(b.distance[i], 0, kMaxDistance);
        b.distance[i] = d;
        b.x[i] = int32_t(s * double(d) * cosk[i] - offset);
        b.height[i] = int32_t(mount - double(d) * sink[i]);
    }
    std::memset(b.vehicle, 0, size_t(n));
}

LANE_WIDE_VECTORS void markCandidates(BeamColumns &b, const SideScannerConfig &scanner)
{
    const int n = b.count;
    const int start = scanner.start;
    const int32_t *bg = scanner.background.data();
    const int32_t *d = b.distance;
    const int32_t *x = b.x;
    const int32_t *h = b.height;
    uint8_t *v = b.vehicle;
    // Distances are at most 65535, so d + margin cannot overflow. A distance of 0 is a beam
    // without echo, not a surface at the scanner: never a vehicle beam.
    if (d[0] > 0 && bg[0] > d[0] + kBackgroundMargin) {
        const int64_t t = endThreshold(d[1], beams::kSin[start], beams::kCos[start + 1]);
        v[0] = std::llabs(int64_t(d[0]) - d[1]) < t;
    }
    const int last = n - 1;
    if (d[last] > 0 && bg[last] > d[last] + kBackgroundMargin) {
        const int k = start + last;
        const int64_t t = endThreshold(d[last], beams::kSin[k - 1], beams::kCos[k]);
        v[last] = std::llabs(int64_t(d[last]) - d[last - 1]) < t;
    }
    // Any other beam: its point must lie between the perpendiculars through its two
    // neighbours. Points of one frame share offset and height, so two of them differ by
    // less than 2^18 mm and both dot products are exact in double precision, which
    // vectorises where 64-bit integer products do not.
    for (int i = 1; i < last; ++i) {
        const double ax = double(x[i] - x[i - 1]);
        const double ay = double(h[i] - h[i - 1]);
        const double bx = double(x[i + 1] - x[i - 1]);
        const double by = double(h[i + 1] - h[i - 1]);
        const double cx = double(x[i] - x[i + 1]);
        const double cy = double(h[i] - h[i + 1]);
        // (P_i - P_i-1).(P_i+1 - P_i-1) >= 0 and (P_i - P_i+1).(P_i-1 - P_i+1) >= 0
        const bool between = (ax * bx + ay * by >= 0) & (cx * bx + cy * by <= 0);
        v[i] = uint8_t((d[i] > 0) & (bg[i] > d[i] + kBackgroundMargin) & between);
    }
}

void clearSmallGroups(BeamColumns &b)
{
    const int count = b.count;
    uint8_t *v = b.vehicle;
    // The beams that stay flagged are gathered in the same walk, from the top down into
    // the end of the arrays: a cleared group is always the last one gathered, so clearing
    // it takes its entries back.
    int w = count;
    int g = 0;
    int lo = count - 1;
    int hi = count - 1;
    int groupTop = count; // w when the open group began
    for (int i = count - 1; i >= 0; --i) {
        if (!v[i])
            continue;
        if (i >= kLowestExamined) {
            if (g == 0) {
                g = 1;
                lo = hi = i;
                groupTop = w;
            } else if (lo - i < kGroupGap) {
                ++g;
                lo = i;
            } else {
                if (g < kMinGroup) {
                    std::memset(v + lo, 0, size_t(hi - lo + 1));
                    w = groupTop;
                }
                // The beam after the gap starts no group of its own; the next one does.
                g = 0;
                lo = hi = i;
            }
        }
        --w;
        b.flaggedIndex[w] = i;
        b.flaggedX[w] = b.x[i];
        b.flaggedHeight[w] = b.height[i];
    }
    const int n = count - w;
    std::memmove(b.flaggedIndex, b.flaggedIndex + w, size_t(n) * sizeof(int32_t));
    std::memmove(b.flaggedX, b.flaggedX + w, size_t(n) * sizeof(int32_t));
    std::memmove(b.flaggedHeight, b.flaggedHeight + w, size_t(n) * sizeof(int32_t));
    std::memset(b.flaggedSpread, 0, size_t(n) * sizeof(int32_t));
    std::memset(b.flaggedKeep, 1, size_t(n));
    b.flagged = n;
}

LANE_WIDE_VECTORS void computeSpreads(BeamColumns &b)
{
    const int n = b.flagged;
    const int32_t *px = b.flaggedX;
    const int32_t *py = b.flaggedHeight;
    int32_t *spread = b.flaggedSpread;
    for (int step = 1; step <= kFollowers; ++step) {
        const int m = n - step;
        // Two points of a frame differ by less than 2^18 mm, so the differences are exact
        // floats. A float sum of squares below 2^22 means both squares were below 2^22 and
        // exact, and so is the sum; there (neighbours less than 2048 mm apart, the usual
        // case) the integer part of the single-precision root is exact too: a root just
        // below an integer k is at least 1/(2k) away from it, more than half a float step.
        // Several roots per instruction; farther neighbours take double-precision roots.
        float squares[beams::kBeamCount];
        int far = 0; // an integer OR vectorises where a floating-point maximum does not
        for (int k = 0; k < m; ++k) {
            const float dx = float(px[k] - px[k + step]);
            const float dy = float(py[k] - py[k + step]);
            squares[k] = dx * dx + dy * dy;
            far |= squares[k] >= 4194304.0f;
        }
        if (!far) {
            for (int k = 0; k < m; ++k)
                spread[k] += int32_t(std::sqrt(squares[k]));
        } else {
            for (int k = 0; k < m; ++k) {
                const double dx = double(px[k] - px[k + step]);
                const double dy = double(py[k] - py[k + step]);
                spread[k] += int32_t(std::sqrt(dx * dx + dy * dy));
            }
        }
    }
    for (int k = 0; k < n; ++k)
        spread[k] /= kFollowers + 1;
}

LANE_WIDE_VECTORS int dropSpreadOutliers(BeamColumns &b)
{
    const int n = b.flagged;
    if (n == 0)
        return 0;
    int64_t sum = 0;
    for (int k = 0; k < n; ++k)
        sum += b.flaggedSpread[k];
    const int64_t limit = kSpreadFactor * (sum / n);
    // Compared in 32 bits; a limit outside int32 keeps all or none.
    const int32_t limit32 = int32_t(std::clamp<int64_t>(limit, INT32_MIN, INT32_MAX));
    const uint8_t any = limit >= INT32_MIN;
    int kept = 0;
    for (int k = 0; k < n; ++k) {
        const uint8_t keep = any & uint8_t(b.flaggedSpread[k] <= limit32);
        b.flaggedKeep[k] = keep;
        kept += keep;
    }
    return kept;
}

LANE_WIDE_VECTORS void collectPoints(const BeamColumns &b, bool left, ScanFrame &frame)
{
    int32_t keptX[beams::kBeamCount];
    int32_t keptHeight[beams::kBeamCount];
    int n = 0;
    for (int k = 0; k < b.flagged; ++k) {
        keptX[n] = b.flaggedX[k];
        keptHeight[n] = b.flaggedHeight[k];
        n += b.flaggedKeep[k];
    }
    if (n == 0)
        return;
    // Without a dropped beam the gathered lists are the points as they stand.
    const int32_t *px = n == b.flagged ? b.flaggedX : keptX;
    const int32_t *py = n == b.flagged ? b.flaggedHeight : keptHeight;
    if (frame.points.empty()) {
        // Built in place from the columns: one allocation, no zero fill first.
        frame.points.assign(PointReader{px, py}, PointReader{px + n, py + n});
    } else {
        const size_t first = frame.points.size();
        frame.points.resize(first + size_t(n));
        for (int k = 0; k < n; ++k)
            frame.points[first + size_t(k)] = ProfilePoint{double(px[k]), double(py[k])};
    }
    int32_t maxHeight = frame.maxHeight;
    int64_t heightSum = 0;
    for (int k = 0; k < n; ++k) {
        maxHeight = std::max(maxHeight, py[k]);
        heightSum += py[k];
    }
    int32_t extreme = frame.extremeX;
    if (left) {
        for (int k = 0; k < n; ++k)
            extreme = std::max(extreme, px[k]);
    } else {
        for (int k = 0; k < n; ++k)
            extreme = std::min(extreme, px[k]);
    }
    frame.maxHeight = maxHeight;
    frame.extremeX = extreme;
    if (n > 1)
        frame.meanHeight = int32_t(heightSum / n);
}

} // namespace conversion
