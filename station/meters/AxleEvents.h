#pragma once
// Wheel events of one passage as the axle meter reported them.
#include <vector>

struct AxleEvent
{
    int position = 0; // vehicle's distance from the front scanner in mm when the letter came
    char code = 0;    // 'A', 'B' or 'C'

    bool operator==(const AxleEvent &o) const { return position == o.position && code == o.code; }
};

using AxleEvents = std::vector<AxleEvent>;
