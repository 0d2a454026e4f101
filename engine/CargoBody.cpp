// Side boards, floor and cargo box of open lorries (categories 0 and 8).
#include "engine/AnalysisSupport.h"
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

using analysis::clampedInt;
using analysis::floatQuotient;
using analysis::hasOutline;
using analysis::integerMean;

namespace {

constexpr int kFrontExclusion = 1500;  // the cab and the front board are not board frames
constexpr int kRearExclusion = 500;    // nor is the tail board
constexpr float kSlopeLimit = 0.2f;
constexpr int kFloorMargin = 200;      // floor points lie this far inside both outlines
constexpr int kProfileStart = 1000;
constexpr int kProfileStep = 5;
constexpr float kProfileSlopeLimit = 4.0f;

// Height sum and count of the points strictly between two x values. Branch-free, in two
// interleaved halves: a frame's points cross the band edges at random, and the two sums
// do not wait for each other.
struct BandSum
{
    int64_t sum = 0;
    int64_t count = 0;
};

void addBand(const std::vector<ProfilePoint> &points, double inner0, double inner1, BandSum &band)
{
    int64_t sum[2] = {0, 0};
    int64_t count[2] = {0, 0};
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const ProfilePoint &p = points[i];
        const bool in = (p.x > inner0) & (p.x < inner1);
        sum[i & 1] += in ? int64_t(p.height) : 0;
        count[i & 1] += in;
    }
    band.sum += sum[0] + sum[1];
    band.count += count[0] + count[1];
}

// Appends the heights of the points strictly between two x values, branch-free.
void appendBandHeights(const std::vector<ProfilePoint> &points, double inner0, double inner1,
                       std::vector<int64_t> &heights)
{
    const size_t first = heights.size();
    heights.resize(first + points.size());
    int64_t *out = heights.data() + first;
    size_t w = 0;
    for (const ProfilePoint &p : points) {
        out[w] = int64_t(p.height);
        w += (p.x > inner0) & (p.x < inner1);
    }
    heights.resize(first + w);
}

// Board height of one side's frames, or -1 when the side gives none. Leaves each frame's
// valid flag as the floor analysis needs it.
int boardHeight(FrameList &frames, int b, const char *sideName)
{
    const int n = int(frames.size());
    const int64_t first = frames.front().position;
    const int64_t last = frames.back().position;

    // A running sum over the window gives each frame's smoothed mean height.
    int64_t windowSum = 0;
    for (int i = 0; i < b && i < n; ++i)
        windowSum += frames[size_t(i)].meanHeight;
    for (int q = 0; q < n; ++q) {
        ScanFrame &f = frames[size_t(q)];
        if (f.position > first - kFrontExclusion || f.position < last + kRearExclusion)
            f.valid = false;
        if (q < n - b) {
            f.smoothedMeanHeight = int32_t(windowSum / b);
            windowSum += frames[size_t(q + b)].meanHeight - f.meanHeight;
        }
    }

    for (int r = 0; r < n - b; ++r) {
        ScanFrame &f = frames[size_t(r)];
        const ScanFrame &ahead = frames[size_t(r + b)];
        if (f.position == frames[size_t(r + 1)].position) {
            f.slope = r == 0 ? 0.0f : frames[size_t(r - 1)].slope;
        } else {
            // Equal positions b frames apart give an infinite or undefined slope: only a
            // positive infinity exceeds the limit.
            f.slope = floatQuotient(float(int64_t(f.smoothedMeanHeight) - ahead.smoothedMeanHeight),
                                    float(int64_t(f.position) - ahead.position));
        }
        if (f.slope > kSlopeLimit)
            f.valid = false;
    }

    int64_t sum = 0, count = 0;
    for (const ScanFrame &f : frames) {
        if (f.valid) {
            sum += f.meanHeight;
            ++count;
        }
    }
    if (count == 0) {
        qCDebug(lcPipeline, "side boards %s: no frame along the board line", sideName);
        return -1;
    }
    const int32_t meanOfMeans = integerMean(sum, count);
    // Frames reaching above the usual board line show load or the cab, not the board top.
    for (ScanFrame &f : frames) {
        if (f.valid && f.meanHeight > meanOfMeans)
            f.valid = false;
    }

    sum = 0;
    count = 0;
    for (const ScanFrame &f : frames) {
        if (f.valid) {
            sum += f.maxHeight;
            ++count;
        }
    }
    if (count == 0) {
        qCDebug(lcPipeline, "side boards %s: no frame below the mean %d", sideName, meanOfMeans);
        return -1;
    }
    const int32_t height = integerMean(sum, count);
    qCDebug(lcPipeline, "side boards %s: mean %d, %lld board frames, board top %d", sideName, meanOfMeans,
            static_cast<long long>(count), height);
    return height;
}

} // namespace

bool PassageAnalysis::analyseSideBoards(int window)
{
    const int b = window;
    if (b < 1 || int64_t(m_leftFrames.size()) < 10LL * b || int64_t(m_rightFrames.size()) < 10LL * b)
        return false;
    m_leftBoardHeight = 0;
    m_rightBoardHeight = 0;

    // The left scanner looks across the lane at the far board: it gives the right board.
    const int fromLeft = boardHeight(m_leftFrames, b, "left");
    if (fromLeft < 0)
        return false;
    m_rightBoardHeight = fromLeft;
    const int fromRight = boardHeight(m_rightFrames, b, "right");
    if (fromRight < 0)
        return false;
    m_leftBoardHeight = fromRight;
    return true;
}

bool PassageAnalysis::analyseFloor()
{
    m_floorHeight = 0;
    m_cargoBoxWidth = 0;

    auto outline = [](const FrameList &frames, int32_t *value) {
        int64_t sum = 0, count = 0;
        for (const ScanFrame &f : frames) {
            if (f.valid && hasOutline(f)) {
                sum += f.extremeX;
                ++count;
            }
        }
        *value = integerMean(sum, count);
        return count > 0;
    };
    int32_t lo = 0, ro = 0;
    if (!outline(m_leftFrames, &lo) || !outline(m_rightFrames, &ro))
        return false;

    const double inner0 = double(ro) + kFloorMargin;
    const double inner1 = double(lo) - kFloorMargin;
    // The inner points' heights are kept from the first mean, so that the second one (of
    // those above it) does not walk all points again.
    std::vector<int64_t> inner;
    size_t total = 0;
    for (const FrameList *frames : {&m_leftFrames, &m_rightFrames})
        for (const ScanFrame &f : *frames)
            total += f.valid ? f.points.size() : 0;
    inner.reserve(total);
    for (const FrameList *frames : {&m_leftFrames, &m_rightFrames}) {
        for (const ScanFrame &f : *frames) {
            if (f.valid)
                appendBandHeights(f.points, inner0, inner1, inner);
        }
    }
    if (inner.empty())
        return false;
    int64_t sum = 0;
    for (const int64_t h : inner)
        sum += h;
    const int32_t h1 = integerMean(sum, int64_t(inner.size()));
    // The upper half of the inner points: the floor, not the chassis seen through gaps.
    int64_t upperSum = 0;
    int64_t upperCount = 0;
    for (const int64_t h : inner) {
        const bool above = h > h1;
        upperSum += above ? h : 0;
        upperCount += above;
    }
    if (upperCount == 0)
        return false;
    const int32_t floor = integerMean(upperSum, upperCount);

    m_floorHeight = floor;
    m_cargoBoxWidth = clampedInt(std::llabs(int64_t(ro) - lo));
    qCDebug(lcPipeline, "底板高度：%d，车厢宽度：%d", floor, clampedInt(int64_t(ro) - lo));
    if (computeCargoLength(ro, lo))
        qCDebug(lcPipeline, "车厢长度：%d", m_cargoBoxLength);
    else
        m_cargoBoxLength = 0;
    return true;
}

bool PassageAnalysis::computeCargoLength(int rightOutline, int leftOutline)
{
    if (m_leftFrames.empty())
        return false;
    struct Sample
    {
        int32_t position;
        int32_t height;
    };
    const double inner0 = double(rightOutline) + kFloorMargin;
    const double inner1 = double(leftOutline) - kFloorMargin;
    const int64_t profileEnd = int64_t(m_leftFrames.front().position) - kProfileStart;

    std::vector<Sample> profile;
    profile.reserve(m_leftFrames.size());
    for (const ScanFrame &f : m_leftFrames) {
        if (f.position > profileEnd)
            continue;
        BandSum band;
        addBand(f.points, inner0, inner1, band);
        if (band.count > 0)
            profile.push_back(Sample{f.position, integerMean(band.sum, band.count)});
    }
    if (profile.empty())
        return false;

    // Samples where the floor profile is level; steep ones are the boards at the box ends.
    std::vector<Sample> kept;
    int64_t sum = 0;
    for (size_t l = 0; l + kProfileStep + 1 < profile.size(); ++l) {
        const int64_t dx = int64_t(profile[l].position) - profile[l + kProfileStep].position;
        const int64_t dy = int64_t(profile[l].height) - profile[l + kProfileStep].height;
        if (dx != 0 && std::fabs(float(dy) / float(dx)) <= kProfileSlopeLimit) {
            kept.push_back(profile[l]);
            sum += profile[l].height;
        }
    }
    if (kept.empty())
        return false;
    const int32_t kmean = integerMean(sum, int64_t(kept.size()));

    // Samples above the mean floor are dropped, except the last six, which are never looked at.
    const size_t protectedTail = kept.size() > 6 ? kept.size() - 6 : 0;
    std::vector<Sample> floorSamples;
    floorSamples.reserve(kept.size());
    for (size_t l = 0; l < kept.size(); ++l) {
        if (l >= protectedTail || kept[l].height <= kmean)
            floorSamples.push_back(kept[l]);
    }
    if (floorSamples.empty())
        return false;
    m_cargoBoxLength = clampedInt(int64_t(floorSamples.front().position) - floorSamples.back().position);
    return true;
}
