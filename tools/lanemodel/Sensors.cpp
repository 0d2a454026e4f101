/*
 * Models what the lane's other devices report for a vehicle at a given front position, working in
 * lane coordinates a (along), x (across) and z (height). The ROD4, planar and distance-sensor
 * functions each intersect a beam with the vehicle's boxes through rayRect or a simple extent
 * test, and report 0 beyond their range. curtainState and treadleZones compare the vehicle's boxes
 * and axles with the side plane. platformLoad shares the curb mass among the axles on the scale.
 * stopAndGo builds MotionSegment lists for passages with stops, and passageTravel gives the net
 * travel such a list should cover.
 */
#include "tools/lanemodel/Sensors.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lanemodel {

double frontRod4Range(const LaneGeometry &lane, const SensorLayout &layout, const Vehicle *vehicle,
                      int k, double position)
{
    (void)lane; // the front scanner stands at a = 0 whatever the side geometry
    const double theta = beamAngleRad(k);
    // Past beam 264 the beam turns towards the arriving vehicles (a grows).
    const double da = -std::cos(theta);
    const double dz = -std::sin(theta);
    const double oz = layout.frontHeight;
    double best = std::numeric_limits<double>::infinity();
    // With dz < 0, the road is met at oz / -dz; a level or rising beam keeps infinity unless it
    // hits a box.
    if (dz < 0)
        best = oz / -dz;
    if (vehicle) {
        for (const Box &b : vehicle->boxes) {
            // Only boxes that straddle x = 0 are cut by the vertical scan plane on the centre
            // line.
            if (b.x0 > 0 || b.x1 < 0)
                continue; // not in the scan plane on the centre line
            // In this plane, a box spans a from position + s0 to position + s1 and z from z0 to
            // z1.
            best = std::min(best, rayRect(0, oz, da, dz, position + b.s0, position + b.s1, b.z0, b.z1));
        }
    }
    // Infinity and anything past frontMaxRange both report 0, meaning no echo.
    return best <= layout.frontMaxRange ? best : 0;
}

double planarRange(const SensorLayout &layout, const Vehicle *vehicle, double phi, double position)
{
    // There is no road or background in this plane, so the empty lane gives no echo.
    if (!vehicle)
        return 0;
    const double h = layout.planarHeight;
    double best = std::numeric_limits<double>::infinity();
    for (const Box &b : vehicle->boxes) {
        // Only boxes that reach the horizontal scan height take part.
        if (b.z0 > h || b.z1 < h)
            continue;
        // The ray starts at (a = 0, x = planarX) with direction (sin phi, cos phi): phi = 0 runs
        // along +x and 90 deg runs along +a.
        best = std::min(best, rayRect(0, layout.planarX, std::sin(phi), std::cos(phi),
                                      position + b.s0, position + b.s1, b.x0, b.x1));
    }
    return best <= layout.frontMaxRange ? best : 0;
}

double odsRange(const SensorLayout &layout, const Vehicle *vehicle, double position)
{
    if (!vehicle)
        return 0;
    double best = std::numeric_limits<double>::infinity();
    for (const Box &b : vehicle->boxes) {
        if (b.x0 > 0 || b.x1 < 0 || b.z0 > layout.odsHeight || b.z1 < layout.odsHeight)
            continue;
        // Boxes that lie wholly behind the sensor (a < 0) are ignored.
        if (position + b.s1 < 0)
            continue;
        // The reading is the box's near end, clamped to 0 when the box straddles the sensor.
        best = std::min(best, std::max(0.0, position + b.s0));
    }
    return best <= layout.odsMaxRange ? best : 0;
}

std::vector<bool> curtainState(const LaneGeometry &lane, const SensorLayout &layout,
                               const Vehicle *vehicle, double position)
{
    // The vector is sized from curtainBeams, with a negative count giving an empty vector; the
    // empty lane leaves every beam clear.
    std::vector<bool> blocked(size_t(std::max(0, layout.curtainBeams)), false);
    if (!vehicle)
        return blocked;
    const double s = lane.sidePlane - position; // vehicle coordinate at the curtain
    bool body = false, pin = false;
    for (const Box &b : vehicle->boxes) {
        // Mirrors never block the curtain; any other box containing s sets body.
        if (s < b.s0 || s > b.s1 || b.kind == PartKind::Mirror)
            continue;
        body = true;
        if (b.kind == PartKind::Kingpin)
            pin = true;
    }
    // The kingpin window blocks the beams even when no Kingpin box covers s.
    if (vehicle->kingpinS >= 0 && std::fabs(s - vehicle->kingpinS) <= vehicle->kingpinLength / 2)
        pin = true;
    const int low = std::min(layout.curtainLowBeams, layout.curtainBeams);
    for (int i = 0; i < layout.curtainBeams; ++i)
        blocked[size_t(i)] = pin || (body && i < low);
    return blocked;
}

std::vector<int> treadleZones(const LaneGeometry &lane, const SensorLayout &layout,
                              const Vehicle &vehicle, double position)
{
    std::vector<int> zones;
    zones.reserve(vehicle.axles.size());
    for (const Axle &a : vehicle.axles) {
        // d is how far the axle still has to go to reach the treadle. With treadleHalf 100: d =
        // 150 gives 0, 50 gives 1, -50 gives 2 and -150 gives 3. Exactly 100 gives 1, 0 gives 2
        // and -100 gives 3.
        const double d = position + a.s - lane.sidePlane;
        zones.push_back(d > layout.treadleHalf ? 0 : d > 0 ? 1 : d > -layout.treadleHalf ? 2 : 3);
    }
    return zones;
}

int platformLoad(const SensorLayout &layout, const Vehicle *vehicle, double position)
{
    if (!vehicle || vehicle->axles.empty())
        return 0;
    int on = 0;
    for (const Axle &a : vehicle->axles) {
        const double at = position + a.s;
        if (at >= layout.scaleFrom && at <= layout.scaleTo)
            ++on;
    }
    // Example: curb mass 15000 with 3 of 5 axles on the scale gives 15000 * 3 / 5 = 9000 kg.
    return int(std::lround(double(vehicle->truth.curbMass) * on / double(vehicle->axles.size())));
}

std::vector<MotionSegment> stopAndGo(double speed, double travel, const std::vector<StopSpec> &stops,
                                     double decel)
{
    const double v = std::max(1.0, speed);
    const double a = std::max(1.0, decel);
    // Example: v = 1000 mm/s and a = 800 mm/s^2 give brakeTime 1.25 s and brakeDist 625 mm. Both
    // inputs are clamped to at least 1.
    const double brakeTime = v / a, brakeDist = v * v / (2 * a);
    // Rolling back is gentler: the driver lets the vehicle drift with 300 mm/s^2 at most.
    const double rollAccel = 300;

    std::vector<StopSpec> sorted = stops;
    // Stops are handled in order of distance, whatever order the caller passes.
    std::sort(sorted.begin(), sorted.end(), [](const StopSpec &x, const StopSpec &y) { return x.after < y.after; });

    std::vector<MotionSegment> out;
    double cursor = 0; // net forward travel so far, moving at v
    for (const StopSpec &st : sorted) {
        // A stop that falls inside the previous stop's re-acceleration, or beyond travel, is
        // dropped.
        if (st.after < cursor + brakeDist || st.after > travel)
            continue; // no room to brake for it
        const double cruise = st.after - brakeDist - cursor;
        if (cruise > 0)
            out.push_back(MotionSegment{cruise / v, v, 0});
        // Braking from v at -a for v/a seconds ends at rest exactly at st.after.
        out.push_back(MotionSegment{brakeTime, v, -a});
        out.push_back(MotionSegment{std::max(0.0, st.seconds), 0, 0});
        double at = st.after;
        if (st.rollback > 0) {
            // Each half covers rollAccel * half^2 / 2, so the two halves add up to the rollback.
            // For example, 300 mm gives half = 1 s, 150 mm each.
            const double half = std::sqrt(st.rollback / rollAccel); // accelerate back, then brake
            out.push_back(MotionSegment{half, 0, -rollAccel});
            out.push_back(MotionSegment{half, -rollAccel * half, rollAccel});
            at -= st.rollback;
        }
        // Starting from rest, accelerating at a for brakeTime reaches v again after brakeDist,
        // which the cursor update below accounts for.
        out.push_back(MotionSegment{brakeTime, 0, a});
        cursor = at + brakeDist;
    }
    // The remaining distance is driven at cruise speed. If the stops already reach travel, no
    // segment is added.
    if (travel > cursor)
        out.push_back(MotionSegment{(travel - cursor) / v, v, 0});
    return out;
}

double passageTravel(const Vehicle &vehicle, const PassageOptions &options)
{
    // Same sum as Motion's default single segment, so stopAndGo(speed, passageTravel(...), ...)
    // covers the same distance.
    return options.approach + (vehicle.rearS() - vehicle.frontS()) + options.exitMargin;
}

} // namespace lanemodel
