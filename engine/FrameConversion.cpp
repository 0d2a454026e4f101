#include "engine/FrameConversion.h"

#include "engine/BeamTables.h"
#include "engine/RecordText.h"

#include <cmath>
#include <cstdlib>

namespace conversion {

namespace {

// Dot product of (a - o) and (b - o) on the beams' integer points.
int64_t dotFrom(const RecordedBeam &o, const RecordedBeam &a, const RecordedBeam &b)
{
    return (int64_t(a.x) - o.x) * (int64_t(b.x) - o.x) +
           (int64_t(a.height) - o.height) * (int64_t(b.height) - o.height);
}

int64_t endThreshold(int32_t d, double sinA, double cosB)
{
    const double step = double(d) * beams::kAngularStep;
    return std::max(records::truncClamped(step / sinA), records::truncClamped(step / cosB));
}

} // namespace

void placeBeams(std::vector<RecordedBeam> &list, const SideScannerConfig &scanner)
{
    const double s = scanner.side ? 1.0 : -1.0;
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t k = size_t(scanner.start) + i;
        const double d = list[i].distance;
        // Distances are at most 65535 and offsets and heights within +-1e8 (the reader
        // bounds them), so the truncation cannot overflow.
        list[i].x = int32_t(s * d * beams::kCos[k] - scanner.lateralOffset);
        list[i].height = int32_t(scanner.mountingHeight - d * beams::kSin[k]);
        list[i].vehicle = false;
        list[i].spread = 0;
    }
}

void markCandidates(std::vector<RecordedBeam> &list, const SideScannerConfig &scanner)
{
    const int count = int(list.size());
    const int start = scanner.start;
    RecordedBeam *b = list.data();
    for (int i = 0; i < count; ++i) {
        if (int64_t(scanner.background[size_t(i)]) - b[i].distance <= kBackgroundMargin)
            continue;
        bool continuous;
        if (i == 0) {
            const int64_t t = endThreshold(b[1].distance, beams::kSin[start], beams::kCos[start + 1]);
            continuous = std::llabs(int64_t(b[0].distance) - b[1].distance) < t;
        } else if (i == count - 1) {
            const int k = start + i;
            const int64_t t = endThreshold(b[i].distance, beams::kSin[k - 1], beams::kCos[k]);
            continuous = std::llabs(int64_t(b[i].distance) - b[i - 1].distance) < t;
        } else {
            // The point lies between the perpendiculars through its two neighbours.
            continuous = dotFrom(b[i - 1], b[i], b[i + 1]) >= 0 && dotFrom(b[i + 1], b[i], b[i - 1]) >= 0;
        }
        b[i].vehicle = continuous;
    }
}

void clearSmallGroups(std::vector<RecordedBeam> &list)
{
    const int count = int(list.size());
    int g = 0;
    int lo = count - 1;
    int hi = count - 1;
    for (int i = count - 1; i >= kLowestExamined; --i) {
        if (!list[size_t(i)].vehicle)
            continue;
        if (g == 0) {
            g = 1;
            lo = hi = i;
        } else if (lo - i < kGroupGap) {
            ++g;
            lo = i;
        } else {
            if (g < kMinGroup) {
                for (int j = lo; j <= hi; ++j)
                    list[size_t(j)].vehicle = false;
            }
            // The beam after the gap starts no group of its own; the next one does.
            g = 0;
            lo = hi = i;
        }
    }
}

namespace {

// The flagged beams of a frame, compacted in order: each one's followers are the next three.
struct FlaggedBeams
{
    int n = 0;
    int index[beams::kBeamCount];
    double px[beams::kBeamCount];
    double py[beams::kBeamCount];
    int32_t spread[beams::kBeamCount];
};

void gatherSpreads(const std::vector<RecordedBeam> &list, FlaggedBeams &f)
{
    f.n = 0;
    const int count = std::min(int(list.size()), beams::kBeamCount);
    for (int j = 0; j < count; ++j) {
        if (list[size_t(j)].vehicle) {
            f.index[f.n] = j;
            f.px[f.n] = list[size_t(j)].x;
            f.py[f.n] = list[size_t(j)].height;
            ++f.n;
        }
    }
    // Coordinates stay within +-1.1e8 (bounded distances, offsets and heights), so every
    // distance and every sum of three fits in 32 bits; the loops vectorise that way.
    for (int k = 0; k < f.n; ++k)
        f.spread[k] = 0;
    for (int step = 1; step <= kFollowers; ++step) {
        const int m = f.n - step;
        double squares[beams::kBeamCount];
        int far = 0; // an integer OR vectorises where a floating-point maximum does not
        for (int k = 0; k < m; ++k) {
            const double dx = f.px[k] - f.px[k + step];
            const double dy = f.py[k] - f.py[k + step];
            squares[k] = dx * dx + dy * dy;
            far |= squares[k] >= 4194304.0;
        }
        // Below 2^22 (neighbours less than 2048 mm apart, the usual case) the integer part
        // of the single-precision root is exact: the squares are exact floats and a root
        // just below an integer k is at least 1/(2k) away from it, more than half a float
        // step. Four roots per instruction instead of two.
        if (!far) {
            for (int k = 0; k < m; ++k)
                f.spread[k] += int32_t(std::sqrt(float(squares[k])));
        } else {
            for (int k = 0; k < m; ++k)
                f.spread[k] += int32_t(std::sqrt(squares[k]));
        }
    }
    for (int k = 0; k < f.n; ++k)
        f.spread[k] /= kFollowers + 1;
}

} // namespace

void computeSpreads(std::vector<RecordedBeam> &list)
{
    FlaggedBeams f;
    gatherSpreads(list, f);
    for (int k = 0; k < f.n; ++k)
        list[size_t(f.index[k])].spread = f.spread[k];
}

void dropSpreadOutliers(std::vector<RecordedBeam> &list)
{
    int64_t sum = 0;
    int64_t flagged = 0;
    for (const RecordedBeam &b : list) {
        if (b.vehicle) {
            sum += b.spread;
            ++flagged;
        }
    }
    if (flagged == 0)
        return;
    const int64_t mean = sum / flagged;
    for (RecordedBeam &b : list) {
        if (b.vehicle && b.spread > kSpreadFactor * mean)
            b.vehicle = false;
    }
}

int filterSpreads(std::vector<RecordedBeam> &list)
{
    FlaggedBeams f;
    gatherSpreads(list, f);
    if (f.n == 0)
        return 0;
    int64_t sum = 0;
    for (int k = 0; k < f.n; ++k) {
        list[size_t(f.index[k])].spread = f.spread[k];
        sum += f.spread[k];
    }
    const int64_t limit = kSpreadFactor * (sum / f.n);
    int kept = 0;
    for (int k = 0; k < f.n; ++k) {
        if (f.spread[k] > limit)
            list[size_t(f.index[k])].vehicle = false;
        else
            ++kept;
    }
    return kept;
}

void collectPoints(const std::vector<RecordedBeam> &list, bool left, ScanFrame &frame)
{
    int64_t heightSum = 0;
    int appended = 0;
    for (const RecordedBeam &b : list) {
        if (!b.vehicle)
            continue;
        frame.points.push_back(ProfilePoint{double(b.x), double(b.height)});
        frame.maxHeight = std::max(frame.maxHeight, b.height);
        frame.extremeX = left ? std::max(frame.extremeX, b.x) : std::min(frame.extremeX, b.x);
        heightSum += b.height;
        ++appended;
    }
    if (appended > 1)
        frame.meanHeight = int32_t(heightSum / appended);
}

} // namespace conversion
