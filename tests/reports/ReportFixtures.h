/*
 * Builds the inputs the report tests start from. truckForm fills a VehicleForm, and measureValues
 * lays a form out as MEASURE values. insertMeasure then binds any such list into one positional
 * insert, so a test can add rows without going through the station. RecordedMessages stands in for
 * the operator dialogs, and pageFields reads back the lines of a page rendered from
 * placeholderTemplate.
 */
#pragma once
// Shared fixtures of the report and browsing tests: a complete truck form, the
// placeholder template, a recording OperatorMessages, and MEASURE rows written the way
// the store writes them (41 values bound in column order).
#include "reports/MeasureRecord.h"
#include "station/form/OperatorMessages.h"
#include "station/form/VehicleForm.h"

#include "TestPaths.h"

#include <QMap>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

// Each call appends its kind, title and text to shown, in call order. question always answers
// false, so a flow that asks takes its "no" path.
struct RecordedMessages : OperatorMessages
{
    struct Shown
    {
        QString kind, title, text;
    };
    QList<Shown> shown;
    void information(const QString &t, const QString &x) override { shown.append({"information", t, x}); }
    void warning(const QString &t, const QString &x) override { shown.append({"warning", t, x}); }
    bool question(const QString &t, const QString &x) override
    {
        shown.append({"question", t, x});
        return false;
    }
};

inline QString placeholderTemplate()
{
    // LANE_TEST_DATA_DIR is a string literal macro joined to the path at compile time.
    return QStringLiteral(LANE_TEST_DATA_DIR "/reports/every_placeholder.htm");
}

// A medium box truck, measured, every field filled.
inline VehicleForm truckForm()
{
    VehicleForm f;
    f.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
    f.le_plateNo.text = QStringLiteral("粤A12345");
    f.cb_PlateNoType.index = 0;
    f.cb_PlateNoType.text = QStringLiteral("01");
    f.le_VIN.text = QStringLiteral("LGAX2C354E1000002");
    f.le_VehicleOwner.text = QStringLiteral("张三");
    f.cb_CheckType.index = 0;
    f.cb_CheckType.text = QStringLiteral("在用车检测");
    f.le_Serialnumber.text = QStringLiteral("01202601010001");
    f.le_CheckNo.text = QStringLiteral("1");
    f.le_length.text = QStringLiteral("6000");
    f.le_width.text = QStringLiteral("2500");
    f.le_height.text = QStringLiteral("3000");
    f.le_length_m.text = QStringLiteral("6060");
    f.le_width_m.text = QStringLiteral("2520");
    f.le_height_m.text = QStringLiteral("2990");
    f.le_LeftFender.text = QStringLiteral("600");
    f.le_RightFender.text = QStringLiteral("600");
    f.le_LeftFender_m.text = QStringLiteral("598");
    f.le_RightFender_m.text = QStringLiteral("603");
    f.le_CargoboxLength.text = QStringLiteral("6190");
    f.le_CargoboxWidth.text = QStringLiteral("2300");
    f.le_CargoboxLength_m.text = QStringLiteral("6200");
    f.le_CargoboxWidth_m.text = QStringLiteral("2295");
    f.le_CargoboxHeight_m.text = QStringLiteral("1500");
    f.le_TotalWeight.text = QStringLiteral("14000");
    f.le_TotalWeight_m.text = QStringLiteral("14460");
    f.le_AxisDis1.text = QStringLiteral("4500");
    f.le_AxisDis1_m.text = QStringLiteral("4496");
    f.le_AxisDis2.text = QStringLiteral("1300");
    f.le_AxisDis2_m.text = QStringLiteral("1302");
    f.imageName = QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}");
    return f;
}

// "name=value" lines of a page made from the placeholder template, entities undone.
inline QMap<QString, QString> pageFields(const QString &html)
{
    QMap<QString, QString> out;
    // MultilineOption makes ^ and $ match at every line, so each "word=rest" line becomes one
    // entry. A name that appears twice keeps its last value.
    static const QRegularExpression line(QStringLiteral("^(\\w+)=(.*)$"), QRegularExpression::MultilineOption);
    auto it = line.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        QString v = m.captured(2);
        v.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
        // &amp; is undone last, so "&amp;lt;" becomes "&lt;" and not "<".
        v.replace("&amp;", "&");
        out.insert(m.captured(1), v);
    }
    return out;
}

// The 41 MEASURE values of a saved form, in column order, as the store binds them: the
// texts of the fields, NULL for weight and axle distances when not measured.
inline QVariantList measureValues(const VehicleForm &f, const QString &time, const QString &path,
                                  const std::array<QString, 4> &pictures, bool weight = true,
                                  bool axles = true)
{
    // An Int-typed null QVariant, which binds as SQL NULL.
    const QVariant null(QMetaType(QMetaType::Int));
    // opt gives the field's text when that part was measured and the null otherwise.
    auto opt = [&](bool on, const FormField &x) { return on ? QVariant(x.text) : null; };
    // Three fixed texts fill their columns. pictures[0] and [1] follow the height fields, and [2]
    // and [3] follow the cargo box fields. The IsNewVehicle position gets a bool from comparing
    // the check type index with CheckType::NewVehicle.
    return {f.le_Serialnumber.text, f.le_plateNo.text, f.cb_VehicleType.text, f.le_length_m.text,
            f.le_width_m.text, f.le_height_m.text, f.le_VIN.text, time, QStringLiteral("admin"),
            f.le_VehicleOwner.text, QStringLiteral("01"), path, QStringLiteral("否"), f.le_length.text,
            f.le_width.text, f.le_height.text, pictures[0], pictures[1], f.le_LeftFender.text,
            f.le_RightFender.text, f.le_LeftFender_m.text, f.le_RightFender_m.text,
            f.le_CargoboxLength.text, f.le_CargoboxWidth.text, f.le_CargoboxLength_m.text,
            f.le_CargoboxWidth_m.text, pictures[2], pictures[3],
            f.cb_CheckType.index == int(CheckType::NewVehicle), f.cb_PlateNoType.text,
            opt(weight, f.le_TotalWeight), opt(weight, f.le_TotalWeight_m), opt(axles, f.le_AxisDis1),
            opt(axles, f.le_AxisDis1_m), opt(axles, f.le_AxisDis2), opt(axles, f.le_AxisDis2_m),
            opt(axles, f.le_AxisDis3), opt(axles, f.le_AxisDis3_m), opt(axles, f.le_AxisDis4),
            opt(axles, f.le_AxisDis4_m), f.le_CheckNo.text};
}

inline bool insertMeasure(const QVariantList &values, QString *error = nullptr)
{
    // A QSqlQuery built without a database uses the default connection.
    QSqlQuery q;
    QStringList marks;
    // One '?' per value, so 41 values give "values(?, ?, …)" with 41 marks. The list must have as
    // many values as the table has columns, or exec fails.
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("insert into MEASURE values(%1)").arg(marks.join(", ")));
    for (const QVariant &v : values)
        q.addBindValue(v);
    const bool ok = q.exec();
    // The error text is set only when exec fails and a pointer was given.
    if (!ok && error)
        *error = q.lastError().text();
    return ok;
}
