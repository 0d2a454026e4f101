#pragma once
// Beam geometry of the ROD4: beam k points at -5.04 deg + 0.36 deg * k below the
// horizontal. Five-decimal sine and cosine tables, shared by the record conversion, the
// live detection and the views.
namespace beams {

inline constexpr int kBeamCount = 529;
inline constexpr double kAngularStep = 0.00628; // rad, continuity test of the end beams

extern const double kSin[kBeamCount];
extern const double kCos[kBeamCount];

// True when the range [start, end) lies in the tables and holds at least two beams.
inline bool validRange(int start, int end)
{
    return start >= 0 && end <= kBeamCount && end - start >= 2;
}

} // namespace beams
