#pragma once
// The station database opened read-only for the report and records commands: a missing,
// unreadable or damaged file is an error, never a new file.
#include <QString>

// Opens "../database/database.db" on the default connection; false with `error` set.
bool openRecordsDatabase(QString *error);
void closeRecordsDatabase();
