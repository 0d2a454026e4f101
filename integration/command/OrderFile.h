#pragma once
// The order file "TestCmd.flag" the station host writes into the command folder: section
// "检测信息" with Chinese keys in the local code page, read into the form's vehicle fields.
#include "station/form/VehicleForm.h"

#include <QString>
#include <QStringList>

namespace orderfile {

// The command folder text followed by "/TestCmd.flag" or "/TestResult.flag", as a local path.
QString orderFilePath(const QString &commandFolder);
QString resultFilePath(const QString &commandFolder);

// Index of the vehicle-type entry whose name (the trimmed text from character 4 on, after
// the code) equals `name`; 0 when none does.
int matchVehicleType(const QStringList &entries, const QString &name);

// Reads the order into the form; false when the file cannot be read. `vehicleTypes` are
// the entries of cb_VehicleType; `lineCode` gets "检测线号" (the settings field edit_linecode).
bool readOrder(const QString &path, VehicleForm &form, const QStringList &vehicleTypes, QString *lineCode);

} // namespace orderfile
