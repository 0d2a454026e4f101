#include "views/OverLimit.h"

#include "config/StationSettings.h"

#include <algorithm>

double toleratedLimit(double declared, CheckType check)
{
    if (!(declared > 0))
        return 0;
    const bool strict = check == CheckType::NewVehicle;
    const double relative = declared * (strict ? 0.01 : 0.02);
    const double absolute = strict ? 50.0 : 100.0;
    return declared + std::max(relative, absolute);
}

namespace {

double declaredValue(const FormField &f)
{
    bool ok = false;
    const double v = f.text.trimmed().toDouble(&ok);
    return ok && v > 0 ? v : 0;
}

bool trailerCategory(int category)
{
    return category == 3 || category == 4 || category == 10 || category == 15;
}

} // namespace

OverLimitRule overLimitRule(const VehicleForm &form)
{
    OverLimitRule rule;
    if (trailerCategory(form.category))
        return rule;
    rule.check = form.cb_CheckType.index == int(CheckType::NewVehicle) ? CheckType::NewVehicle
                                                                       : CheckType::InUse;
    rule.width = declaredValue(form.le_width);
    rule.height = declaredValue(form.le_height);
    const bool lightCurtainLength = StationSettings::intValue(keys::MeasureType) == 1;
    const bool relativeLength = StationSettings::intValue(keys::MeasureMethod) == 2 && form.category != 5;
    if (!lightCurtainLength && !relativeLength)
        rule.length = declaredValue(form.le_length);
    return rule;
}
