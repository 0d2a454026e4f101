#pragma once
// The steps that turn the beams of one recorded frame line into vehicle points, in the
// order the conversion runs them. The live detection of the side scanners follows the
// same rules.
#include "engine/BeamTables.h"
#include "engine/ScanFrame.h"
#include "engine/SideScannerConfig.h"

#include <cstdint>

namespace conversion {

inline constexpr int kBackgroundMargin = 100; // mm nearer than the background
inline constexpr int kGroupGap = 15;          // beams
inline constexpr int kMinGroup = 6;           // beams
inline constexpr int kLowestExamined = 16;    // beams 0..15 are not examined by the group walk
inline constexpr int kFollowers = 3;
inline constexpr int kSpreadFactor = 2;
inline constexpr int32_t kMaxDistance = 65535; // distances are unsigned 16-bit on the wire

// The beams of one frame line while they are converted, one array per value, so that
// every step is a plain loop over at most 529 beams. Lives on the stack of the caller:
// converting a frame allocates nothing but the frame's points.
struct BeamColumns
{
    int count = 0; // beams in use, at most beams::kBeamCount
    int32_t distance[beams::kBeamCount];
    int32_t x[beams::kBeamCount];
    int32_t height[beams::kBeamCount];
    uint8_t vehicle[beams::kBeamCount]; // 1 = vehicle beam after the candidate and group steps

    // The beams still flagged after the group walk, in range order: beam index, point,
    // spread, and whether the spread step keeps the beam (1) or clears its flag (0). Each
    // one's followers for the spread are the next three.
    int flagged = 0;
    int32_t flaggedIndex[beams::kBeamCount];
    int32_t flaggedX[beams::kBeamCount];
    int32_t flaggedHeight[beams::kBeamCount];
    int32_t flaggedSpread[beams::kBeamCount];
    uint8_t flaggedKeep[beams::kBeamCount];
};

// The whole conversion of the count distances in `beams` into the frame's points and
// summary: the steps below in order. Beams the background or the tables do not cover
// are dropped first (count shrinks). With fewer than two beams left, or a start outside
// the tables, the frame is left without points and the result is false.
bool convert(BeamColumns &beams, const SideScannerConfig &scanner, ScanFrame &frame);

// The steps below expect 2 <= count, start + count <= 529 and a background of at least
// count values; convert() makes sure of it.

// Lane coordinates of every beam (table index start + i, without rotate). Distances are
// first bounded to 0..65535 and every flag cleared.
void placeBeams(BeamColumns &beams, const SideScannerConfig &scanner);
// Vehicle flag for beams more than 100 mm nearer than the background whose point is
// continuous with its neighbours.
void markCandidates(BeamColumns &beams, const SideScannerConfig &scanner);
// Clears groups of fewer than six flagged beams that end at a gap of 15 beams or more,
// and gathers the beams that stay flagged (spreads 0, all kept).
void clearSmallGroups(BeamColumns &beams);
// Spread of each gathered beam: distance sum to its next three gathered beams, over 4.
void computeSpreads(BeamColumns &beams);
// Gathered beams whose spread is more than twice the mean spread are not kept; returns
// how many are.
int dropSpreadOutliers(BeamColumns &beams);
// Points, extreme x, maximum and mean height of the gathered beams that are kept.
void collectPoints(const BeamColumns &beams, bool left, ScanFrame &frame);

} // namespace conversion
