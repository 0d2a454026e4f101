#pragma once
// The lane's other devices as they see a vehicle: the front scanner (a ROD4 looking along
// the lane in a vertical plane, or an LMS511/RSL430 scanning a horizontal plane), the
// distance sensor, the light curtain, the axle treadle and the weighing platform.
//
// Lane coordinates here: a = distance along the lane from the front scanner (the vehicle
// drives towards a = 0, its front at a = position), x across as in Lane.h, z height.
// A vehicle point at s (from its front) lies at a = position + s.
#include "tools/lanemodel/Lane.h"
#include "tools/lanemodel/Passage.h"

#include <cstdint>
#include <vector>

namespace lanemodel {

struct SensorLayout
{
    // Front ROD4: on the lane's centre line at the lane's end, scan plane vertical and
    // along the lane; beam k as in beamAngleRad (beams past 264 look towards the vehicles).
    int frontHeight = 1500;
    int frontStart = 390;       // beams [frontStart, frontEnd) the station uses
    int frontEnd = 528;
    // What the station's geometric front background encloses (Calibration/FrontX, FrontY).
    int frontDetectAlong = 24000;
    int frontDetectDepth = 1250;
    // Planar front scanners (LMS511, RSL430): beside the lane at the lane's end, scanning
    // a horizontal plane; angle phi = 0 looks across the lane (towards +x), 90 deg along it.
    int planarX = -2200;
    int planarHeight = 600;
    int planarDetectAlong = 24000;  // Calibration/FrontX for these scanners
    int planarDetectAcross = 3500;  // Calibration/FrontY for these scanners
    // Distance sensor: on the centre line at the lane's end, beam along the lane.
    int odsHeight = 800;
    // Ranges past these give no echo (reported as 0).
    double frontMaxRange = 65000;
    double odsMaxRange = 60000;
    // Light curtain across the lane at the side scanners' plane: `curtainBeams` beams; the
    // lowest `curtainLowBeams` see any part of the vehicle, the others look into the
    // coupling gap that only a kingpin fills.
    int curtainBeams = 96;
    int curtainLowBeams = 20;
    // Axle treadle across the lane at the side scanners' plane; a tyre presses it while
    // its axle is within `treadleHalf` mm of it.
    double treadleHalf = 100;
    // Weighing platform: along the lane from the front scanner to the scan plane.
    double scaleFrom = 0;
    double scaleTo = 20000;
};

// Range (mm) of beam k of the front ROD4 with the vehicle's front at `position`; 0 when
// the beam ends nowhere within range. vehicle may be null (empty lane).
double frontRod4Range(const LaneGeometry &lane, const SensorLayout &layout, const Vehicle *vehicle,
                      int k, double position);

// Range of a planar front scanner's beam at angle phi (radians); 0 = no echo.
double planarRange(const SensorLayout &layout, const Vehicle *vehicle, double phi, double position);

// Distance sensor reading (mm); 0 = no target.
double odsRange(const SensorLayout &layout, const Vehicle *vehicle, double position);

// Light curtain state: one flag per beam, true = beam interrupted.
std::vector<bool> curtainState(const LaneGeometry &lane, const SensorLayout &layout,
                               const Vehicle *vehicle, double position);

// Treadle zone of every axle: 0 before it, 1 tyre on its near half, 2 on its far half,
// 3 past it. The axle meter reports the changes between zones.
std::vector<int> treadleZones(const LaneGeometry &lane, const SensorLayout &layout,
                              const Vehicle &vehicle, double position);

// Mass on the platform (kg): the curb mass shared equally by the axles, counting those
// that stand on it.
int platformLoad(const SensorLayout &layout, const Vehicle *vehicle, double position);

// Motion of a passage with stops: drive at `speed`, brake with `decel` to stand still
// after each `stopAfter` mm of travel (measured from the start), stand `standSeconds`,
// roll back `rollback` mm (0: none), then accelerate with `decel` again; the whole
// passage covers `travel` mm forward net.
struct StopSpec
{
    double after = 0;        // mm of net forward travel at which the vehicle stands
    double seconds = 1;
    double rollback = 0;
};
std::vector<MotionSegment> stopAndGo(double speed, double travel, const std::vector<StopSpec> &stops,
                                     double decel = 800);

// Net forward travel of a whole passage for the vehicle in the lane's default approach.
double passageTravel(const Vehicle &vehicle, const PassageOptions &options);

} // namespace lanemodel
