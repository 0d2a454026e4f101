#pragma once
// One decoded ROD4 scan and its beams.
#include <cstdint>
#include <vector>

namespace Lidar {
namespace ROD4 {

struct BeamSample
{
    // Polar: distance in mm, 0 to 65535 (a field beyond that reads 65535, out of reach, not
    // wrapped to a near echo). Cartesian: x in mm as sent (read it with cartesianX()).
    std::uint16_t distance = 0;
    std::int16_t cartesianY = 0;
    std::uint8_t object = 0; // set by the vehicle detection
    // Point in the lane frame (mm), filled by the detection; as wide as the recorded
    // conversion's, so a lane longer or higher than 32.7 m does not wrap.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t spread = 0; // neighbour spread, filled by the detection

    std::int16_t cartesianX() const { return static_cast<std::int16_t>(distance); }
};

struct ScanProfile
{
    std::uint16_t field = 0;     // three-character header field, kept as sent
    std::uint16_t beamCount = 0; // beams of the configured measuring range
    std::vector<BeamSample> beams;
};

struct ScanTelegram
{
    std::int32_t scanNumber = 0;
    std::uint16_t profileCount = 1;
    ScanProfile profile;
};

enum class ScanMode { Polar, Cartesian };

// Payload characters a data telegram of `beamCount` beams needs.
int requiredPayloadLength(int beamCount, ScanMode mode);

// Decodes a data telegram payload (without STX/ETX). A payload shorter than the layout of
// `beamCount` beams, or a beam count outside 0..529, is left undecoded: false, and `out`
// is untouched. Fields that are not numbers decode as 0.
bool decodeScanTelegram(const char *payload, int length, int beamCount, ScanMode mode,
                        ScanTelegram *out);

// A field as a decimal integer after cutting it to `width` characters: leading spaces and a
// sign are accepted, the digits end at the first other character.
std::int32_t parseField(const char *text, int width);

} // namespace ROD4
} // namespace Lidar
