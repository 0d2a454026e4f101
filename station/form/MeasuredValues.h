#pragma once
// The engine's completion values as the form shows them: which length is shown, and which
// measured fields a category fills (the others' declared side boards are cleared, as
// those types have none).
#include "station/form/VehicleForm.h"

struct ScanValues
{
    int length = 0, width = 0, height = 0;
    int leftfender = 0, rightfender = 0;
    int cargoboxwidth = 0, cargoboxlength = 0;
};

namespace measuredvalues {

// "Calibration/MeasureType" 1: the light-curtain length; else "V1.0/MeasureMethod" 2
// (relative) outside the trailer categories 3, 4, 5, 10 and 15: the front-referenced
// length; else the engine's length.
int shownLength(int length, int category, int lightCurtainLength, int frontReferencedLength);

// Length, width and height into the measured fields; side boards and cargo-box length and
// width too for categories 0 and 8, else the declared side boards are cleared.
void show(VehicleForm &form, const ScanValues &values, int shownLength);

} // namespace measuredvalues
