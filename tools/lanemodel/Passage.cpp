/*
 * Simulates a passage through the side scanners. Motion turns PassageOptions into segments of
 * constant acceleration and answers the vehicle front position at any time. scanSide samples that
 * motion at the scan rate, casts every side beam with sideBeam, and adds optional noise and
 * dropouts from a seeded generator. writeSide keeps the scans that see the vehicle and emits them
 * after a header and the empty-lane background. writeSideRecords does this for the left side, then
 * the right.
 */
#include "tools/lanemodel/Passage.h"

#include "engine/RecordFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace lanemodel {

Motion::Motion(const LaneGeometry &lane, const Vehicle &vehicle, const PassageOptions &options)
{
    // The frontmost part (a mirror arm, say) starts `approach` before the scan plane.
    m_start = lane.sidePlane + options.approach - vehicle.frontS();
    if (!options.motion.empty()) {
        m_segments = options.motion;
    } else {
        // Example for the bus: 1500 + (12000 - (-450)) + 1500 = 15450 mm, which takes 15.45 s at
        // 1000 mm/s.
        const double travel = options.approach + (vehicle.rearS() - vehicle.frontS()) + options.exitMargin;
        // Speeds of 1 mm/s or less become 1, which keeps the division finite and the duration
        // positive.
        const double speed = options.speed > 1 ? options.speed : 1;
        m_segments.push_back(MotionSegment{travel / speed, speed, 0});
    }
    // Negative durations count as zero here, matching positionAt.
    for (const MotionSegment &s : m_segments)
        m_duration += std::max(0.0, s.duration);
}

double Motion::positionAt(double t) const
{
    double travelled = 0;
    for (const MotionSegment &s : m_segments) {
        const double d = std::max(0.0, s.duration);
        // t is clamped into this segment, so earlier segments contribute their full length and t <
        // 0 contributes nothing.
        const double dt = std::min(std::max(t, 0.0), d);
        travelled += s.speed * dt + 0.5 * s.accel * dt * dt;
        // t becomes the time left after this segment; the loop stops once that is used up.
        t -= d;
        if (t <= 0)
            break;
    }
    // Forward travel lowers the position, because the vehicle drives towards the front scanner; a
    // negative speed raises it again.
    return m_start - travelled;
}

std::vector<SideScan> scanSide(const LaneGeometry &lane, const Vehicle &vehicle,
                               const PassageOptions &options, bool left)
{
    const Motion motion(lane, vehicle, options);
    const double rate = options.scanRate > 0 ? options.scanRate : 25;
    const int scans = int(std::floor(motion.duration() * rate)) + 1;
    // The left side uses seed*2 + 1 and the right side seed*2, so the two sides get different but
    // reproducible streams.
    std::mt19937 rng(options.seed * 2 + (left ? 1 : 0));
    // The fallback sigma of 1 only keeps the distribution valid; it is never sampled when
    // noiseSigma is 0.
    std::normal_distribution<double> noise(0.0, options.noiseSigma > 0 ? options.noiseSigma : 1.0);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    std::vector<SideScan> out;
    out.reserve(size_t(scans));
    for (int i = 0; i < scans; ++i) {
        SideScan scan;
        const double t = i / rate;
        scan.time = options.startTime + t;
        scan.position = motion.positionAt(t);
        scan.ranges.reserve(size_t(std::max(0, lane.end - lane.start)));
        for (int k = lane.start; k < lane.end; ++k) {
            const Hit h = sideBeam(lane, &vehicle, left, k, scan.position);
            double d = h.distance;
            if (options.noiseSigma > 0)
                d += noise(rng);
            // Noise is drawn before the dropout test. Changing that order changes which numbers
            // each beam receives for a given seed.
            if (options.dropoutRate > 0 && uniform(rng) < options.dropoutRate)
                d = 0;
            // Negative noisy ranges become 0, and the cast to uint16_t truncates the fraction.
            scan.ranges.push_back(uint16_t(std::clamp(d, 0.0, 65535.0)));
            // vehicleBeams counts exact vehicle hits, so a dropout on a vehicle beam still counts.
            if (h.vehicle)
                ++scan.vehicleBeams;
        }
        out.push_back(std::move(scan));
    }
    return out;
}

namespace {

bool writeSide(const QString &path, const LaneGeometry &lane, const Vehicle &vehicle,
               const PassageOptions &options, bool left)
{
    records::RecordFile f;
    if (!f.create(path))
        return false;
    const records::SideHeader header{left, lane.start, lane.end, left ? lane.offsetLeft : lane.offsetRight,
                                     left ? lane.heightLeft : lane.heightRight, 0};
    QByteArray out = records::sideRecordStart(header, sideBackground(lane, left));
    for (const SideScan &scan : scanSide(lane, vehicle, options, left)) {
        // Scans with fewer than 5 beams on the vehicle are left out of the record entirely; the
        // background is still written.
        if (scan.vehicleBeams < 5)
            continue;
        records::beginSideFrame(out, left, scan.time, int32_t(std::lround(scan.position)));
        for (uint16_t r : scan.ranges)
            records::appendListValue(out, r);
        records::endLine(out);
    }
    return f.write(out);
}

} // namespace

bool writeSideRecords(const QString &base, const LaneGeometry &lane, const Vehicle &vehicle,
                      const PassageOptions &options)
{
    // The left side goes to "1.rec" and the right side to "0.rec". If the left write fails, the &&
    // skips the right file.
    return writeSide(base + QStringLiteral("1.rec"), lane, vehicle, options, true)
        && writeSide(base + QStringLiteral("0.rec"), lane, vehicle, options, false);
}

} // namespace lanemodel
