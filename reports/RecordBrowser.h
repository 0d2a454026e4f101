#pragma once
// Bringing a stored measurement back into the form: the selected row of the search, or
// the record before or after the one the form shows, in the text order of the record
// numbers. Every statement binds its key.
#include "station/form/VehicleForm.h"

#include <QSqlDatabase>
#include <QString>
#include <array>

namespace reports {

enum class BrowseStep {
    Select, // the given record number; empty: the greatest
    Back,   // the greatest below the given one; empty: the greatest
    Next,   // the smallest above the given one; empty: the smallest
};

struct BrowseResult
{
    enum Status { Shown, NoRecord, QueryFailed } status = NoRecord;
    QString scanPath; // first path of the record's "path" column, for the 3D outline
    bool shown() const { return status == Shown; }
};

// Runs the step's query for `key` and, only when a row comes back, shows it in `form`
// (fillForm): a step past either end or a failing query leaves the form as it was.
BrowseResult showStoredRecord(VehicleForm &form, BrowseStep step, const QString &key,
                              const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

} // namespace reports
