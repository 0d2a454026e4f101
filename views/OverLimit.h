#pragma once
// The declared outline the 3D view marks a vehicle against: a point is over the limit when
// it lies beyond the declared value plus the more lenient of the judgement's relative and
// absolute tolerances.
#include "station/form/VehicleForm.h"

struct OverLimitRule
{
    // Declared values in mm; 0 leaves the item unmarked.
    double length = 0;
    double width = 0;
    double height = 0;
    CheckType check = CheckType::InUse;

    bool any() const { return length > 0 || width > 0 || height > 0; }
};

// Declared value plus the larger of its tolerances (1 % or 50 mm for a new vehicle, 2 % or
// 100 mm in use); 0 for an undeclared value.
double toleratedLimit(double declared, CheckType check);

// The rule for the form's declared values. Only values the point cloud itself measures are
// marked: none for the trailer categories (3, 4, 10, 15, whose reported values are the
// trailer's), and no length when the length comes from the light curtain or the front
// scanner ("Calibration/MeasureType" 1, or "V1.0/MeasureMethod" 2 except for category 5).
OverLimitRule overLimitRule(const VehicleForm &form);
