#pragma once
// Saturating conversion of a computed distance or coordinate to an integer: the
// geometry divides by sines and cosines that can be (nearly) zero at the fan's ends.
#include <QtGlobal>

#include <cmath>
#include <limits>

inline qint32 clampToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(std::trunc(v));
}
