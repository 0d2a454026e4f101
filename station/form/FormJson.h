#pragma once
// A VehicleForm as a JSON object, for the headless tools: text fields by widget name as
// strings, combo boxes as {"index", "text"}, plus imageName, recordBase, category,
// offlineTest and the saved-record state. Reading accepts for a combo box a string (its
// text), a number (its index) or the object; for a text field a string or a number.
#include "station/form/VehicleForm.h"

#include <QJsonObject>
#include <QStringList>

namespace formjson {

QJsonObject toJson(const VehicleForm &form);
// Fills the fields the object names and leaves the others; unknown names are listed in
// `unknown` (a misspelt field must not pass silently). False when a value has the wrong
// type.
bool fromJson(const QJsonObject &object, VehicleForm *form, QStringList *unknown = nullptr,
              QString *error = nullptr);

} // namespace formjson
