/*
 * Casts the side scanners' beams across the lane in the x–z plane. beamAngleRad turns a beam index
 * into an angle. sideBeam starts each beam at its scanner and keeps the nearest of the range
 * limit, the road, the gantry leg on the far side and any vehicle box that reaches into the side
 * plane. rayRect supplies the entry distance into each box. sideBackground runs sideBeam with no
 * vehicle over the lane's beam range to give the empty-lane distances.
 */
#include "tools/lanemodel/Lane.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lanemodel {
namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

// Entry distance of the ray (ox, oz) + t (dx, dz) into the rectangle, or +inf.
double rayRect(double ox, double oz, double dx, double dz, double x0, double x1, double z0, double z1)
{
    // tmin starts at 0, so a rectangle that lies wholly behind the origin is a miss, and an origin
    // inside the rectangle gives 0.
    double tmin = 0, tmax = std::numeric_limits<double>::infinity();
    const double o[2] = {ox, oz}, d[2] = {dx, dz}, lo[2] = {x0, z0}, hi[2] = {x1, z1};
    for (int a = 0; a < 2; ++a) {
        // A ray parallel to this axis keeps the coordinate o[a], so it can only hit when o[a]
        // already lies inside this slab.
        if (std::fabs(d[a]) < 1e-12) {
            if (o[a] < lo[a] || o[a] > hi[a])
                return std::numeric_limits<double>::infinity();
            continue;
        }
        // Entry and exit parameters for this slab; the swap orders them when the direction is
        // negative.
        double t1 = (lo[a] - o[a]) / d[a], t2 = (hi[a] - o[a]) / d[a];
        if (t1 > t2)
            std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        // The slab intervals no longer overlap, so the ray passes beside the rectangle.
        if (tmin > tmax)
            return std::numeric_limits<double>::infinity();
    }
    // Example: origin (0, 5), direction (1, -1), rectangle x [2, 4], z [0, 2]. The x slab gives
    // [2, 4], the z slab gives (0-5)/-1 = 5 and (2-5)/-1 = 3, swapped to [3, 5]. The overlap is
    // [3, 4], so 3 is returned.
    return tmin;
}

double beamAngleRad(int k)
{
    // k = 14 gives 0 deg and each step adds 0.36 deg, so k = 264 gives 90 deg and k = 265 gives
    // 90.36 deg.
    return (-5.04 + 0.36 * k) * kPi / 180.0;
}

Hit sideBeam(const LaneGeometry &lane, const Vehicle *vehicle, bool left, int k, double position)
{
    const double theta = beamAngleRad(k);
    const double sx = left ? -lane.offsetLeft : -lane.offsetRight;
    const double sz = left ? lane.heightLeft : lane.heightRight;
    // Left: x = d cos(theta) - offset; right: x = -d cos(theta) - offset.
    const double dx = (left ? 1.0 : -1.0) * std::cos(theta);
    // Positive angles point down, since dz = -sin(theta). Past 90 deg, cos turns negative and the
    // beam's x direction reverses.
    const double dz = -std::sin(theta);

    Hit hit;
    double best = lane.maxRange;
    // The beam meets the road (z = 0) after sz / -dz. For example, at 90 deg with sz = 5000 that
    // is 5000.
    if (dz < 0)
        best = std::min(best, sz / -dz); // the road
    // The gantry leg on the far side of the lane.
    const double legX = left ? -lane.legX : lane.legX;
    // The leg is modelled as a vertical segment at x = legX, from 0 up to legHeight. It only
    // counts when it lies ahead of the scanner.
    if (std::fabs(dx) > 1e-12) {
        const double t = (legX - sx) / dx;
        if (t > 0 && sz + t * dz <= lane.legHeight && sz + t * dz >= 0)
            best = std::min(best, t);
    }
    if (vehicle) {
        // s is the vehicle coordinate that lies in the side plane; boxes whose [s0, s1] does not
        // contain it are not in this scan.
        const double s = lane.sidePlane - position;
        for (const Box &b : vehicle->boxes) {
            if (s < b.s0 || s > b.s1)
                continue;
            const double t = rayRect(sx, sz, dx, dz, b.x0, b.x1, b.z0, b.z1);
            // vehicle is set only when a box beats the road, the leg and every earlier box, so the
            // flag describes the final nearest hit.
            if (t < best) {
                best = t;
                hit.vehicle = true;
            }
        }
    }
    hit.distance = best;
    return hit;
}

std::vector<int> sideBackground(const LaneGeometry &lane, bool left)
{
    std::vector<int> out;
    // The clamp keeps reserve from receiving a negative count when end < start; the loop then adds
    // nothing.
    out.reserve(size_t(std::max(0, lane.end - lane.start)));
    for (int k = lane.start; k < lane.end; ++k)
        out.push_back(int(sideBeam(lane, nullptr, left, k, 0).distance));
    return out;
}

} // namespace lanemodel
