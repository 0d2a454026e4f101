#pragma once
// The steps that turn the beams of one recorded frame line into vehicle points, in the
// order the conversion runs them. The live detection of the side scanners follows the
// same rules.
#include "engine/ScanFrame.h"
#include "engine/SideScannerConfig.h"

#include <vector>

namespace conversion {

inline constexpr int kBackgroundMargin = 100; // mm nearer than the background
inline constexpr int kGroupGap = 15;          // beams
inline constexpr int kMinGroup = 6;           // beams
inline constexpr int kLowestExamined = 16;    // beams 0..15 are not examined by the group walk
inline constexpr int kFollowers = 3;
inline constexpr int kSpreadFactor = 2;

// The steps below expect beams.size() >= 2, start + beams.size() <= 529 and a background
// of at least beams.size() values; Dimensor::convertFrame makes sure of it.

// Lane coordinates of every beam (table index start + i, without rotate).
void placeBeams(std::vector<RecordedBeam> &beams, const SideScannerConfig &scanner);
// Vehicle flag for beams more than 100 mm nearer than the background whose point is
// continuous with its neighbours.
void markCandidates(std::vector<RecordedBeam> &beams, const SideScannerConfig &scanner);
// Clears groups of fewer than six flagged beams that end at a gap of 15 beams or more.
void clearSmallGroups(std::vector<RecordedBeam> &beams);
// Spread of each flagged beam: distance sum to its next three flagged beams, over 4.
void computeSpreads(std::vector<RecordedBeam> &beams);
// Clears flagged beams whose spread is more than twice the mean spread.
void dropSpreadOutliers(std::vector<RecordedBeam> &beams);
// Both of the above in one pass over the flagged beams; returns how many stay flagged.
int filterSpreads(std::vector<RecordedBeam> &beams);
// Points, extreme x, maximum and mean height of the flagged beams.
void collectPoints(const std::vector<RecordedBeam> &beams, bool left, ScanFrame &frame);

} // namespace conversion
