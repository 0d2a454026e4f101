/*
 * Gives the value form access to its members by widget name. One template lists each text field
 * and combo box with its name, for both the mutable and the const form. The lookups and equality
 * walk those lists. setInputFieldsEnabled toggles the operator's input fields. The entry functions
 * hold the fixed combo-box lists that FormJson maps index and text through.
 */
#include "station/form/VehicleForm.h"

namespace {

// Form is VehicleForm or const VehicleForm and Field the matching pointer target, so the mutable
// and const lists can never differ in names or order.
template <typename Form, typename Field>
QList<QPair<QString, Field *>> listTextFields(Form &f)
{
    // This is the declaration order the header promises; operator== compares by position and
    // FormJson reads and writes these names, so a field missing here is neither saved nor
    // compared.
    return {
        {QStringLiteral("le_plateNo"), &f.le_plateNo},
        {QStringLiteral("le_VIN"), &f.le_VIN},
        {QStringLiteral("le_VehicleOwner"), &f.le_VehicleOwner},
        {QStringLiteral("le_Serialnumber"), &f.le_Serialnumber},
        {QStringLiteral("le_CheckNo"), &f.le_CheckNo},
        {QStringLiteral("le_surveyor"), &f.le_surveyor},
        {QStringLiteral("le_length"), &f.le_length},
        {QStringLiteral("le_width"), &f.le_width},
        {QStringLiteral("le_height"), &f.le_height},
        {QStringLiteral("le_LeftFender"), &f.le_LeftFender},
        {QStringLiteral("le_RightFender"), &f.le_RightFender},
        {QStringLiteral("le_CargoboxLength"), &f.le_CargoboxLength},
        {QStringLiteral("le_CargoboxWidth"), &f.le_CargoboxWidth},
        {QStringLiteral("le_CargoboxHeight"), &f.le_CargoboxHeight},
        {QStringLiteral("le_TotalWeight"), &f.le_TotalWeight},
        {QStringLiteral("le_AxisDis1"), &f.le_AxisDis1},
        {QStringLiteral("le_AxisDis2"), &f.le_AxisDis2},
        {QStringLiteral("le_AxisDis3"), &f.le_AxisDis3},
        {QStringLiteral("le_AxisDis4"), &f.le_AxisDis4},
        {QStringLiteral("le_length_m"), &f.le_length_m},
        {QStringLiteral("le_width_m"), &f.le_width_m},
        {QStringLiteral("le_height_m"), &f.le_height_m},
        {QStringLiteral("le_LeftFender_m"), &f.le_LeftFender_m},
        {QStringLiteral("le_RightFender_m"), &f.le_RightFender_m},
        {QStringLiteral("le_CargoboxLength_m"), &f.le_CargoboxLength_m},
        {QStringLiteral("le_CargoboxWidth_m"), &f.le_CargoboxWidth_m},
        {QStringLiteral("le_CargoboxHeight_m"), &f.le_CargoboxHeight_m},
        {QStringLiteral("le_TotalWeight_m"), &f.le_TotalWeight_m},
        {QStringLiteral("le_AxisDis1_m"), &f.le_AxisDis1_m},
        {QStringLiteral("le_AxisDis2_m"), &f.le_AxisDis2_m},
        {QStringLiteral("le_AxisDis3_m"), &f.le_AxisDis3_m},
        {QStringLiteral("le_AxisDis4_m"), &f.le_AxisDis4_m},
        {QStringLiteral("edit_Weight"), &f.edit_Weight},
        {QStringLiteral("edit_WeightFile"), &f.edit_WeightFile},
        {QStringLiteral("lb_InfoLabel"), &f.lb_InfoLabel},
    };
}

template <typename Form, typename Choice>
QList<QPair<QString, Choice *>> listChoices(Form &f)
{
    return {
        {QStringLiteral("cb_VehicleType"), &f.cb_VehicleType},
        {QStringLiteral("cb_PlateNoType"), &f.cb_PlateNoType},
        {QStringLiteral("cb_CheckType"), &f.cb_CheckType},
        {QStringLiteral("cb_StartAxis"), &f.cb_StartAxis},
    };
}

} // namespace

QList<QPair<QString, FormField *>> VehicleForm::textFields()
{
    return listTextFields<VehicleForm, FormField>(*this);
}

QList<QPair<QString, const FormField *>> VehicleForm::textFields() const
{
    return listTextFields<const VehicleForm, const FormField>(*this);
}

QList<QPair<QString, FormChoice *>> VehicleForm::choices()
{
    return listChoices<VehicleForm, FormChoice>(*this);
}

QList<QPair<QString, const FormChoice *>> VehicleForm::choices() const
{
    return listChoices<const VehicleForm, const FormChoice>(*this);
}

FormField *VehicleForm::textField(const QString &widgetName)
{
    // A linear search over a list built anew on each call; an unknown name gives null, which
    // FormJson takes as "not a text field".
    for (const auto &f : textFields())
        if (f.first == widgetName)
            return f.second;
    return nullptr;
}

FormChoice *VehicleForm::choice(const QString &widgetName)
{
    // The same search over the four combo boxes; null for any other name.
    for (const auto &c : choices())
        if (c.first == widgetName)
            return c.second;
    return nullptr;
}

void VehicleForm::setInputFieldsEnabled(bool enabled)
{
    // Only vehicle data and declared values change; the record number, surveyor, measured fields,
    // live readings and cb_StartAxis keep their enabled state.
    for (FormField *f : {&le_plateNo, &le_VIN, &le_VehicleOwner, &le_CheckNo, &le_length, &le_width,
                         &le_height, &le_LeftFender, &le_RightFender, &le_CargoboxLength,
                         &le_CargoboxWidth, &le_CargoboxHeight, &le_TotalWeight, &le_AxisDis1,
                         &le_AxisDis2, &le_AxisDis3, &le_AxisDis4})
        f->enabled = enabled;
    for (FormChoice *c : {&cb_PlateNoType, &cb_VehicleType, &cb_CheckType})
        c->enabled = enabled;
    // Setting the flag here keeps it the opposite of the input fields' state after every call.
    fieldsLocked = !enabled;
}

bool VehicleForm::operator==(const VehicleForm &o) const
{
    const auto a = textFields();
    const auto b = o.textFields();
    // Both lists come from the same template, so their sizes and positions match field for field.
    for (int i = 0; i < a.size(); ++i)
        if (*a[i].second != *b[i].second)
            return false;
    const auto ca = choices();
    const auto cb = o.choices();
    for (int i = 0; i < ca.size(); ++i)
        if (*ca[i].second != *cb[i].second)
            return false;
    // Besides the listed widgets, the state members and the weight check box are compared too, so
    // two forms differ even when only fieldsLocked does.
    return SavedRecordShown == o.SavedRecordShown && SavedRecordTime == o.SavedRecordTime
        && SavedRecordImages == o.SavedRecordImages && imageName == o.imageName
        && recordBase == o.recordBase && category == o.category && offlineTest == o.offlineTest
        && fieldsLocked == o.fieldsLocked && cb_MeasureWeightAuto == o.cb_MeasureWeightAuto;
}

QStringList PlateTypeCodes()
{
    QStringList codes;
    // Padded to two digits, so 1 becomes "01"; with the three extra codes the list has 28 entries
    // and index 25 is "51".
    for (int i = 1; i <= 25; ++i)
        codes << QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    codes << QStringLiteral("51") << QStringLiteral("52") << QStringLiteral("99");
    return codes;
}

QStringList CheckTypeEntries()
{
    // Index 0 is CheckType::InUse and index 1 is CheckType::NewVehicle, the order
    // Tolerance::forCheckType reads.
    return {QStringLiteral("在用车检测"), QStringLiteral("新车检测")};
}

QStringList StartAxisEntries()
{
    return {QStringLiteral("2"), QStringLiteral("2.5"), QStringLiteral("3"),
            QStringLiteral("3.5"), QStringLiteral("4"), QStringLiteral("5")};
}
