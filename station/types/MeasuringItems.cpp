/*
 * Mirrors the optional-measurement switches held in StationSettings and applies them to a
 * VehicleForm: which field groups are shown or enabled, which meters are opened, and what category
 * and light-curtain flag the engine gets for a vehicle type. reload fills the members;
 * applyToForm, openMeters and VehicleTypeChange only read them. Each setter writes its settings
 * key first and then updates its member and the form. GetWeight stands apart and takes the weight
 * from the running reader or from the configured file.
 */
#include "station/types/MeasuringItems.h"

#include "config/StationSettings.h"
#include "engine/Dimensor.h"
#include "platform/DrivePathMap.h"
#include "station/StationLog.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/state/StationState.h"

#include <QFile>
#include <QFileInfo>

using vehicletypes::Category;

namespace {

using FieldList = std::initializer_list<FormField VehicleForm::*>;

// Member pointers let one helper set the same flag on a whole group of fields; each group lists
// its plain and its _m fields together.
constexpr FieldList kSideBoards{&VehicleForm::le_LeftFender, &VehicleForm::le_RightFender,
                                &VehicleForm::le_LeftFender_m, &VehicleForm::le_RightFender_m};
constexpr FieldList kCargoBox{&VehicleForm::le_CargoboxLength,   &VehicleForm::le_CargoboxWidth,
                              &VehicleForm::le_CargoboxHeight,   &VehicleForm::le_CargoboxLength_m,
                              &VehicleForm::le_CargoboxWidth_m,  &VehicleForm::le_CargoboxHeight_m};
constexpr FieldList kAxles{&VehicleForm::le_AxisDis1,   &VehicleForm::le_AxisDis2,
                           &VehicleForm::le_AxisDis3,   &VehicleForm::le_AxisDis4,
                           &VehicleForm::le_AxisDis1_m, &VehicleForm::le_AxisDis2_m,
                           &VehicleForm::le_AxisDis3_m, &VehicleForm::le_AxisDis4_m};
constexpr FieldList kWeight{&VehicleForm::le_TotalWeight, &VehicleForm::le_TotalWeight_m,
                            &VehicleForm::edit_Weight};

void setVisible(VehicleForm &form, FieldList fields, bool visible)
{
    for (auto m : fields)
        (form.*m).visible = visible;
}

void setEnabled(VehicleForm &form, FieldList fields, bool enabled)
{
    for (auto m : fields)
        (form.*m).enabled = enabled;
}

void storeNumberText(const config::Key &key, const QString &text)
{
    // Stored as entered; readers fall back to the default for a text that is no number.
    StationSettings::setValue(key, text.trimmed());
}

} // namespace

MeasuringItems::MeasuringItems()
{
    reload();
}

void MeasuringItems::reload()
{
    m_fender = StationSettings::boolValue(keys::MeasureFender);
    m_cargobox = StationSettings::boolValue(keys::MeasureCargobox);
    m_axisDistance = StationSettings::boolValue(keys::CheckAxisDisatnce);
    m_pinPos = StationSettings::boolValue(keys::AxisMeasurePinPos);
    // Whatever intValue returns replaces the member's initial 50.
    m_offsetWheelPin = StationSettings::intValue(keys::OffsetWheelPin);
    m_weight = StationSettings::boolValue(keys::MeasureWeight);
    m_weightAuto = StationSettings::boolValue(keys::CheckWeight);
}

void MeasuringItems::applyToForm(VehicleForm &form) const
{
    setVisible(form, kAxles, m_axisDistance);
    setVisible(form, kWeight, m_weight);
    form.cb_MeasureWeightAuto.checked = m_weightAuto;
    // The tick follows the stored switch, but the box can only be changed while weighing is on.
    form.cb_MeasureWeightAuto.enabled = m_weight;
    // Hidden at construction; only VehicleTypeChange shows it, for trailers and for dump flatbeds
    // with axle measuring on.
    form.cb_StartAxis.visible = false;
}

void MeasuringItems::openMeters(AxleMeterReader *axle, WeightReader *weight) const
{
    // Null meters are skipped. The weight reader starts only when weighing and automatic reading
    // are both on.
    if (axle && m_axisDistance)
        axle->open();
    if (weight && m_weight && m_weightAuto)
        weight->start();
}

// Only ever turns things on, so running it twice for one type, for the trailer category and again
// for a G or B code, has the same effect as once.
void MeasuringItems::applyTrailerHandling(VehicleForm &form, TypeSelection &sel) const
{
    if (m_pinPos)
        sel.lightCurtain = true;
    if (m_axisDistance)
        form.cb_StartAxis.visible = true;
}

MeasuringItems::TypeSelection MeasuringItems::VehicleTypeChange(const QString &text, VehicleForm &form,
                                                                Dimensor *engine) const
{
    // Only the first three characters decide, e.g. "H21 中型普通货车" gives "H21".
    const QString code = vehicletypes::typeCode(text);
    TypeSelection sel;
    // The selector is for trailers only; a type that is none hides it again.
    form.cb_StartAxis.visible = false;

    // Three cases: group applies and no supervision reporting, enabled; group applies with
    // reporting, enabled left as it was; group does not apply, disabled either way.
    const bool cargo = m_cargobox && vehicletypes::hasCargoBoxItems(code);
    // With reporting to the supervision service the declared values come from the service,
    // so the fields keep their state.
    if (cargo && !ReportToSupervision)
        setEnabled(form, kCargoBox, true);
    else if (!cargo)
        setEnabled(form, kCargoBox, false);
    // Visibility follows the same verdict whether or not reporting is on.
    setVisible(form, kCargoBox, cargo);

    const bool boards = m_fender && vehicletypes::hasSideBoardItems(code);
    if (boards && !ReportToSupervision)
        setEnabled(form, kSideBoards, true);
    else if (!boards)
        setEnabled(form, kSideBoards, false);
    setVisible(form, kSideBoards, boards);

    sel.category = vehicletypes::categoryOf(code);
    // DumpFlatbed shows the start-axle selector only with axle measuring on; it gets no
    // light-curtain flag.
    if (sel.category == Category::Trailer)
        applyTrailerHandling(form, sel);
    else if (sel.category == Category::DumpFlatbed && m_axisDistance)
        form.cb_StartAxis.visible = true;

    form.category = int(sel.category);

    // Runs after the group rules, so while a saved record is shown these four fields end up
    // disabled even when a rule above enabled them.
    if (form.SavedRecordShown) {
        for (FormField *f : {&form.le_LeftFender, &form.le_RightFender, &form.le_CargoboxLength,
                             &form.le_CargoboxWidth})
            f->enabled = false;
    }
    // A G or B code gets trailer handling whatever its category is.
    if (code.startsWith(QLatin1Char('G')) || code.startsWith(QLatin1Char('B')))
        applyTrailerHandling(form, sel);

    // Cleared on every type change, with or without a saved record on show.
    for (FormField *f : {&form.le_LeftFender, &form.le_RightFender, &form.le_CargoboxLength,
                         &form.le_CargoboxWidth})
        f->text.clear();

    // Without an engine only the form and the returned selection change. The flag is true only
    // when pin position is on and trailer handling ran.
    if (engine) {
        engine->setLightCurtainEnabled(sel.lightCurtain);
        engine->setCategory(form.category);
    }
    return sel;
}

void MeasuringItems::setMeasureFender(bool on, VehicleForm &form)
{
    StationSettings::setValue(keys::MeasureFender, on);
    m_fender = on;
    // Only codes on the switch's shorter list see the side boards shown or hidden at once; other
    // types keep their state until the next VehicleTypeChange.
    if (vehicletypes::fenderSwitchApplies(vehicletypes::typeCode(form.cb_VehicleType.text)))
        setVisible(form, kSideBoards, on);
}

void MeasuringItems::setMeasureCargobox(bool on, VehicleForm &form)
{
    StationSettings::setValue(keys::MeasureCargobox, on);
    m_cargobox = on;
    if (vehicletypes::cargoboxSwitchApplies(vehicletypes::typeCode(form.cb_VehicleType.text)))
        setVisible(form, kCargoBox, on);
}

void MeasuringItems::setMeasureAxisDistance(bool on, VehicleForm &form)
{
    StationSettings::setValue(keys::CheckAxisDisatnce, on);
    m_axisDistance = on;
    // The axle group does not depend on the type, so there is no type check.
    setVisible(form, kAxles, on);
}

void MeasuringItems::setMeasurePinPos(bool on, Dimensor *engine)
{
    StationSettings::setValue(keys::AxisMeasurePinPos, on);
    m_pinPos = on;
    if (engine)
        engine->setLightCurtainEnabled(on);
}

void MeasuringItems::setOffsetWheelPin(const QString &text)
{
    storeNumberText(keys::OffsetWheelPin, text);
    // Text that is no number gives 0 here, while the stored text stays as entered.
    m_offsetWheelPin = text.trimmed().toInt();
}

void MeasuringItems::setAxisDistanceComPort(const QString &text)
{
    storeNumberText(keys::AxisDistancePort, text);
}

void MeasuringItems::setAxisDistanceBaud(const QString &text)
{
    storeNumberText(keys::AxisDistanceBaud, text);
}

void MeasuringItems::setMeasureWeight(bool on, VehicleForm &form, WeightReader *reader)
{
    StationSettings::setValue(keys::MeasureWeight, on);
    m_weight = on;
    setVisible(form, kWeight, on);
    form.cb_MeasureWeightAuto.enabled = on;
    // Switching weighing off does not stop a running reader here; only setMeasureWeightAuto(false)
    // does.
    if (on && m_weightAuto && reader)
        reader->start();
}

void MeasuringItems::setMeasureWeightAuto(bool on, VehicleForm &form, WeightReader *reader)
{
    StationSettings::setValue(keys::CheckWeight, on);
    m_weightAuto = on;
    form.cb_MeasureWeightAuto.checked = on;
    // Without a reader only the switch and the tick change.
    if (!reader)
        return;
    if (on)
        reader->start();
    else
        reader->stop();
}

void MeasuringItems::setWeightComPort(const QString &text)
{
    storeNumberText(keys::WeightComPort, text);
}

void MeasuringItems::setWeigthBaud(const QString &text)
{
    storeNumberText(keys::WeightBaud, text);
}

void MeasuringItems::SetWeigthDataFile(const QString &path, VehicleForm &form)
{
    StationSettings::setValue(keys::MeasureWeightFile, path);
    form.edit_WeightFile.text = path;
}

bool GetWeight(VehicleForm &form, const WeightReader *reader)
{
    // A reading reader wins: the value already in edit_Weight is copied, and the file is not
    // opened.
    if (reader && reader->isReading()) {
        form.le_TotalWeight_m.text = form.edit_Weight.text;
        return true;
    }
    const QString configured = StationSettings::stringValue(keys::MeasureWeightFile);
    // The configured path is mapped to a local one before the existence check.
    const QString path = platform::DrivePathMap::toLocal(configured);
    if (!QFileInfo::exists(path)) {
        form.lb_InfoLabel.text = QStringLiteral("整备质量数据文件不存在！");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        form.lb_InfoLabel.text = QStringLiteral("无法读取整备质量数据！");
        return false;
    }
    // The weighing program writes one number; a line is never long.
    form.le_TotalWeight_m.text = QString::fromLocal8Bit(f.readLine(256)).trimmed();
    return true;
}
