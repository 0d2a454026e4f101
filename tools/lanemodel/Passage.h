#pragma once
// A vehicle driving through the lane: kinematics, the scans each side scanner makes, and
// the record files the station would write for them.
#include "tools/lanemodel/Lane.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace lanemodel {

// Piecewise motion: each segment runs `duration` seconds starting at `speed` mm/s with
// `accel` mm/s^2. Speeds are along the driving direction (towards the front scanner); a
// negative speed rolls back.
struct MotionSegment
{
    double duration = 0;
    double speed = 0;
    double accel = 0;
};

struct PassageOptions
{
    double speed = 1000;         // mm/s, used when `motion` is empty
    std::vector<MotionSegment> motion;
    double scanRate = 25;        // scans per second
    double approach = 1500;      // mm of travel before the vehicle reaches the scan plane
    double exitMargin = 1500;    // mm of travel after it has left it
    double startTime = 10.0;     // station clock seconds of the first scan
    double noiseSigma = 0;       // range noise, mm
    double dropoutRate = 0;      // share of beams that return 0 (no echo)
    unsigned seed = 1;
};

struct SideScan
{
    double time = 0;
    double position = 0;         // vehicle front distance from the front scanner
    std::vector<uint16_t> ranges; // beams [start, end)
    int vehicleBeams = 0;        // beams that ended on the vehicle
};

// Vehicle front position over time for the options (the passage starts at
// lane.sidePlane + approach + how far the vehicle reaches ahead of its front).
class Motion
{
public:
    Motion(const LaneGeometry &lane, const Vehicle &vehicle, const PassageOptions &options);
    double positionAt(double t) const;
    double duration() const { return m_duration; }

private:
    std::vector<MotionSegment> m_segments;
    double m_start = 0;
    double m_duration = 0;
};

// Every scan of one side from start to end of the passage.
std::vector<SideScan> scanSide(const LaneGeometry &lane, const Vehicle &vehicle,
                               const PassageOptions &options, bool left);

// Writes base + "1.rec" and base + "0.rec" in the stored side-record format: header,
// background, and one frame line per scan in which the scanner sees the vehicle (at least
// five beams on it). Returns false when a file cannot be written.
bool writeSideRecords(const QString &base, const LaneGeometry &lane, const Vehicle &vehicle,
                      const PassageOptions &options);

} // namespace lanemodel
