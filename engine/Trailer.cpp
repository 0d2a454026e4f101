// Trailer analyses: where the semi-trailer begins in the frame sequence, and its own size
// (categories 3, 4, 10 and 15).
#include "engine/AnalysisSupport.h"
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using analysis::clampedInt;
using analysis::floatQuotient;
using analysis::hasOutline;

namespace {

constexpr int kFrontExclusion = 1500;   // the tractor's front is never the trailer start
constexpr int kDumpMargin = 300;        // dump flatbed: level below the rear deck's top
constexpr int kDumpHighPoints = 20;     // dump flatbed: deck frames have at most this many
constexpr int kRunLookAhead = 300;      // flatbed: positions this far apart give the slope
constexpr float kRunSlopeLimit = 0.1f;
constexpr int kDeckTopMargin = 100;
constexpr int kDeckEdgeLookBack = 400;

bool tooFewFrames(const FrameList &left, const FrameList &right, int window)
{
    return window < 1 || int64_t(left.size()) < 10LL * window || int64_t(right.size()) < 10LL * window;
}

// Past the first 1500 mm of the list and before the middle of the vehicle's travel.
struct FirstHalf
{
    int64_t frontLimit;
    float middle;

    FirstHalf(const FrameList &frames, float length)
        : frontLimit(int64_t(frames.front().position) - kFrontExclusion),
          middle(float(frames.back().position) + length / 2.0f)
    {
    }
    bool contains(int32_t position) const { return position <= frontLimit && float(position) >= middle; }
};

// Index of the frame after the steepest rise of the mean height in the first half (the box
// trailer's front wall), 0 when the mean height never rises.
int boxTrailerStart(const FrameList &frames, float length, bool log)
{
    const int n = int(frames.size());
    const FirstHalf half(frames, length);
    float best = 0.0f;
    int q = 0;
    for (int r = 0; r < n; ++r) {
        const ScanFrame &fr = frames[size_t(r)];
        if (!half.contains(fr.position))
            continue;
        int j = r + 1;
        while (j <= n - 2 && frames[size_t(j)].position == fr.position)
            ++j;
        if (j > n - 2)
            continue;
        const ScanFrame &fj = frames[size_t(j)];
        const float slope = floatQuotient(float(int64_t(fr.meanHeight) - fj.meanHeight),
                                          float(int64_t(fr.position) - fj.position));
        if (slope < best) {
            best = slope;
            q = r + 1;
            if (log)
                qCDebug(lcPipeline, "位置：%d,slope:%f", fr.position, double(slope));
        }
    }
    return q;
}

// Trailer frames from `start` on become valid, the others not.
void markTrailerFrames(FrameList &frames, int start)
{
    for (int i = 0; i < int(frames.size()); ++i)
        frames[size_t(i)].valid = i >= start;
}

struct TrailerSide
{
    int32_t top = 0;        // largest maximum height
    int32_t widest = 0;     // left: largest extreme x; right: largest |extreme x|; from 0
    int32_t mean1 = 0;      // trunc of the mean extreme x
    int32_t mean2 = 0;      // trunc of the mean of the extreme x beyond mean1
};

// How far a frame reaches out on its side: the left scanner's extreme x is the vehicle's
// left outline (positive), the right one's its right outline (negative, taken as |x|).
int64_t outward(const ScanFrame &f, bool left)
{
    return left ? int64_t(f.extremeX) : std::llabs(int64_t(f.extremeX));
}

// Height and width figures of the trailer frames start ... n - 1.
TrailerSide trailerFigures(const FrameList &frames, int start, bool left)
{
    TrailerSide side;
    double sum = 0, count = 0.001;
    for (size_t i = size_t(start); i < frames.size(); ++i) {
        const ScanFrame &f = frames[i];
        side.top = std::max(side.top, f.maxHeight);
        if (!hasOutline(f))
            continue;
        side.widest = std::max(side.widest, clampedInt(outward(f, left)));
        sum += f.extremeX;
        count += 1;
    }
    side.mean1 = clampedInt(int64_t(std::trunc(sum / count)));
    const int64_t beyond = left ? int64_t(side.mean1) : std::llabs(int64_t(side.mean1));
    sum = 0;
    count = 0.001;
    for (size_t i = size_t(start); i < frames.size(); ++i) {
        const ScanFrame &f = frames[i];
        if (hasOutline(f) && outward(f, left) > beyond) {
            sum += f.extremeX;
            count += 1;
        }
    }
    side.mean2 = clampedInt(int64_t(std::trunc(sum / count)));
    return side;
}

// Deck start of one side of a dump flatbed. Counts each frame's points above `level` from
// `from` towards the front and returns the first frame whose three-frame mean count is low.
int dumpDeckStart(FrameList &frames, int from, float level, const char *trace)
{
    const int64_t frontLimit = int64_t(frames.front().position) - kFrontExclusion;
    for (int i = from; i >= 1; --i) {
        ScanFrame &f = frames[size_t(i)];
        if (f.position > frontLimit)
            break;
        int32_t count = 0;
        for (const ProfilePoint &p : f.points) {
            if (p.height > level)
                ++count;
        }
        f.highPointCount = count;
        qCDebug(lcPipeline, "%s\t%d\t%d\t%d", trace, i, f.position, count);
    }
    for (int d = from - 1; d >= 1; --d) {
        const int64_t sum = int64_t(frames[size_t(d - 1)].highPointCount) + frames[size_t(d)].highPointCount
            + frames[size_t(d + 1)].highPointCount;
        if (sum / 3 <= kDumpHighPoints)
            return d;
    }
    return 0;
}

struct DeckRun
{
    bool found = false;
    int start = 0;
    int32_t top = 0;        // largest maximum height of the trailer frames
    int32_t widest = 0;     // largest |extreme x| of the trailer frames
    int32_t length = 0;
};

// Flatbed deck search on one side: a level run of maximum heights longer than `minRun`, then
// the deck's front edge where the deck-top outline widens most.
DeckRun flatbedDeck(FrameList &frames, float length, int minRun, bool left)
{
    DeckRun result;
    const int n = int(frames.size());
    const FirstHalf half(frames, length);
    bool inRun = false;
    int s = 0, e = 0;
    float topSum = 0, averageTop = 0;
    for (int h = 0; h < n; ++h) {
        const ScanFrame &fh = frames[size_t(h)];
        if (!half.contains(fh.position))
            continue;
        if (h + 1 > n - 1)
            break; // no frame left to look ahead to
        int m = h + 1;
        while (m < n - 1 && std::llabs(int64_t(fh.position) - frames[size_t(m)].position) <= kRunLookAhead)
            ++m;
        const ScanFrame &fm = frames[size_t(m)];
        const float slope = floatQuotient(float(int64_t(fh.maxHeight) - fm.maxHeight),
                                          float(int64_t(fh.position) - fm.position));
        if (std::fabs(slope) < kRunSlopeLimit) {
            if (inRun) {
                topSum += float(fh.maxHeight);
                if (int64_t(frames[size_t(s)].position) - fh.position > minRun) {
                    averageTop = topSum / float(h - s + 1);
                    e = h;
                    qCDebug(lcPipeline, "TrailerStart：%d,endpos:%d,AvgTopY:%f", frames[size_t(s)].position,
                            fh.position, double(averageTop));
                    break;
                }
            } else {
                s = h;
                topSum = float(fh.maxHeight);
                inRun = true;
            }
        } else {
            s = 0;
            inRun = false;
        }
    }
    if (s == 0 || e == 0)
        return result;

    averageTop -= kDeckTopMargin;
    // Look at the deck's front edge from a little ahead of the level run.
    const int64_t ahead = int64_t(frames[size_t(s)].position) + kDeckEdgeLookBack;
    for (int o = s; o >= 1; --o) {
        if (frames[size_t(o)].position > ahead) {
            s = o;
            break;
        }
    }
    int32_t previous = 0, bestRise = 0;
    int k = 0;
    for (int u = s; u <= e; ++u) {
        const ScanFrame &f = frames[size_t(u)];
        int32_t edge = 0;
        for (const ProfilePoint &p : f.points) {
            if (p.height >= averageTop)
                edge = std::max(edge, clampedInt(left ? int64_t(p.x) : -int64_t(p.x)));
        }
        qCDebug(lcPipeline, "%d\t%d", edge, f.position);
        if (u > s && int64_t(edge) - previous > bestRise) {
            bestRise = clampedInt(int64_t(edge) - previous);
            k = u - s;
        }
        previous = edge;
    }
    s += k;

    markTrailerFrames(frames, s);
    for (size_t i = size_t(s); i < frames.size(); ++i) {
        const ScanFrame &f = frames[i];
        result.top = std::max(result.top, f.maxHeight);
        if (hasOutline(f))
            result.widest = std::max(result.widest, clampedInt(outward(f, left)));
    }
    result.found = true;
    result.start = s;
    result.length = clampedInt(int64_t(frames[size_t(s)].position) - frames.back().position);
    return result;
}

} // namespace

bool PassageAnalysis::analyseBoxTrailer(int window)
{
    if (tooFewFrames(m_leftFrames, m_rightFrames, window))
        return false;
    m_leftBoardHeight = 0;
    m_rightBoardHeight = 0;

    const int q = boxTrailerStart(m_leftFrames, m_length, true);
    markTrailerFrames(m_leftFrames, q);
    const TrailerSide left = trailerFigures(m_leftFrames, q, true);
    m_leftBoardHeight = left.top;
    const int32_t leftLength = clampedInt(int64_t(m_leftFrames[size_t(q)].position) - m_leftFrames.back().position);
    qCDebug(lcPipeline, "左侧挂车开始位置：%d", m_leftFrames[size_t(q)].position);

    const int qr = boxTrailerStart(m_rightFrames, m_length, false);
    markTrailerFrames(m_rightFrames, qr);
    const TrailerSide right = trailerFigures(m_rightFrames, qr, false);
    m_rightBoardHeight = right.top;
    const int32_t rightLength =
        clampedInt(int64_t(m_rightFrames[size_t(qr)].position) - m_rightFrames.back().position);
    qCDebug(lcPipeline, "右侧挂车开始位置：%d", m_rightFrames[size_t(qr)].position);

    if (m_config.measureStr != 0)
        m_cargoBoxWidth = clampedInt(int64_t(left.widest) + right.widest);
    else
        m_cargoBoxWidth = clampedInt(int64_t(left.mean2) - right.mean2);
    m_cargoBoxLength = std::max(leftLength, rightLength);
    qCDebug(lcPipeline, "左货箱长：%d右货箱长：%d左高%d右高%d宽度%d", leftLength, rightLength, m_leftBoardHeight,
            m_rightBoardHeight, m_cargoBoxWidth);
    return true;
}

void PassageAnalysis::analyseDumpFlatbed()
{
    if (m_leftFrames.size() < 200)
        return;
    const int n = int(m_leftFrames.size());
    const int32_t last = m_leftFrames.back().position;

    // Reference level: the rear deck's top between a sixth and a third of the travel from the rear.
    const float lo = float(last) + m_length / 6.0f;
    const float hi = float(last) + m_length / 3.0f;
    int64_t sum = 0, count = 0;
    int q = 0;
    for (int i = n - 1; i >= 1; --i) {
        const ScanFrame &f = m_leftFrames[size_t(i)];
        if (float(f.position) < lo)
            continue;
        if (float(f.position) > hi) {
            q = i;
            break;
        }
        sum += f.maxHeight;
        ++count;
    }
    if (count == 0)
        return;
    const float level = float(sum) / float(count) - kDumpMargin;

    for (FrameList *frames : {&m_leftFrames, &m_rightFrames}) {
        for (ScanFrame &f : *frames)
            f.highPointCount = 0;
    }

    // Without a qualifying frame the whole list counts as deck: start at the first frame.
    const int d = dumpDeckStart(m_leftFrames, q, level, "LTrailerNumbuer");
    const int32_t pd = m_leftFrames[size_t(d)].position;
    markTrailerFrames(m_leftFrames, d);
    int32_t leftTop = 0, leftWidest = 0;
    for (size_t i = size_t(d); i < m_leftFrames.size(); ++i) {
        const ScanFrame &f = m_leftFrames[i];
        leftTop = std::max(leftTop, f.maxHeight);
        if (hasOutline(f))
            leftWidest = std::max(leftWidest, clampedInt(outward(f, true)));
    }
    m_leftBoardHeight = leftTop;
    const int32_t leftLength = clampedInt(int64_t(pd) - last);

    // A right list without frames adds nothing; the left side alone gives the deck.
    int32_t rightWidest = 0;
    int32_t rightLength = leftLength;
    if (!m_rightFrames.empty()) {
        const int nr = int(m_rightFrames.size());
        const int32_t lastRight = m_rightFrames.back().position;
        const float hiRight = float(lastRight) + m_length / 3.0f;
        int qr = 0;
        for (int i = nr - 1; i >= 1; --i) {
            if (float(m_rightFrames[size_t(i)].position) > hiRight) {
                qr = i;
                break;
            }
        }
        const int dr = dumpDeckStart(m_rightFrames, qr, level, "RTrailerNumbuer");
        const int32_t pdr = m_rightFrames[size_t(dr)].position;
        int32_t rightTop = 0;
        for (ScanFrame &f : m_rightFrames) {
            f.valid = f.position <= pdr;
            if (!f.valid)
                continue;
            rightTop = std::max(rightTop, f.maxHeight);
            if (hasOutline(f))
                rightWidest = std::max(rightWidest, clampedInt(outward(f, false)));
        }
        m_rightBoardHeight = rightTop;
        rightLength = clampedInt(int64_t(pdr) - lastRight);
    }

    m_cargoBoxWidth = clampedInt(int64_t(leftWidest) + rightWidest);
    m_cargoBoxLength = std::min(leftLength, rightLength);
    qCDebug(lcPipeline, "左平板长：%d右平板长：%d左高%d右高%d宽度%d", leftLength, rightLength, m_leftBoardHeight,
            m_rightBoardHeight, m_cargoBoxWidth);
}

bool PassageAnalysis::analyseFlatbed(int window, int minDeckRun)
{
    if (tooFewFrames(m_leftFrames, m_rightFrames, window))
        return false;
    m_leftBoardHeight = 0;

    const DeckRun left = flatbedDeck(m_leftFrames, m_length, minDeckRun, true);
    if (left.found) {
        m_leftBoardHeight = left.top;
        qCDebug(lcPipeline, "平板挂车左侧开始位置：%d，左侧长：%d", m_leftFrames[size_t(left.start)].position,
                left.length);
    }
    const DeckRun right = flatbedDeck(m_rightFrames, m_length, minDeckRun, false);
    if (right.found) {
        // The right board keeps a larger value from an earlier step.
        m_rightBoardHeight = std::max(m_rightBoardHeight, right.top);
        qCDebug(lcPipeline, "平板挂车右侧开始位置：%d", m_rightFrames[size_t(right.start)].position);
    }

    m_cargoBoxWidth = clampedInt(int64_t(left.found ? left.widest : 0) + (right.found ? right.widest : 0));
    if (!left.found && !right.found)
        return false;
    if (left.found && right.found)
        m_cargoBoxLength = std::max(left.length, right.length);
    else
        m_cargoBoxLength = left.found ? left.length : right.length;
    qCDebug(lcPipeline, "左平板长：%d右平板长：%d左高%d右高%d宽度%d", left.length, right.length, m_leftBoardHeight,
            m_rightBoardHeight, m_cargoBoxWidth);
    return true;
}
