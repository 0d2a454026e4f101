#pragma once
// Judgement of a measurement: each measured value against its declared value, with the
// tolerance of the check type (new vehicles strict, vehicles in use normal), whichever
// of the relative and the absolute tolerance is more lenient.
//
// A measured value that is not a positive number (empty, not a number, 0 or below, as a
// side board of 0 − floor after too few frames) is never a pass: its item fails and is
// named in invalidItems. Side boards and the cargo box are judged in per cent like the
// overall dimensions (1 % strict, 2 % normal), and only for types that have them (the
// types whose groups the form shows; the report prints "/" for the others).
//
// An optional item with neither a declared nor a measured value was neither asked for nor
// measured: it is not judged (0, "/"), and it is no invalid measurement either. The lane
// never measures the cargo box's height, so a declared height alone (orders default it to
// "0") is not judged.
#include "station/form/VehicleForm.h"

#include <QString>
#include <QStringList>

// Verdict codes of the optional items.
enum class ItemVerdict : int { NotMeasured = 0, Pass = 1, Fail = 2 };

struct Tolerance
{
    double relativePercent; // 1 strict, 2 normal
    double absoluteMm;      // 50 strict, 100 normal
    static Tolerance forCheckType(int checkTypeIndex);
};

// Which optional items are judged (the item switches as the window mirrors them).
struct JudgementSwitches
{
    bool measureWeight = false;   // "V1.0/MeasureWeight"
    bool measureFender = false;   // "V1.0/MeasureFender"
    bool measureCargobox = false; // "V1.0/MeasureCargobox"
    static JudgementSwitches fromSettings();
};

struct ResultVerdicts
{
    bool judged = false;
    bool lengthPass = true, widthPass = true, heightPass = true;
    bool dimensionsPass = true; // the three together
    // (measured − declared) / declared × 100; not a number when nothing was declared.
    double lengthPercent = 0, widthPercent = 0, heightPercent = 0;
    // 0 not measured, 1 pass, 2 fail.
    int curbMass = 0, sideBoards = 0;
    int cargoLength = 0, cargoWidth = 0, cargoHeight = 0, cargoBox = 0;
    // Items whose measured value is not a positive number, in the operator's words.
    QStringList invalidItems;
};

namespace judgement {

// Text of a number field as a number (empty or not a number: 0).
double fieldValue(const FormField &field);
// The measured value is a positive number.
bool validMeasurement(const FormField &field);
// The form holds a declared or a measured value for the item (a text that is not blank).
bool itemEntered(const FormField &declared, const FormField &measured);

// One of length, width, height: |p| within the relative tolerance or |d| within the
// absolute one, and a valid measured value.
bool dimensionPasses(const FormField &declared, const FormField &measured, const Tolerance &t);
// Length, width and height together, as the store judges again at saving.
bool dimensionsPass(const VehicleForm &form);

ResultVerdicts judge(const VehicleForm &form, const JudgementSwitches &switches);

// "合格" / "不合格".
QString verdictText(bool pass);
// "/" (not measured), "合格", "不合格".
QString verdictText(int itemVerdict);
// "测量结果:%1" with the overall dimension verdict.
QString resultText(bool dimensionsPass);
// For the status line: "测量值无效：左栏板高度、右栏板高度", empty when all are valid.
QString invalidItemsText(const ResultVerdicts &v);

} // namespace judgement
