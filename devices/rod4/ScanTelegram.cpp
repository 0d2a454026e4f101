/*
 * Decodes the fixed-width text of a ROD4 scan payload. It has a 15-character header (scan number
 * in columns 0 to 9, a three-character field from column 11) followed by one fixed-width record
 * per beam. decodeScanTelegram checks the length from requiredPayloadLength before parseField
 * reads any column.
 */
#include "devices/rod4/ScanTelegram.h"

#include <cstddef>

namespace Lidar {
namespace ROD4 {

namespace {
constexpr int kHeaderLength = 15;
constexpr int kPolarBeamLength = 6;
constexpr int kCartesianBeamLength = 14;
constexpr int kMaxBeams = 529;
} // namespace

int requiredPayloadLength(int beamCount, ScanMode mode)
{
    // E.g. 529 polar beams need 15 + 529 * 6 = 3189 characters, and 529 Cartesian beams need 15 +
    // 529 * 14 = 7421.
    return kHeaderLength
           + beamCount * (mode == ScanMode::Polar ? kPolarBeamLength : kCartesianBeamLength);
}

std::int32_t parseField(const char *text, int width)
{
    int i = 0;
    while (i < width && text[i] == ' ')
        ++i;
    bool negative = false;
    // Only one sign is taken: "  -42x" with width 6 gives -42, and an all-space field gives 0.
    if (i < width && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    // Ten characters hold at most ten digits; 64 bits cannot overflow, the cast wraps.
    std::int64_t value = 0;
    for (; i < width && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool decodeScanTelegram(const char *payload, int length, int beamCount, ScanMode mode,
                        ScanTelegram *out)
{
    if (!payload || !out || beamCount < 0 || beamCount > kMaxBeams
        || length < requiredPayloadLength(beamCount, mode))
        return false;
    out->scanNumber = parseField(payload, 10);
    out->profileCount = 1;
    ScanProfile &p = out->profile;
    p.field = static_cast<std::uint16_t>(parseField(payload + 11, 3));
    p.beamCount = static_cast<std::uint16_t>(beamCount);
    // assign zeroes every per-beam field, including those the detection fills later.
    p.beams.assign(static_cast<std::size_t>(beamCount), BeamSample{});
    const char *beam = payload + kHeaderLength;
    if (mode == ScanMode::Polar) {
        for (int i = 0; i < beamCount; ++i, beam += kPolarBeamLength) {
            const std::int32_t d = parseField(beam, 5);
            // A field reading 70000 is stored as 65535, and -5 is stored as 0.
            p.beams[i].distance = static_cast<std::uint16_t>(d < 0 ? 0 : d > 65535 ? 65535 : d);
        }
    } else {
        for (int i = 0; i < beamCount; ++i, beam += kCartesianBeamLength) {
            // x keeps its bit pattern: -120 is stored as 65416, and cartesianX() reads it back as
            // -120.
            p.beams[i].distance = static_cast<std::uint16_t>(parseField(beam, 6));
            p.beams[i].cartesianY = static_cast<std::int16_t>(parseField(beam + 7, 6));
        }
    }
    return true;
}

} // namespace ROD4
} // namespace Lidar
