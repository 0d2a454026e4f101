/*
 * Describes the MEASURE table's columns and turns stored rows into what the result table and the
 * vehicle form show. measureColumns() holds one spec per column in table order, and
 * measureColumnList() joins their names once into the select list used by the search. fillForm()
 * copies a row into the form field by field. It uses shownText() for each value, displayTime() for
 * the stored time and storedFlag() for the new-vehicle flag, then locks the inputs.
 */
#include "reports/MeasureRecord.h"

#include <QDateTime>
#include <QStringList>

namespace reports {

const std::array<ColumnSpec, MeasureColumnCount> &measureColumns()
{
    // Entry order must match the MeasureColumn enum, because rows are indexed by those values;
    // inserting or moving an entry shifts every later column. Every hidden entry has width 0.
    static const std::array<ColumnSpec, MeasureColumnCount> columns{{
        {"id", QStringLiteral("流水号"), 120, false},
        {"carnumber", QStringLiteral("车牌号"), 80, false},
        {"carstyle", QStringLiteral("车型"), 50, false},
        {"length", QStringLiteral("长"), 50, false},
        {"width", QStringLiteral("宽"), 50, false},
        {"height", QStringLiteral("高"), 60, false},
        {"vehicleId", QStringLiteral("识别代码"), 130, false},
        {"time", QStringLiteral("时间"), 110, false},
        {"worker", QStringLiteral("worker"), 0, true},
        {"department", QStringLiteral("所属单位"), 200, false},
        {"linecode", QStringLiteral("linecode"), 0, true},
        {"path", QStringLiteral("path"), 0, true},
        {"isupload", QStringLiteral("isupload"), 0, true},
        {"length_man", QStringLiteral("length_man"), 0, true},
        {"width_man", QStringLiteral("width_man"), 0, true},
        {"height_man", QStringLiteral("height_man"), 0, true},
        {"CapImg1", QStringLiteral("CapImg1"), 0, true},
        {"CapImg2", QStringLiteral("CapImg2"), 0, true},
        {"Leftfenderheight", QStringLiteral("Leftfenderheight"), 0, true},
        {"Rightfenderheight", QStringLiteral("Rightfenderheight"), 0, true},
        {"Leftfenderheight_man", QStringLiteral("Leftfenderheight_man"), 0, true},
        {"Rightfenderheight_man", QStringLiteral("Rightfenderheight_man"), 0, true},
        {"CargoBoxLength", QStringLiteral("CargoBoxLength"), 0, true},
        {"CargoBoxWidth", QStringLiteral("CargoBoxWidth"), 0, true},
        {"CargoBoxLength_man", QStringLiteral("CargoBoxLength_man"), 0, true},
        {"CargoBoxWidth_man", QStringLiteral("CargoBoxWidth_man"), 0, true},
        {"CapImg3", QStringLiteral("CapImg3"), 0, false},
        {"CapImg4", QStringLiteral("CapImg4"), 0, false},
        {"IsNewVehicle", QStringLiteral("IsNewVehicle"), 0, false},
        {"hpzl", QStringLiteral("hpzl"), 0, false},
        {"zbzl_man", QStringLiteral("zbzl_man"), 0, false},
        {"zbzl", QStringLiteral("zbzl"), 0, false},
        {"AxisDis1_man", QStringLiteral("AxisDis1_man"), 0, false},
        {"AxisDis1", QStringLiteral("AxisDis1"), 0, false},
        {"AxisDis2_man", QStringLiteral("AxisDis2_man"), 0, false},
        {"AxisDis2", QStringLiteral("AxisDis2"), 0, false},
        {"AxisDis3_man", QStringLiteral("AxisDis3_man"), 0, false},
        {"AxisDis3", QStringLiteral("AxisDis3"), 0, false},
        {"AxisDis4_man", QStringLiteral("AxisDis4_man"), 0, false},
        {"AxisDis4", QStringLiteral("AxisDis4"), 0, false},
        {"CheckNo", QStringLiteral("CheckNo"), 0, false},
    }};
    return columns;
}

QString measureColumnList()
{
    // Built once on the first call, e.g. "id, carnumber, carstyle, …, CheckNo"; later calls return
    // the same string.
    static const QString list = [] {
        QStringList names;
        for (const ColumnSpec &c : measureColumns())
            names << QLatin1String(c.name);
        return names.join(QLatin1String(", "));
    }();
    return list;
}

QString shownText(const QVariant &value)
{
    // NULL shows as empty text. Any other value uses QVariant's own text conversion, e.g. 12.5
    // becomes "12.5".
    return value.isNull() ? QString() : value.toString();
}

QString displayTime(const QString &stored)
{
    // Any text not in exactly this shape, an empty value included, fails to parse and is returned
    // unchanged.
    const QDateTime t = QDateTime::fromString(stored, QStringLiteral("yyyy-MMdd hh:mm"));
    return t.isValid() ? t.toString(QStringLiteral("yyyy年MM月dd日hh:mm")) : stored;
}

QString firstScanPath(const QString &pathColumn)
{
    // Section 0 is the text before the first ';'. A value with no ';' comes back whole, and an
    // empty value stays empty.
    return pathColumn.section(QLatin1Char(';'), 0, 0);
}

namespace {

// The flag as any driver may have stored it: 1/0, true/false, "t"/"f".
bool storedFlag(const QVariant &value)
{
    if (value.isNull())
        return false;
    // Trimmed and lower-cased, so " TRUE " and "t" both count as set.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("t"))
        return true;
    bool ok = false;
    const double n = text.toDouble(&ok);
    // Numeric text counts as set when it is nonzero: "1" and "2.0" are true and "0" is false. Any
    // other text is false.
    return ok && n != 0;
}

} // namespace

void fillForm(VehicleForm &form, const MeasureRow &row)
{
    // A row shorter than the column count gives empty text for its missing columns instead of
    // reading past its end.
    auto text = [&row](int column) { return column < row.size() ? shownText(row[column]) : QString(); };

    form.le_Serialnumber.text = text(ColId);
    form.le_plateNo.text = text(ColCarNumber);
    form.cb_VehicleType.text = text(ColCarStyle);
    form.le_length_m.text = text(ColLength);
    form.le_width_m.text = text(ColWidth);
    form.le_height_m.text = text(ColHeight);
    form.le_VIN.text = text(ColVehicleId);
    form.le_VehicleOwner.text = text(ColDepartment);
    form.le_length.text = text(ColLengthMan);
    form.le_width.text = text(ColWidthMan);
    form.le_height.text = text(ColHeightMan);
    // Side boards and cargo box: the plain columns hold the declared values.
    form.le_LeftFender.text = text(ColLeftFender);
    form.le_RightFender.text = text(ColRightFender);
    form.le_LeftFender_m.text = text(ColLeftFenderMan);
    form.le_RightFender_m.text = text(ColRightFenderMan);
    form.le_CargoboxLength.text = text(ColCargoBoxLength);
    form.le_CargoboxWidth.text = text(ColCargoBoxWidth);
    form.le_CargoboxLength_m.text = text(ColCargoBoxLengthMan);
    form.le_CargoboxWidth_m.text = text(ColCargoBoxWidthMan);
    // Neither cargo-box height has a column, so both are cleared to drop whatever the form held
    // before.
    form.le_CargoboxHeight.text.clear();
    form.le_CargoboxHeight_m.text.clear();

    // A missing or unset flag selects InUse; only a set flag gives NewVehicle.
    const int checkType = storedFlag(ColIsNewVehicle < row.size() ? row[ColIsNewVehicle] : QVariant())
        ? int(CheckType::NewVehicle)
        : int(CheckType::InUse);
    form.cb_CheckType.index = checkType;
    // value() gives an empty string if the index lies outside the entry list.
    form.cb_CheckType.text = CheckTypeEntries().value(checkType);

    const QString plateType = text(ColHpzl).trimmed();
    form.cb_PlateNoType.text = plateType;
    // The code is looked up among the known plate-type codes. An unknown code is still shown as
    // text but leaves the previous index in place.
    const int plateIndex = PlateTypeCodes().indexOf(plateType);
    if (plateIndex >= 0)
        form.cb_PlateNoType.index = plateIndex;

    // Declared ("_man") before measured for weight and axle distances.
    form.le_TotalWeight.text = text(ColZbzlMan);
    form.le_TotalWeight_m.text = text(ColZbzl);
    form.le_AxisDis1.text = text(ColAxisDis1Man);
    form.le_AxisDis1_m.text = text(ColAxisDis1);
    form.le_AxisDis2.text = text(ColAxisDis2Man);
    form.le_AxisDis2_m.text = text(ColAxisDis2);
    form.le_AxisDis3.text = text(ColAxisDis3Man);
    form.le_AxisDis3_m.text = text(ColAxisDis3);
    form.le_AxisDis4.text = text(ColAxisDis4Man);
    form.le_AxisDis4_m.text = text(ColAxisDis4);
    form.le_CheckNo.text = text(ColCheckNo);

    // The stored time is reformatted by displayTime() before it is shown.
    form.SavedRecordTime = displayTime(text(ColTime));
    // The four pictures in order 1 to 4; any column the row lacks gives an empty entry.
    form.SavedRecordImages = {text(ColCapImg1), text(ColCapImg2), text(ColCapImg3), text(ColCapImg4)};
    form.SavedRecordShown = true;
    // The input fields stay disabled while a stored record is shown.
    form.setInputFieldsEnabled(false);
}

} // namespace reports
