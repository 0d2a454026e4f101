#pragma once
// The main measuring form as values: one member per widget, named after it, holding what
// the widget shows (text or index, enabled, visible), and the state the workflow, the
// judgement, the store, the report and the browser share about the form.
//
// The window binds its widgets to one VehicleForm both ways; the rules, the judgement, the
// store, the readers and the outside parties read and write the values only, so they run
// and are tested without widgets. A copy is a snapshot: requests to outside parties take
// one and never hold a reference to the window's form.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <array>

// A line edit (or label) as the form shows it.
struct FormField
{
    QString text;
    bool enabled = true;
    bool visible = true;

    bool operator==(const FormField &o) const
    {
        return text == o.text && enabled == o.enabled && visible == o.visible;
    }
    bool operator!=(const FormField &o) const { return !(*this == o); }
};

// A combo box: the current index and the current (for an editable box: the edit) text.
struct FormChoice
{
    int index = 0;
    QString text;
    bool enabled = true;
    bool visible = true;

    bool operator==(const FormChoice &o) const
    {
        return index == o.index && text == o.text && enabled == o.enabled && visible == o.visible;
    }
    bool operator!=(const FormChoice &o) const { return !(*this == o); }
};

// A check box of the form or the settings page.
struct FormCheck
{
    bool checked = false;
    bool enabled = true;
    bool visible = true;

    bool operator==(const FormCheck &o) const
    {
        return checked == o.checked && enabled == o.enabled && visible == o.visible;
    }
    bool operator!=(const FormCheck &o) const { return !(*this == o); }
};

// Indexes of cb_CheckType.
enum class CheckType : int { InUse = 0, NewVehicle = 1 };

struct VehicleForm
{
    // ---- vehicle -------------------------------------------------------------------
    FormChoice cb_VehicleType;   // editable; text = edit text ("H21 中型普通货车" or anything typed)
    FormField le_plateNo;
    FormChoice cb_PlateNoType;   // entries PlateTypeCodes(); text = the code
    FormField le_VIN;
    FormField le_VehicleOwner;
    FormChoice cb_CheckType;     // 0 "在用车检测", 1 "新车检测"
    FormField le_Serialnumber;   // record number
    FormField le_CheckNo;
    FormChoice cb_StartAxis;     // entries StartAxisEntries(); hidden unless a trailer type with axle measuring
    FormField le_surveyor;       // the logged-in operator's name

    // ---- declared values ("车辆标准尺寸") --------------------------------------------
    FormField le_length, le_width, le_height;
    FormField le_LeftFender, le_RightFender;
    FormField le_CargoboxLength, le_CargoboxWidth, le_CargoboxHeight;
    FormField le_TotalWeight;
    FormField le_AxisDis1, le_AxisDis2, le_AxisDis3, le_AxisDis4;

    // ---- measured values ("仪器测量结果") ---------------------------------------------
    FormField le_length_m, le_width_m, le_height_m;
    FormField le_LeftFender_m, le_RightFender_m;
    FormField le_CargoboxLength_m, le_CargoboxWidth_m, le_CargoboxHeight_m;
    FormField le_TotalWeight_m;
    FormField le_AxisDis1_m, le_AxisDis2_m, le_AxisDis3_m, le_AxisDis4_m;

    // ---- live readings, settings fields and the status line ------------------------
    FormField edit_Weight;       // "重量值": the weighing unit's live reading
    FormField edit_WeightFile;   // the weight-file field of the settings page ("V1.0/MeasureWeightFile")
    FormField lb_InfoLabel;      // the status line
    // Settings page: "read the weighing unit automatically" ("V1.0/CheckWeight"); enabled
    // only while weighing is on.
    FormCheck cb_MeasureWeightAuto;

    // A group's labels (and, for the axle distances, cb_MeasureAxisDistance) follow the
    // visibility of its first declared field: le_LeftFender (side boards),
    // le_CargoboxLength (cargo box), le_TotalWeight (curb mass), le_AxisDis1 (axle
    // distances); label_StartEndAxis follows cb_StartAxis.

    // ---- state shared by workflow, store, report and browser -------------------------
    bool SavedRecordShown = false;             // the form shows a stored record
    QString SavedRecordTime;                   // its time, "yyyy年MM月dd日hh:mm"
    std::array<QString, 4> SavedRecordImages;  // its pictures, CapImg1..CapImg4 as stored
    QString imageName;                         // braced UUID of the last completion
    QString recordBase;                        // the engine's record base path of this measurement
    int category = 0;                          // vehicle-type category of the selected type
    bool offlineTest = false;                  // the last completion came from the offline test
    bool fieldsLocked = false;                 // browsing locked the input fields; NewMeasurement clears

    // Every line-edit member with its widget name, in declaration order (for binding,
    // form files and tests).
    QList<QPair<QString, FormField *>> textFields();
    QList<QPair<QString, const FormField *>> textFields() const;
    // Every combo-box member with its widget name.
    QList<QPair<QString, FormChoice *>> choices();
    QList<QPair<QString, const FormChoice *>> choices() const;
    FormField *textField(const QString &widgetName);
    FormChoice *choice(const QString &widgetName);

    // The field-enable operation of the workflow: enables or disables the input fields
    // (vehicle data, type, check type and the declared values) and sets fieldsLocked to
    // the opposite.
    void setInputFieldsEnabled(bool enabled);

    bool operator==(const VehicleForm &o) const;
    bool operator!=(const VehicleForm &o) const { return !(*this == o); }
};

// Entries of cb_PlateNoType: "01" to "25", "51", "52", "99".
QStringList PlateTypeCodes();
// Entries of cb_CheckType: "在用车检测", "新车检测".
QStringList CheckTypeEntries();
// Entries of cb_StartAxis: "2", "2.5", "3", "3.5", "4", "5".
QStringList StartAxisEntries();

// The station's own identity as the settings pages hold it; outside parties read it with
// each request (the settings fields are read at every call).
struct StationIdentity
{
    QString dept;      // SETTING.dept, station name ("单位名称")
    QString linecode;  // lane code, edit_linecode
    QString jyjgbh;    // inspection body number, lejyjgbh ("V1.0/Jyjgbh")
    QString gwjysbbh;  // station equipment number, legwjysbbh ("V1.0/Gwjysbbh")
    QString localIP;   // edit_LocalIP ("V1.0/LocalIP")
};
