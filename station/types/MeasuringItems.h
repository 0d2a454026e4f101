#pragma once
// The measuring items of the main window: the switches of the optional items as the
// window mirrors them, the vehicle-type rules that show, hide, enable and clear the item
// groups on the form and give the engine its category and light-curtain flag, and the
// settings-page setters that store a switch and apply it at once.
//
// Works on a VehicleForm and the engine; the window calls it from its slots and then
// shows the form.
#include "station/form/VehicleForm.h"
#include "station/types/VehicleTypes.h"

#include <QString>

class Dimensor;
class WeightReader;
class AxleMeterReader;

class MeasuringItems
{
public:
    // Reads the switches from the settings (the window's construction).
    MeasuringItems();
    void reload();

    bool measureFender() const { return m_fender; }
    bool measureCargobox() const { return m_cargobox; }
    bool measureAxisDistance() const { return m_axisDistance; }
    bool measurePinPos() const { return m_pinPos; }
    int offsetWheelPin() const { return m_offsetWheelPin; }
    bool measureWeight() const { return m_weight; }
    bool measureWeightAuto() const { return m_weightAuto; }

    // Shows or hides the axle-distance and weight groups and the automatic-reading box as
    // the switches say (construction); the type-dependent groups follow VehicleTypeChange.
    void applyToForm(VehicleForm &form) const;
    // Construction: opens the axle meter's port when axle measuring is on and the
    // weighing unit's (and starts reading) when weighing and automatic reading are on.
    void openMeters(AxleMeterReader *axle, WeightReader *weight) const;

    struct TypeSelection
    {
        vehicletypes::Category category = vehicletypes::Category::Default;
        bool lightCurtain = false;
    };
    // The rules for the type text (only its first three characters count): item groups,
    // category (also into form.category), light-curtain flag, start-axle selector, and the
    // declared side boards and cargo-box length and width cleared. With an engine, its
    // category and light-curtain flag are set.
    TypeSelection VehicleTypeChange(const QString &text, VehicleForm &form, Dimensor *engine) const;

    // ---- settings-page setters: each stores its key, then applies it ------------------
    void setMeasureFender(bool on, VehicleForm &form);
    void setMeasureCargobox(bool on, VehicleForm &form);
    void setMeasureAxisDistance(bool on, VehicleForm &form);
    void setMeasurePinPos(bool on, Dimensor *engine);
    void setOffsetWheelPin(const QString &text);
    static void setAxisDistanceComPort(const QString &text);
    static void setAxisDistanceBaud(const QString &text);
    // Weighing on or off; switched on with automatic reading ticked, reading starts.
    void setMeasureWeight(bool on, VehicleForm &form, WeightReader *reader);
    // Automatic reading: on opens the port and starts the timer, off stops the timer.
    void setMeasureWeightAuto(bool on, VehicleForm &form, WeightReader *reader);
    static void setWeightComPort(const QString &text);
    static void setWeigthBaud(const QString &text);
    // The weight-file field: the key and the field.
    static void SetWeigthDataFile(const QString &path, VehicleForm &form);

private:
    void applyTrailerHandling(VehicleForm &form, TypeSelection &sel) const;

    bool m_fender = false;
    bool m_cargobox = false;
    bool m_axisDistance = false;
    bool m_pinPos = false;
    int m_offsetWheelPin = 50;
    bool m_weight = false;
    bool m_weightAuto = false;
};

// GetWeight ("获取质量"): the weighing unit's reading when its port is open and its timer
// exists, otherwise the first line of the weight file ("V1.0/MeasureWeightFile") into
// le_TotalWeight_m; a missing or unreadable file is named on the status line. True when a
// value was taken.
bool GetWeight(VehicleForm &form, const WeightReader *reader);
