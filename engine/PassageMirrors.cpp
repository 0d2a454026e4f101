// Rear-view mirrors: frames that hold nothing but mirror points are removed, and frames
// near the front that are wider than the body are marked so the width ignores them.
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"

#include <cstdlib>

namespace {

constexpr int kLeftBodyTolerance = 6; // a left frame with more body points is body
// The leading-frame trim applies only to lists with more than this many frames.
constexpr size_t kTrimMinFrames = 100;
constexpr int kTrimJump = 500;
// Caps the margin that markMirrorFrames takes below its widest frame.
constexpr int kMirrorMarginMax = 2500;
// The number of frames marked on each side of the widest window.
constexpr int kWindowMargin = 3;

} // namespace

void PassageAnalysis::removeMirrorFrames()
{
    // MeasureStart 1 keeps every frame, including those a mirror alone produced.
    if (m_config.measureStart == 1)
        return;

    const int L = m_leftExtremeXAverage;
    const int R = m_rightExtremeXAverage;
    // The band's centre c is L − |L − R| / 2. For example, with L = 900 and R = −900, c = 0 and
    // the body band runs from −600 to 600.
    const int64_t c = int64_t(L) - std::llabs(int64_t(L) - R) / 2;
    const int64_t bandLow = c - m_mirrorHalfBand;
    const int64_t bandHigh = c + m_mirrorHalfBand;
    auto bodyPoints = [&](const ScanFrame &f) {
        int body = 0;
        for (const ProfilePoint &p : f.points) {
            // A point is a mirror point only when it lies outside the band laterally and above
            // m_mirrorHeight. Anything else, including points inside the band at any height,
            // counts as body.
            const bool mirror = (p.x < bandLow || p.x > bandHigh) && p.height > m_mirrorHeight;
            if (!mirror)
                ++body;
        }
        return body;
    };

    for (bool left : {true, false}) {
        FrameList &list = left ? m_leftFrames : m_rightFrames;
        if (list.empty())
            continue;
        // A long list that starts with frames from before the vehicle's front (its position
        // still rising) loses them.
        if (list.size() > kTrimMinFrames) {
            for (size_t i = 1; i < list.size(); ++i) {
                // Everything before the first frame more than 500 past frame 0 is erased. For
                // example, positions 3000, 3100, 3600 lose the first two. When no frame jumps that
                // far, nothing is trimmed.
                if (int64_t(list[i].position) > int64_t(list[0].position) + kTrimJump) {
                    list.erase(list.begin(), list.begin() + std::ptrdiff_t(i));
                    break;
                }
            }
        }
        // Left frames stay body with more than six body points; right ones with any.
        const int tolerance = left ? kLeftBodyTolerance : 0;
        // Falling positions strip mirror-only frames from the list's head, and rising ones strip
        // them from its tail. When no frame has enough body points, the whole list is emptied.
        const bool forward = list.back().position < list.front().position;
        if (forward) {
            size_t cut = 0;
            while (cut < list.size() && bodyPoints(list[cut]) <= tolerance)
                ++cut;
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(cut));
        } else {
            size_t keep = list.size();
            while (keep > 0 && bodyPoints(list[keep - 1]) <= tolerance)
                --keep;
            list.erase(list.begin() + std::ptrdiff_t(keep), list.end());
        }
    }
}

void PassageAnalysis::markMirrorFrames(bool left)
{
    FrameList &list = left ? m_leftFrames : m_rightFrames;
    if (list.empty())
        return;
    const int n = int(list.size());
    // first and last are taken after removeMirrorFrames trimmed the list, so span and direction
    // refer to the frames that remain.
    const int64_t first = list.front().position;
    const int64_t last = list.back().position;
    const int64_t span = std::llabs(first - last);
    const int64_t top = std::max(first, last);
    const bool forward = first > last;
    auto pos = [&](int i) { return int64_t(list[size_t(i)].position); };
    auto ex = [&](int i) { return list[size_t(i)].extremeX; };

    // Mirror zone: the frames before the vehicle has travelled a sixth of its span.
    const int64_t zoneLine = top - span / 6;
    // j0 is the first frame below zoneLine, searched from the head when forward and from the tail
    // otherwise, and stays 0 when none is below. For example, first 20000 and last 8000 give a
    // span of 12000 and a zoneLine of 18000.
    int j0 = 0;
    if (forward) {
        for (int j = 0; j < n; ++j) {
            if (pos(j) < zoneLine) {
                j0 = j;
                break;
            }
        }
    } else {
        for (int j = n - 1; j >= 1; --j) {
            if (pos(j) < zoneLine) {
                j0 = j;
                break;
            }
        }
    }

    // Widest frame of the mirror zone.
    int w = forward ? 0 : n - 1;
    if (j0 < n) {
        int best = 0;
        bool found = false;
        // Left frames are widest at the greatest extremeX and right frames at the least. Because
        // best starts at 0, only frames reaching outward past 0 qualify. With none, w is 0.
        auto consider = [&](int i) {
            if (left ? ex(i) > best : ex(i) < best) {
                best = ex(i);
                w = i;
                found = true;
            }
        };
        if (forward) {
            for (int i = 0; i < j0; ++i)
                consider(i);
        } else {
            for (int i = n - 1; i >= j0; --i)
                consider(i);
        }
        if (!found)
            w = 0;
    }

    // For example, a span of 12000 gives a margin of 1500, so T lies 1500 below the widest zone
    // frame's position.
    const int64_t margin = std::min<int64_t>(span / 8, kMirrorMarginMax);
    const int64_t T = pos(w) - margin;

    // Three frames past the threshold end the mirror zone. Frames outside the list do not
    // count as past it.
    auto threePast = [&](int from, int dir) {
        // True only when the next three frames in the walking direction all sit at or below T.
        for (int k = 1; k <= 3; ++k) {
            const int i = from + dir * k;
            if (i < 0 || i >= n || pos(i) > T)
                return false;
        }
        return true;
    };

    // extremeX is summed from the list's walking start until three following frames are past T. In
    // the forward walk the frames in the last four places add only while above T.
    int64_t sum = 0;
    int64_t k = 0;
    if (forward) {
        for (int l = 0; l < n; ++l) {
            if (pos(l) > T) {
                sum += ex(l);
                ++k;
            }
            if (l < n - 4) {
                if (threePast(l, +1))
                    break;
                sum += ex(l);
                ++k;
            }
        }
    } else {
        for (int l = n - 1; l >= 1; --l) {
            if (pos(l) > T) {
                sum += ex(l);
                ++k;
            }
            if (l < n - 4) {
                if (threePast(l, -1))
                    break;
                sum += ex(l);
                ++k;
            }
        }
    }
    // A is the absolute mean of what was summed, and 0 when nothing was, in which case any outward
    // frame in the walk is marked.
    const int64_t A = k > 0 ? std::llabs(sum / k) : 0;

    auto markIfWide = [&](int m) {
        ScanFrame &f = list[size_t(m)];
        // Left frames beyond A and right frames below −A are marked, and the width stages skip
        // marked frames.
        if (left ? f.extremeX > A : f.extremeX < -A)
            f.mirror = true;
    };
    // The marking walk stops by the same three-frames-past-T rule as the averaging walk.
    if (forward) {
        for (int m = 0; m < n; ++m) {
            if (pos(m) > T) {
                markIfWide(m);
            } else if (m < n - 4) {
                if (threePast(m, +1))
                    break;
                markIfWide(m);
            }
        }
    } else {
        for (int m = n - 1; m >= 1; --m) {
            if (pos(m) > T) {
                markIfWide(m);
            } else if (m > n - 4) {
                if (threePast(m, -1))
                    break;
                markIfWide(m);
            }
        }
    }
}

// Returns how far the profile reaches outward: the largest x on the left and the largest −x on the
// right, clamped at 0. For example, left x values 200, 950 and 700 give 950; right values −300 and
// −880 give 880; a right profile with only positive x gives 0.
int PassageAnalysis::halfWidth(const std::vector<ProfilePoint> &points, bool left)
{
    if (points.empty())
        return 0;
    // Four running extremes, so that no comparison waits for the one before.
    const size_t n = points.size();
    // Seeding all four extremes with the first point means a profile of one point returns that
    // point.
    double e[4] = {points.front().x, points.front().x, points.front().x, points.front().x};
    size_t i = 0;
    if (left) {
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                e[k] = std::max(e[k], points[i + size_t(k)].x);
        for (; i < n; ++i)
            e[0] = std::max(e[0], points[i].x);
    } else {
        for (; i + 4 <= n; i += 4)
            for (int k = 0; k < 4; ++k)
                e[k] = std::min(e[k], points[i + size_t(k)].x);
        for (; i < n; ++i)
            e[0] = std::min(e[0], points[i].x);
    }
    const double extreme = left ? std::max(std::max(e[0], e[1]), std::max(e[2], e[3]))
                                : std::min(std::min(e[0], e[1]), std::min(e[2], e[3]));
    if (left)
        return extreme > 0 ? int(extreme) : 0;
    return extreme < 0 ? int(-extreme) : 0;
}

void PassageAnalysis::markMirrorWindow()
{
    if (m_leftFrames.empty() && m_rightFrames.empty())
        return;
    for (bool left : {true, false}) {
        FrameList &list = left ? m_leftFrames : m_rightFrames;
        if (list.empty())
            continue;
        const int n = int(list.size());
        const int64_t first = list.front().position;
        const int64_t last = list.back().position;
        const int64_t span = std::llabs(first - last);
        const int64_t top = std::max(first, last);
        // For example, top 20000, span 8000 and a window of 320 put the stop line at 16320.
        // Windows start only from frames between top and that line.
        const int64_t stopLine = top + m_mirrorWindowLength - span / 2;
        const bool forward = last < first;
        auto pos = [&](int i) { return int64_t(list[size_t(i)].position); };

        int64_t best = 0;
        int b = 0;
        int c = 0;
        const int dir = forward ? 1 : -1;
        // The forward walk starts at the head. The backward walk starts at the tail and never
        // starts a window at index 0.
        for (int f = forward ? 0 : n - 1; forward ? f < n : f >= 1; f += dir) {
            if (pos(f) > top)
                continue;
            if (pos(f) < stopLine)
                break;
            // The window runs until the vehicle has moved on by the window length; one
            // that reaches the end of the list first is not a full window and ends the search.
            int64_t sum = 0;
            int taken = 0;
            bool complete = false;
            for (int i = f; i >= 0 && i < n; i += dir) {
                sum += halfWidth(list[size_t(i)].points, left);
                ++taken;
                // A window gathers frames from f onward until one has travelled at least the
                // window length, so a window's frame count varies with speed.
                if (pos(i) <= pos(f) - m_mirrorWindowLength) {
                    complete = true;
                    break;
                }
            }
            if (!complete)
                break;
            const int64_t average = sum / taken;
            // Only a strictly larger average replaces the best, so the earliest of equally wide
            // windows wins.
            if (average > best) {
                best = average;
                b = f;
                c = taken;
            }
        }
        // A real window has taken at least one frame, so b and c both 0 means no complete window
        // was found.
        if (b == 0 && c == 0)
            continue;
        auto markIfPoints = [&](int i) {
            if (!list[size_t(i)].points.empty())
                list[size_t(i)].mirror = true;
        };
        if (forward) {
            // For example, b = 40 and c = 12 mark frames 37 to 54, bounded by the list. Frames
            // without points are never marked.
            for (int i = std::max(0, b - kWindowMargin); i < std::min(n, b + c + kWindowMargin); ++i)
                markIfPoints(i);
        } else {
            // For example, b = 40 and c = 12 mark frames 43 down to 26, and index 0 is never
            // reached.
            for (int i = std::min(b + kWindowMargin, n - 1); i > std::max(0, b - c - kWindowMargin); --i)
                markIfPoints(i);
        }
    }
}
