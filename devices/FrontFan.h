#pragma once
// The beam fan of a front scanner that looks along the lane from the lane's end (RSL430,
// LMS511): beam j lies at an angle from the direction straight across the lane, so
// d·sin φ is the distance along the lane and d·cos φ the distance across it. Both the
// geometric background and the nearest-vehicle search are the same for both devices;
// only the angular step differs.
#include "devices/Saturate.h"

#include <QLoggingCategory>
#include <QtGlobal>

#include <vector>

class FrontFan
{
public:
    // size beams at stepDegrees each; tables rounded to `decimals` places.
    FrontFan(int size, double stepDegrees, int decimals, double stepsPerRadian);

    int size() const { return int(m_sin.size()); }
    double sinAt(int j) const { return m_sin[size_t(j)]; }
    double cosAt(int j) const { return m_cos[size_t(j)]; }
    bool validIndex(int j) const { return j >= 0 && j < size(); }

    // Boundary of the empty lane: the lane edge at distance y across the lane up to the
    // corner beam, the far end at distance x along it from there. Beams whose table index
    // falls outside the fan get 0 (never a vehicle beam). Each value is logged as
    // "BackgroundDatas[j]:value".
    std::vector<qint32> background(int x, int y, int start, int count, int rotate,
                                   const QLoggingCategory &log) const;

    // Nearest vehicle point along the lane: beams closer than their background by more
    // than 50 mm whose neighbours agree within the beam's own arc length. Reads only the
    // first `available` distances and the background's values. True when at least
    // `minimum` beams were found; `position` is then the nearest distance along the lane.
    bool nearestAlongLane(const quint16 *distances, int available,
                          const std::vector<qint32> &background, int start, int count,
                          int rotate, int minimum, int *position) const;

private:
    std::vector<double> m_sin;
    std::vector<double> m_cos;
    double m_stepsPerRadian;
};
