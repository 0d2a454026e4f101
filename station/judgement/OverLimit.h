#pragma once
// The declared outline a vehicle's points are marked against: a point is over the limit
// when it lies beyond the declared value plus the more lenient of the judgement's relative
// and absolute tolerances. The 3D view colours its points by it and the point-cloud
// export writes the same colours, so what a person sees in either agrees.
#include "engine/ScanFrame.h"
#include "station/form/VehicleForm.h"

#include <cmath>
#include <cstdint>

struct OverLimitRule
{
    // Declared values in mm; 0 leaves the item unmarked.
    double length = 0;
    double width = 0;
    double height = 0;
    CheckType check = CheckType::InUse;

    bool any() const { return length > 0 || width > 0 || height > 0; }
};

// Declared value plus the larger of its tolerances (1 % or 50 mm for a new vehicle, 2 % or
// 100 mm in use); 0 for an undeclared value.
double toleratedLimit(double declared, CheckType check);

// The rule for the form's declared values. Only values the point cloud itself measures are
// marked: none for the trailer categories (3, 4, 10, 15, whose reported values are the
// trailer's), and no length when the length comes from the light curtain or the front
// scanner ("Calibration/MeasureType" 1, or "V1.0/MeasureMethod" 2 except for category 5).
OverLimitRule overLimitRule(const VehicleForm &form);

struct PointColour
{
    uint8_t r, g, b;
};
// The vehicle's points: (0, 0.2, 1) as the view has always drawn them; red beyond a limit.
constexpr PointColour kBodyColour{0, 51, 255};
constexpr PointColour kOverLimitColour{255, 0, 0};

// One passage's points laid out along the lane and judged against a rule. Along the lane a
// frame sits at its position; the vehicle's front is its front frame (the one farthest
// from the front scanner), and the length limit counts back from there. Widths are judged
// from the body's centre line, the median of each side's outermost points, so that a
// mirror or a stray point does not move it; frames marked as mirror frames are not judged
// for the width, as the width itself leaves them out.
class OverLimitMarker
{
public:
    OverLimitMarker(const FrameList &left, const FrameList &right, const OverLimitRule &rule);

    // No frame on either side.
    bool empty() const { return m_empty; }
    // Halfway between the positions of the first and the last frame (left first, then right).
    float middle() const { return m_middle; }
    // Position of the vehicle's front frame.
    float front() const { return m_front; }
    // The body's centre line across the lane (0 unless both sides have points).
    float centreX() const { return m_centreX; }

    // Whether the point (x across, height) of frame `f` lies beyond the rule's outline.
    bool over(const ScanFrame &f, float x, float height) const
    {
        const float along = m_front - float(f.position);
        return (m_lengthLimit > 0 && along > m_lengthLimit) || (m_heightLimit > 0 && height > m_heightLimit)
            || (m_halfWidthLimit > 0 && !f.mirror && std::fabs(x - m_centreX) > m_halfWidthLimit);
    }

private:
    bool m_empty = true;
    float m_middle = 0;
    float m_front = 0;
    float m_centreX = 0;
    float m_lengthLimit = 0;
    float m_heightLimit = 0;
    float m_halfWidthLimit = 0;
};
