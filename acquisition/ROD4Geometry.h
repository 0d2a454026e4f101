#pragma once
// Lane geometry of a ROD4 beam range (side scanners and a ROD4 front scanner).
#include <QtGlobal>

#include <vector>

namespace rod4geometry {

// Empty-lane distances of a range computed from the lane: the floor at depth y below
// the scanner up to the corner beam, the far boundary at lateral distance x from there.
// Beams whose table index start + i + rotate lies outside the tables get 0.
std::vector<qint32> laneBackground(int x, int y, int start, int count, int rotate);

// Whether every table index start + i + shift of a range of `count` beams exists.
bool rangeInTables(int start, int count, int shift);

// A background of the range starting at oldStart carried over to a new range, beam by
// beam number; beams the old range did not hold get 0, which never marks a vehicle beam.
std::vector<qint32> carryBackground(const std::vector<qint32> &old, int oldStart, int newStart,
                                    int newCount);

} // namespace rod4geometry
