#pragma once
// One stored measurement (a MEASURE row) as the browser and the search see it: the 41
// columns in table order, how each is shown in the result table and where each goes in
// the main form.
#include "station/form/VehicleForm.h"

#include <QString>
#include <QVariant>
#include <QVector>
#include <array>

namespace reports {

// Columns of MEASURE in table order (0-based, as the table was created).
enum MeasureColumn : int {
    ColId = 0, ColCarNumber, ColCarStyle, ColLength, ColWidth, ColHeight, ColVehicleId, ColTime,
    ColWorker, ColDepartment, ColLineCode, ColPath, ColIsUpload, ColLengthMan, ColWidthMan,
    ColHeightMan, ColCapImg1, ColCapImg2, ColLeftFender, ColRightFender, ColLeftFenderMan,
    ColRightFenderMan, ColCargoBoxLength, ColCargoBoxWidth, ColCargoBoxLengthMan,
    ColCargoBoxWidthMan, ColCapImg3, ColCapImg4, ColIsNewVehicle, ColHpzl, ColZbzlMan, ColZbzl,
    ColAxisDis1Man, ColAxisDis1, ColAxisDis2Man, ColAxisDis2, ColAxisDis3Man, ColAxisDis3,
    ColAxisDis4Man, ColAxisDis4, ColCheckNo,
    MeasureColumnCount
};

struct ColumnSpec
{
    const char *name; // MEASURE column name
    QString header;   // result-table header
    int width;        // result-table width in pixels; 0: the view's default
    bool hidden;      // hidden in the result table (and left out of the CSV)
};

// Every column with its header, width and visibility in the result table.
const std::array<ColumnSpec, MeasureColumnCount> &measureColumns();
// "id, carnumber, …, CheckNo": the columns by name in table order, so a row reads the
// same whatever the order the file's table was created with.
QString measureColumnList();

using MeasureRow = QVector<QVariant>;

// The text a stored value is shown as: its text form; NULL is empty.
QString shownText(const QVariant &value);
// "2015-0608 11:07" → "2015年06月08日11:07"; a text that does not parse stays as stored.
QString displayTime(const QString &stored);
// The first scan file of the path column ("…$0.rec;…$1.rec;…$F.rec;" → "…$0.rec").
QString firstScanPath(const QString &pathColumn);

// Shows a stored row in the form: every field the row holds (declared and measured side
// boards and cargo box read from their swapped columns), the saved time and pictures,
// SavedRecordShown, and the input fields locked. Fields the row cannot hold (the
// cargo-box heights) are cleared, so nothing of the measurement shown before stays
// beside the stored record.
void fillForm(VehicleForm &form, const MeasureRow &row);

} // namespace reports
