#pragma once
// What a side record header and background configure on a side scanner. The engine owns
// one per side; the live acquisition binds it to the real scanner.
#include <cstdint>
#include <vector>

struct SideScannerConfig
{
    bool side = false;          // true = left scanner
    int start = 265;            // first beam of the range
    int end = 500;              // one past the last beam
    int count = 235;            // end - start
    int lateralOffset = 0;      // mm
    int mountingHeight = 3200;  // mm
    int rotate = 0;             // beam steps, used only by the live points
    std::vector<int32_t> background; // count empty-lane distances (mm)
    bool backgroundReady = false;
    int state = 1;              // scanner state code (1 stopped ... 9 measuring)
};
