/*
 * Builds the marking outline for one passage: overLimitRule picks which declared values count,
 * toleratedLimit widens each by the judgement's tolerance, and OverLimitMarker turns them into a
 * length limit counted from the front frame, a height limit and a half width around the median
 * centre line, which over() tests each point against.
 */
#include "station/judgement/OverLimit.h"

#include "config/StationSettings.h"
#include "station/judgement/Judgement.h"

#include <algorithm>
#include <vector>

double toleratedLimit(double declared, CheckType check)
{
    // A value that is 0, negative or not a number gives 0, which leaves the item unmarked. At 1
    // %/50 mm, 4000 gives max(40, 50) → 4050 and 12000 gives max(120, 50) → 12120.
    if (!(declared > 0))
        return 0;
    // The judgement's own tolerance, so the marking and the verdict agree.
    const Tolerance t = Tolerance::forCheckType(int(check));
    return declared + std::max(declared * t.relativePercent / 100.0, t.absoluteMm);
}

namespace {

double declaredValue(const FormField &f)
{
    const double v = judgement::fieldValue(f);
    return v > 0 ? v : 0;
}

bool trailerCategory(int category)
{
    return category == 3 || category == 4 || category == 10 || category == 15;
}

} // namespace

OverLimitRule overLimitRule(const VehicleForm &form)
{
    OverLimitRule rule;
    // An all-zero rule: any() is false and nothing is marked.
    if (trailerCategory(form.category))
        return rule;
    // Any other check type index takes the in-use tolerance.
    rule.check = form.cb_CheckType.index == int(CheckType::NewVehicle) ? CheckType::NewVehicle
                                                                       : CheckType::InUse;
    rule.width = declaredValue(form.le_width);
    rule.height = declaredValue(form.le_height);
    const bool lightCurtainLength = StationSettings::intValue(keys::MeasureType) == 1;
    const bool relativeLength = StationSettings::intValue(keys::MeasureMethod) == 2 && form.category != 5;
    if (!lightCurtainLength && !relativeLength)
        rule.length = declaredValue(form.le_length);
    return rule;
}

namespace {

// The body's side on one scanner's side: its outermost point, as a median over the
// frames so that a stray point or a frame through a mirror does not move the line.
bool medianOutline(const FrameList &frames, bool left, float *out)
{
    std::vector<double> edges;
    edges.reserve(frames.size());
    for (const ScanFrame &f : frames) {
        if (f.mirror || f.points.empty())
            continue;
        double e = f.points.front().x;
        for (const ProfilePoint &p : f.points)
            e = left ? std::max(e, p.x) : std::min(e, p.x);
        edges.push_back(e);
    }
    if (edges.empty())
        return false;
    // For an even count this takes the upper middle; edges 900, 905, 1200 give 905, so one stray
    // frame does not move the side.
    auto mid = edges.begin() + std::ptrdiff_t(edges.size() / 2);
    std::nth_element(edges.begin(), mid, edges.end());
    *out = float(*mid);
    return true;
}

} // namespace

OverLimitMarker::OverLimitMarker(const FrameList &left, const FrameList &right, const OverLimitRule &rule)
{
    // Each end falls back to the other side, so a passage seen by only one scanner still gets a
    // middle and a front.
    const ScanFrame *first = !left.empty() ? &left.front() : !right.empty() ? &right.front() : nullptr;
    const ScanFrame *last = !right.empty() ? &right.back() : !left.empty() ? &left.back() : nullptr;
    if (!first)
        return;
    m_empty = false;
    const float pFirst = float(first->position);
    const float pLast = float(last->position);
    m_middle = pLast + (pFirst - pLast) / 2;

    m_front = pFirst;
    if (!left.empty())
        m_front = std::max(m_front, float(left.front().position));
    if (!right.empty())
        m_front = std::max(m_front, float(right.front().position));

    float leftEdge = 0, rightEdge = 0;
    const bool haveLeft = medianOutline(left, true, &leftEdge);
    const bool haveRight = medianOutline(right, false, &rightEdge);
    // With either side lacking usable frames the centre line stays at 0.
    m_centreX = haveLeft && haveRight ? (leftEdge + rightEdge) / 2 : 0;

    m_heightLimit = float(toleratedLimit(rule.height, rule.check));
    m_lengthLimit = float(toleratedLimit(rule.length, rule.check));
    // A width of 2500 in use gives 2600, so a point more than 1300 from centreX is over.
    m_halfWidthLimit = float(toleratedLimit(rule.width, rule.check)) / 2;
}
