/*
 * Works out the measured size past which the 3D view marks a vehicle as over its declared outline.
 * The limit is the declared value plus the larger of the relative and absolute tolerance that the
 * judgement uses for the check type. Which declared values count depends on the vehicle category
 * and on how the station measures length.
 */
#include "views/OverLimit.h"

#include "config/StationSettings.h"
#include "station/judgement/Judgement.h"

#include <algorithm>

double toleratedLimit(double declared, CheckType check)
{
    // Written as a negated test so that zero, negative and NaN values all give 0, the value for an
    // unmarked item.
    if (!(declared > 0))
        return 0;
    // The judgement's own tolerance, so the marking and the verdict agree.
    const Tolerance t = Tolerance::forCheckType(int(check));
    // For example, with a 2 % / 100 mm tolerance, 12000 gives 12000 + max(240, 100) = 12240. With
    // 3000 it gives 3000 + max(60, 100) = 3100.
    return declared + std::max(declared * t.relativePercent / 100.0, t.absoluteMm);
}

namespace {

// The field's value as the judgement reads it, with anything not above zero treated as undeclared.
double declaredValue(const FormField &f)
{
    const double v = judgement::fieldValue(f);
    return v > 0 ? v : 0;
}

bool trailerCategory(int category)
{
    // These category numbers skip marking in overLimitRule, so a rule for them stays all zero.
    return category == 3 || category == 4 || category == 10 || category == 15;
}

} // namespace

OverLimitRule overLimitRule(const VehicleForm &form)
{
    OverLimitRule rule;
    // The default rule has no values, so any() is false and nothing is marked.
    if (trailerCategory(form.category))
        return rule;
    // Any check type index other than the new-vehicle one falls back to in-use tolerances.
    rule.check = form.cb_CheckType.index == int(CheckType::NewVehicle) ? CheckType::NewVehicle
                                                                       : CheckType::InUse;
    rule.width = declaredValue(form.le_width);
    rule.height = declaredValue(form.le_height);
    // Length is left at 0 (unmarked) when either setting says the length does not come from the
    // point cloud. Width and height are always taken.
    const bool lightCurtainLength = StationSettings::intValue(keys::MeasureType) == 1;
    const bool relativeLength = StationSettings::intValue(keys::MeasureMethod) == 2 && form.category != 5;
    if (!lightCurtainLength && !relativeLength)
        rule.length = declaredValue(form.le_length);
    return rule;
}
