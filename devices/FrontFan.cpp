/*
 * Precomputes sine and cosine tables for evenly spaced beam angles and uses them to model and
 * search a front scanner's fan. background gives, for each beam, the distance it would read in an
 * empty lane bounded by the lines at x and y. nearestAlongLane compares measured distances with
 * that background and returns the smallest sine-projected distance among the beams that stand
 * clear of it.
 */
#include "devices/FrontFan.h"

#include <cmath>
#include <cstdlib>

FrontFan::FrontFan(int size, double stepDegrees, int decimals, double stepsPerRadian)
    : m_stepsPerRadian(stepsPerRadian)
{
    // Each table value is rounded to `decimals` places, so with decimals 3 a sine of 0.4999996 is
    // stored as 0.5.
    const double scale = std::pow(10.0, decimals);
    m_sin.resize(size_t(size));
    m_cos.resize(size_t(size));
    for (int j = 0; j < size; ++j) {
        const double a = j * stepDegrees * M_PI / 180.0;
        m_sin[size_t(j)] = std::round(std::sin(a) * scale) / scale;
        m_cos[size_t(j)] = std::round(std::cos(a) * scale) / scale;
    }
}

std::vector<qint32> FrontFan::background(int x, int y, int start, int count, int rotate,
                                         const QLoggingCategory &log) const
{
    std::vector<qint32> bg(size_t(qMax(count, 0)), 0);
    // atan2 equals atan(x / y) for the positive y of a real lane and stays defined at y = 0.
    const int corner = clampToInt(std::atan2(double(x), double(y)) * m_stepsPerRadian) - start;
    for (int j = 0; j < count; ++j) {
        const int k = rotate + start + j;
        if (validIndex(k))
            bg[size_t(j)] = j < corner ? clampToInt(y / cosAt(k)) : clampToInt(x / sinAt(k));
        qCDebug(log, "BackgroundDatas[%d]:%d", j, bg[size_t(j)]);
    }
    return bg;
}

bool FrontFan::nearestAlongLane(const quint16 *distances, int available,
                                const std::vector<qint32> &background, int start, int count,
                                int rotate, int minimum, int *position) const
{
    if (background.empty())
        return false;
    constexpr double arc = 0.006283185;
    // The search never reads beyond the values it was given or the background it has.
    const int end = qMin(count, qMin(available, int(background.size())));
    int nearest = 99999;
    int found = 0;
    for (int i = qMax(start, 0); i < end; ++i) {
        const int d = distances[i];
        // Only beams at least 51 nearer than the background are considered.
        if (background[size_t(i)] - d <= 50)
            continue;
        const double reach = d * arc;
        // A beam counts only if its neighbours differ from it by less than reach, so isolated
        // spikes are dropped.
        bool beam;
        if (i == 0)
            beam = end > 1 && reach > std::abs(d - int(distances[1]));
        else if (i == end - 1)
            beam = reach > std::abs(d - int(distances[i - 1]));
        else
            beam = reach > std::abs(d - int(distances[i + 1]))
                && reach > std::abs(d - int(distances[i - 1]));
        const int k = i + rotate + start;
        if (!beam || !validIndex(k))
            continue;
        ++found;
        nearest = qMin(nearest, clampToInt(std::fabs(sinAt(k) * d)));
    }
    // Too few qualifying beams return false and leave *position unchanged.
    if (found < minimum)
        return false;
    *position = nearest;
    return true;
}
