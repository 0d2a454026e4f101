/*
 * Judges a filled-in form against its declared values. fieldValue turns field text into numbers,
 * and dimensionPasses applies the check type's tolerance to one dimension. judge combines length,
 * width and height with the curb mass, side-board and cargo-box items that the station's switches
 * and the vehicle type turn on. Along the way it collects each invalid measured value by name.
 */
#include "station/judgement/Judgement.h"

#include "config/StationSettings.h"
#include "station/types/VehicleTypes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace judgement {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double percentOf(double measured, double declared)
{
    // A zero declared value gives NaN, which the percentages in ResultVerdicts then carry for an
    // empty declared field.
    return declared != 0 ? (measured - declared) / declared * 100.0 : kNaN;
}

// Side boards and cargo box: the deviation relative to the declared value, in per cent,
// or the absolute one, whichever is more lenient.
bool withinLimits(double declared, double measured, double relativePercent, double absoluteMm)
{
    const double d = std::fabs(declared - measured);
    // As in dimensionPasses, a zero declared value leaves only the absolute limit able to pass,
    // since NaN compares false.
    const double p = declared != 0 ? d / std::fabs(declared) * 100.0 : kNaN;
    return p <= relativePercent || d <= absoluteMm;
}

} // namespace

double fieldValue(const FormField &field)
{
    bool ok = false;
    // Text that does not parse, such as "", "12 mm" or "inf", reads as 0, so no caller gets NaN or
    // infinity from a field.
    const double v = field.text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

bool validMeasurement(const FormField &field)
{
    // Zero and negative values count as not measured.
    return fieldValue(field) > 0;
}

bool itemEntered(const FormField &declared, const FormField &measured)
{
    return !declared.text.trimmed().isEmpty() || !measured.text.trimmed().isEmpty();
}

bool dimensionPasses(const FormField &declared, const FormField &measured, const Tolerance &t)
{
    if (!validMeasurement(measured))
        return false;
    const double dec = fieldValue(declared);
    const double d = fieldValue(measured) - dec;
    // An empty declared value makes p infinite or not a number: only |d| can pass then.
    const double p = percentOf(fieldValue(measured), dec);
    // Either limit suffices: under the in-use tolerance of 2 % or 100 mm, declared 3000 and
    // measured 3090 are 3 % apart but only 90 mm, and pass.
    return std::fabs(p) <= t.relativePercent || std::fabs(d) <= t.absoluteMm;
}

bool dimensionsPass(const VehicleForm &form)
{
    const Tolerance t = Tolerance::forCheckType(form.cb_CheckType.index);
    return dimensionPasses(form.le_length, form.le_length_m, t)
        && dimensionPasses(form.le_width, form.le_width_m, t)
        && dimensionPasses(form.le_height, form.le_height_m, t);
}

ResultVerdicts judge(const VehicleForm &f, const JudgementSwitches &sw)
{
    ResultVerdicts v;
    v.judged = true;
    const Tolerance t = Tolerance::forCheckType(f.cb_CheckType.index);
    // Returns true for an invalid measured value and appends its item name, so invalidItems lists
    // items in the order they are checked.
    auto invalid = [&v](const FormField &measured, const char *item) {
        if (validMeasurement(measured))
            return false;
        v.invalidItems << QString::fromUtf8(item);
        return true;
    };

    invalid(f.le_length_m, "车长");
    invalid(f.le_width_m, "车宽");
    invalid(f.le_height_m, "车高");
    v.lengthPass = dimensionPasses(f.le_length, f.le_length_m, t);
    v.widthPass = dimensionPasses(f.le_width, f.le_width_m, t);
    v.heightPass = dimensionPasses(f.le_height, f.le_height_m, t);
    v.dimensionsPass = v.lengthPass && v.widthPass && v.heightPass;
    v.lengthPercent = percentOf(fieldValue(f.le_length_m), fieldValue(f.le_length));
    v.widthPercent = percentOf(fieldValue(f.le_width_m), fieldValue(f.le_width));
    v.heightPercent = percentOf(fieldValue(f.le_height_m), fieldValue(f.le_height));

    if (sw.measureWeight && itemEntered(f.le_TotalWeight, f.le_TotalWeight_m)) {
        const bool bad = invalid(f.le_TotalWeight_m, "整备质量");
        const double dec = fieldValue(f.le_TotalWeight);
        const double d = std::fabs(dec - fieldValue(f.le_TotalWeight_m));
        // Within 3 % or 500 of the declared value: declared 20000 and measured 20550 differ by
        // 550, which is 2.75 %, and pass.
        const bool pass = !bad && ((dec != 0 && d / std::fabs(dec) <= 0.03) || d <= 500);
        // 1 is passed and 2 failed; with weighing off or nothing entered, curbMass keeps its
        // default.
        v.curbMass = pass ? 1 : 2;
    }

    const QString code = vehicletypes::typeCode(f.cb_VehicleType.text);
    if (sw.measureFender && vehicletypes::hasSideBoardItems(code)) {
        // Both sides are checked for validity so that each bad one is named; a side with
        // nothing entered is left out.
        auto side = [&](const FormField &declared, const FormField &measured, const char *name) {
            if (!itemEntered(declared, measured))
                return 0;
            const bool bad = invalid(measured, name);
            // Side boards use the check type's relative limit but a fixed absolute limit of 50 mm.
            return bad || !withinLimits(fieldValue(declared), fieldValue(measured), t.relativePercent, 50) ? 2 : 1;
        };
        const int left = side(f.le_LeftFender, f.le_LeftFender_m, "左栏板高度");
        const int right = side(f.le_RightFender, f.le_RightFender_m, "右栏板高度");
        // With 0 for not entered, 1 for passed and 2 for failed, the larger verdict makes one
        // failing side fail the item, and two empty sides leave 0.
        v.sideBoards = std::max(left, right);
    }

    if (sw.measureCargobox && vehicletypes::hasCargoBoxItems(code)) {
        // Every item starts as passed, and the loop below sets those not entered to 0.
        v.cargoLength = v.cargoWidth = v.cargoHeight = v.cargoBox = 1;
        struct Item
        {
            const FormField &declared, &measured;
            int &verdict;
            const char *name;
            bool entered;
        };
        // Nothing entered: not judged. The box height is judged only with a measured value,
        // as the lane itself never measures it.
        Item items[] = {{f.le_CargoboxLength, f.le_CargoboxLength_m, v.cargoLength, "货箱长度",
                         itemEntered(f.le_CargoboxLength, f.le_CargoboxLength_m)},
                        {f.le_CargoboxWidth, f.le_CargoboxWidth_m, v.cargoWidth, "货箱宽度",
                         itemEntered(f.le_CargoboxWidth, f.le_CargoboxWidth_m)},
                        {f.le_CargoboxHeight, f.le_CargoboxHeight_m, v.cargoHeight, "货箱高度",
                         !f.le_CargoboxHeight_m.text.trimmed().isEmpty()}};
        for (Item &it : items)
            if (!it.entered)
                it.verdict = 0;
        // Length, then width, then height: the first failure decides and the rest stay
        // unjudged.
        for (const Item &it : items) {
            if (!it.entered)
                continue;
            const bool bad = invalid(it.measured, it.name);
            if (bad || !withinLimits(fieldValue(it.declared), fieldValue(it.measured),
                                     t.relativePercent, t.absoluteMm)) {
                it.verdict = 2;
                v.cargoBox = 2;
                // Items entered after the failing one keep the 1 set above, and their validity is
                // not checked.
                break;
            }
        }
        // With nothing entered at all, the box as a whole is left unjudged.
        if (v.cargoLength == 0 && v.cargoWidth == 0 && v.cargoHeight == 0)
            v.cargoBox = 0;
    }
    return v;
}

QString verdictText(bool pass)
{
    return pass ? QStringLiteral("合格") : QStringLiteral("不合格");
}

QString verdictText(int itemVerdict)
{
    switch (itemVerdict) {
    case 1: return QStringLiteral("合格");
    case 2: return QStringLiteral("不合格");
    // Any value other than 1 or 2, including 0 for not judged, shows as a slash.
    default: return QStringLiteral("/");
    }
}

QString resultText(bool dimensionsPass)
{
    return QStringLiteral("测量结果:%1").arg(verdictText(dimensionsPass));
}

QString invalidItemsText(const ResultVerdicts &v)
{
    // An empty string when every measured value was valid.
    if (v.invalidItems.isEmpty())
        return QString();
    return QStringLiteral("测量值无效：%1").arg(v.invalidItems.join(QStringLiteral("、")));
}

} // namespace judgement

Tolerance Tolerance::forCheckType(int checkTypeIndex)
{
    // Any index other than NewVehicle's gets the in-use tolerance of 2 % or 100 mm; new vehicles
    // get 1 % or 50 mm.
    return checkTypeIndex == int(CheckType::NewVehicle) ? Tolerance{1, 50} : Tolerance{2, 100};
}

JudgementSwitches JudgementSwitches::fromSettings()
{
    JudgementSwitches s;
    s.measureWeight = StationSettings::boolValue(keys::MeasureWeight);
    s.measureFender = StationSettings::boolValue(keys::MeasureFender);
    s.measureCargobox = StationSettings::boolValue(keys::MeasureCargobox);
    return s;
}
