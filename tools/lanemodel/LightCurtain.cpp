/*
 * Builds the light-curtain readings for a passage and writes them to "Pin.rec". curtainBeamsAt
 * turns one vehicle position into a '1'/'0' beam string: kingpin beams are centred in the band,
 * and body beams sit at both ends. curtainReadings samples the Motion of the passage at the
 * curtain rate, calls curtainBeamsAt for each sample and may invert beams from a seeded generator.
 * writeLightCurtainRecord formats those readings line by line.
 */
#include "tools/lanemodel/LightCurtain.h"

#include "engine/RecordFormat.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lanemodel {

QByteArray curtainBeamsAt(const LightCurtainGeometry &curtain, const Vehicle &vehicle, double position)
{
    // Each beam byte holds 8 beams, so the default 12 bytes gives 96 beams. A negative byte count
    // gives an empty string.
    const int beams = 8 * std::max(0, curtain.beamBytes);
    const int body = std::clamp(curtain.bodyBeams, 0, beams);
    const int pin = std::clamp(curtain.kingpinBeams, 0, beams);
    const double s = curtain.plane - position; // the vehicle's part in the curtain
    const double pinHalf = vehicle.kingpinLength / 2;
    QByteArray out(beams, '1');
    // The kingpin test runs first, so the kingpin window overrides the body pattern. A negative
    // kingpinS means there is no kingpin. Example: kingpinS 5200 and length 500 cover s in [4950,
    // 5450].
    if (vehicle.kingpinS >= 0 && s >= vehicle.kingpinS - pinHalf && s <= vehicle.kingpinS + pinHalf) {
        // The interrupted block is centred in the band: with 96 beams and 92 kingpin beams it
        // covers indices 2 to 93.
        for (int b = (beams - pin) / 2, e = b + pin; b < e; ++b)
            out[b] = '0';
    } else if (s >= std::max(0.0, vehicle.frontS()) && s <= vehicle.rearS()) {
        // The body covers half its beams at the bottom of the band and half at the top.
        for (int b = 0; b < body / 2; ++b)
            out[b] = '0';
        // An odd count puts the extra beam at the top: body = 7 gives 3 beams at the bottom and 4
        // at the top.
        for (int b = beams - (body - body / 2); b < beams; ++b)
            out[b] = '0';
    }
    return out;
}

std::vector<CurtainReading> curtainReadings(const LightCurtainGeometry &curtain, const LaneGeometry &lane,
                                            const Vehicle &vehicle, const PassageOptions &options)
{
    const Motion motion(lane, vehicle, options);
    // A zero or negative rate falls back to 25 readings per second.
    const double rate = curtain.rate > 0 ? curtain.rate : 25;
    // Both t = 0 and the last sample within the duration are included. For example, 2.03 s at 25/s
    // gives floor(50.75) + 1 = 51 readings.
    const int count = int(std::floor(motion.duration() * rate)) + 1;
    // The fixed seed makes every run with the same settings produce the same flips.
    std::mt19937 rng(curtain.seed);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    std::vector<CurtainReading> out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const double t = i / rate;
        CurtainReading r;
        r.time = options.startTime + t;
        const double position = motion.positionAt(t);
        // The record stores the rounded position, while the beams are computed from the exact one.
        r.position = int(std::lround(position));
        r.beams = curtainBeamsAt(curtain, vehicle, position);
        // Random numbers are drawn only when flipRate > 0, one per beam in string order.
        if (curtain.flipRate > 0) {
            for (char &c : r.beams) {
                if (uniform(rng) < curtain.flipRate)
                    c = c == '0' ? '1' : '0';
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

bool writeLightCurtainRecord(const QString &base, const LightCurtainGeometry &curtain, const LaneGeometry &lane,
                             const Vehicle &vehicle, const PassageOptions &options)
{
    records::RecordFile f;
    if (!f.create(base + QStringLiteral("Pin.rec")))
        return false;
    QByteArray out;
    for (const CurtainReading &r : curtainReadings(curtain, lane, vehicle, options))
        out += records::curtainLine(r.time, r.position, r.beams);
    // The result depends only on the final write; if the file cannot be created, nothing is
    // written.
    return f.write(out);
}

int kingpinCrossingPosition(const LightCurtainGeometry &curtain, const Vehicle &vehicle)
{
    if (vehicle.kingpinS < 0)
        return 0;
    // The kingpin centre is in the curtain when plane - position = kingpinS, that is at position =
    // plane - kingpinS. For example, 20000 - 5200 = 14800.
    return int(std::lround(curtain.plane - vehicle.kingpinS));
}

} // namespace lanemodel
