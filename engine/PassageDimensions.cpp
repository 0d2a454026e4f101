// Overall width, height and length from the prepared frame lists.
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"

#include <QUuid>
#include <cmath>

namespace {

bool counts(const ScanFrame &f)
{
    return !f.points.empty() && !f.mirror;
}

struct HighestPoint
{
    int height = 0;
    int frame = 0; // index over the left frames followed by the right frames
    int point = 0;
};

// Takes the frame's first point above the best so far. The frame's highest point comes
// first, in four running maxima; only a frame that beats the best is searched for the
// first point of that height.
void considerHighest(const ScanFrame &f, int index, HighestPoint &h)
{
    const std::vector<ProfilePoint> &points = f.points;
    const size_t n = points.size();
    double m[4] = {double(h.height), double(h.height), double(h.height), double(h.height)};
    size_t i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k)
            m[k] = std::max(m[k], points[i + size_t(k)].height);
    for (; i < n; ++i)
        m[0] = std::max(m[0], points[i].height);
    if (std::max(std::max(m[0], m[1]), std::max(m[2], m[3])) <= h.height)
        return;
    for (size_t p = 0; p < n; ++p) {
        if (points[p].height > h.height) {
            h.height = int(points[p].height);
            h.frame = index;
            h.point = int(p);
        }
    }
}

struct Travel
{
    double first = 0;
    double last = 30000; // an empty left list reports a length of -30000
    bool known = false;
};

Travel travelOf(const FrameList &left)
{
    Travel t;
    if (!left.empty()) {
        t.first = left.front().position;
        t.last = left.back().position;
        t.known = true;
    }
    return t;
}

// Position of the vehicle front nearest the front scanner as the right side saw it.
int nearestRightPosition(const FrameList &right)
{
    if (right.empty())
        return 30000;
    int nearest = 99999;
    for (const ScanFrame &f : right) {
        if (f.position != 0)
            nearest = std::min(nearest, int(f.position));
    }
    return nearest;
}

} // namespace

void PassageAnalysis::nameAndRenderSnapshots()
{
    m_imageName = QUuid::createUuid().toString(QUuid::WithBraces).toStdString();
    if (!m_config.snapshots)
        return;
    renderSnapshot(true);
    pause(50);
    renderSnapshot(false);
    pause(50);
}

void PassageAnalysis::computeDimensions()
{
    int maxHalf[2] = {0, 0};
    int mean2[2] = {0, 0};
    std::vector<int> halves;
    // The highest point over the left frames followed by the right ones, found in the same
    // walk as the half widths while each frame's points are at hand.
    HighestPoint high;
    int index = 0;
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const FrameList &list = left ? m_leftFrames : m_rightFrames;
        halves.clear();
        for (const ScanFrame &f : list) {
            if (counts(f))
                halves.push_back(halfWidth(f.points, left));
            considerHighest(f, index++, high);
        }
        double sum = 0;
        double count = 0.001; // an empty side gives 0
        for (int h : halves) {
            sum += h;
            count += 1;
            maxHalf[side] = std::max(maxHalf[side], h);
        }
        const int mean1 = int(sum / count);
        // The mean of the frames wider than the plain mean: robust against the thin ends.
        sum = 0;
        count = 0.001;
        for (int h : halves) {
            if (h > mean1) {
                sum += h;
                count += 1;
            }
        }
        mean2[side] = int(sum / count);
    }

    const Travel travel = travelOf(m_leftFrames);
    if (travel.known)
        m_travelLength = float(std::fabs(travel.first - travel.last));
    const int nearestRight = nearestRightPosition(m_rightFrames);

    if (m_config.measureStr == 0)
        m_width = float(mean2[0] + mean2[1]);
    else
        m_width = float(maxHalf[0] + maxHalf[1]);
    m_height = float(high.height);
    m_length = float(travel.first - travel.last);
    m_frontReferencedLength = int(double(m_config.front2Start) - nearestRight);

    qCDebug(lcPipeline, "目标尺寸:右长%.0f,宽%.0f,高%.0f,左长%f,%d,%d", double(m_length),
            double(m_width), double(m_height), double(m_travelLength), high.frame, high.point);

    nameAndRenderSnapshots();
}

void PassageAnalysis::computeTractorDimensions()
{
    // The tractor's cab is wider than what it tows: only the rear half counts for the width.
    int maxHalf[2] = {0, 0};
    int widest[2] = {0, 0};
    HighestPoint high;
    int index = 0;
    for (int side = 0; side < 2; ++side) {
        const bool left = side == 0;
        const FrameList &list = left ? m_leftFrames : m_rightFrames;
        if (list.empty())
            continue;
        const double first = list.front().position;
        const double last = list.back().position;
        const double top = std::max(first, last);
        const double d = std::trunc(std::fabs(top - last) / 2);
        const double threshold = std::trunc(top - d);
        for (size_t i = 0; i < list.size(); ++i) {
            const ScanFrame &f = list[i];
            considerHighest(f, index++, high);
            if (!counts(f) || f.position >= threshold)
                continue;
            const int h = halfWidth(f.points, left);
            if (h > maxHalf[side]) {
                maxHalf[side] = h;
                widest[side] = int(i) + (left ? 0 : int(m_leftFrames.size()));
            }
        }
    }

    const Travel travel = travelOf(m_leftFrames);
    if (travel.known)
        m_travelLength = float(std::fabs(travel.first - travel.last));
    const int nearestRight = nearestRightPosition(m_rightFrames);
    m_width = float(maxHalf[0] + maxHalf[1]);
    m_height = float(high.height);
    m_length = float(travel.first - travel.last);
    m_frontReferencedLength = int(double(m_config.front2Start) - nearestRight);

    qCDebug(lcPipeline, "目标尺寸:右长%.0f,宽%.0f,高%.0f,左长%f,%d,%d,%d,%d", double(m_length),
            double(m_width), double(m_height), double(m_travelLength), high.frame, high.point,
            widest[0], widest[1]);

    nameAndRenderSnapshots();
}
