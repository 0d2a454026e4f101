#pragma once
// The lane as the scanners see it: two side ROD4 scanners on a gantry looking down and
// across, their beam geometry, and ray casting against a vehicle's boxes.
#include "tools/lanemodel/Vehicle.h"

#include <cstdint>
#include <vector>

namespace lanemodel {

// ROD4 beam k points at -5.04 deg + 0.36 deg * k below the horizontal.
double beamAngleRad(int k);

struct LaneGeometry
{
    // Side scanners: the left one at x = -offsetLeft, the right one at x = -offsetRight.
    int offsetLeft = -1708;
    int offsetRight = 1708;
    int heightLeft = 5000;
    int heightRight = 5000;
    int start = 265;
    int end = 500;           // beams [start, end)
    // Distance of the side scanners' plane from the front scanner (mm).
    double sidePlane = 20000;
    // Gantry legs beyond the lane: what the near-horizontal beams hit when it is empty.
    double legX = 2600;
    double legHeight = 6000;
    double maxRange = 30000;
};

struct Hit
{
    double distance = 0;
    bool vehicle = false;    // the beam ended on the vehicle (not road or gantry)
};

// Range of beam k of one side scanner with the vehicle's front at `position` (distance
// from the front scanner); vehicle may be null for the empty lane. Exact, no noise.
Hit sideBeam(const LaneGeometry &lane, const Vehicle *vehicle, bool left, int k, double position);

// Entry distance of the ray (ox, oz) + t (dx, dz) into the rectangle [x0, x1] x [z0, z1],
// or +inf when it misses (0 when the origin lies inside).
double rayRect(double ox, double oz, double dx, double dz, double x0, double x1, double z0, double z1);

// Empty-lane distances of the range [start, end) of one side.
std::vector<int> sideBackground(const LaneGeometry &lane, bool left);

} // namespace lanemodel
