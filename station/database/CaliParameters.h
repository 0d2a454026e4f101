#pragma once
// The CaliParameter table of the local database: calibration values kept by name as text,
// on the default connection.
#include <QString>

namespace CaliParameters {

// The stored value of `name`; when there is none, `def` is stored under the name and
// returned.
QString getParameterDB(const QString &name, const QString &def);
// Stores `value` under `name` (updates the row or inserts one); false when the database
// refused it.
bool setParameterDB(const QString &name, const QString &value);

} // namespace CaliParameters
