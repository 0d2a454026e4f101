#pragma once
// The station database opened read-only for the report and records commands: a missing,
// unreadable or damaged file is an error, never a new file.
#include "reports/RecordBrowser.h"

#include <QString>

// Opens "../database/database.db" on the default connection; false with `error` set.
bool openRecordsDatabase(QString *error);
void closeRecordsDatabase();

// Opens the database and shows stored record ID in `form` (`found` says where its scans
// are). 0, or the tools' exit code of the refusal with the reason on standard error: 2 the
// database cannot be read, 4 no such record. The database stays open either way.
int openStoredRecord(const QString &id, VehicleForm *form, reports::BrowseResult *found);
