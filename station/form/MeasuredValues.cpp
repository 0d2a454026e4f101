/*
 * Turns the engine's completion values into the form's measured fields, picking which of three
 * lengths is shown from two station settings and the category.
 */
#include "station/form/MeasuredValues.h"

#include "config/StationSettings.h"

namespace measuredvalues {

int shownLength(int length, int category, int lightCurtainLength, int frontReferencedLength)
{
    if (StationSettings::intValue(keys::MeasureType) == 1)
        return lightCurtainLength;
    // Example: with method 2, category 4 still shows the engine's length, while category 1 shows
    // the front-referenced one.
    const bool trailer = category == 3 || category == 4 || category == 5 || category == 10 || category == 15;
    if (StationSettings::intValue(keys::MeasureMethod) == 2 && !trailer)
        return frontReferencedLength;
    return length;
}

void show(VehicleForm &f, const ScanValues &v, int shownLength)
{
    f.le_length_m.text = QString::number(shownLength);
    f.le_width_m.text = QString::number(v.width);
    f.le_height_m.text = QString::number(v.height);
    if (f.category == 0 || f.category == 8) {
        f.le_LeftFender_m.text = QString::number(v.leftfender);
        f.le_RightFender_m.text = QString::number(v.rightfender);
        f.le_CargoboxWidth_m.text = QString::number(v.cargoboxwidth);
        f.le_CargoboxLength_m.text = QString::number(v.cargoboxlength);
    } else {
        // Only the declared side boards are emptied here; the measured side-board and cargo-box
        // fields keep whatever they held.
        f.le_LeftFender.text.clear();
        f.le_RightFender.text.clear();
    }
}

} // namespace measuredvalues
