#pragma once
// Small arithmetic shared by the board, trailer and kingpin analyses. Internal to the engine.
#include "engine/ScanFrame.h"

#include <cstdint>
#include <limits>

namespace analysis {

// A quotient as IEEE float division gives it, also for a zero divisor (positive or negative
// infinity, or not-a-number for 0/0), without dividing by zero.
inline float floatQuotient(float numerator, float denominator)
{
    if (denominator != 0.0f)
        return numerator / denominator;
    if (numerator > 0.0f)
        return std::numeric_limits<float>::infinity();
    if (numerator < 0.0f)
        return -std::numeric_limits<float>::infinity();
    return std::numeric_limits<float>::quiet_NaN();
}

// Integer mean with integer division; 0 for an empty set.
inline int32_t integerMean(int64_t sum, int64_t count)
{
    return count > 0 ? int32_t(sum / count) : 0;
}

// A difference of two recorded values as an int; recorded values are int32, so their
// difference is taken wide and clamped instead of overflowing.
inline int32_t clampedInt(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(value);
}

// The extreme x of a frame is a starting value (-9999 or 9999) when the frame has no point;
// only frames with points describe the vehicle's outline.
inline bool hasOutline(const ScanFrame &frame)
{
    return !frame.points.empty();
}

} // namespace analysis
