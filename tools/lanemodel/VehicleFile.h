#pragma once
// Vehicles beyond the catalogue, described in JSON:
//   {"name": "lowloader", "category": 4, "curbMass": 9000,
//    "boxes": [{"s": [0, 2300], "x": [-1250, 1250], "z": [400, 3800], "kind": "cab"}, ...],
//    "axles": [1400, 4800, 12000], "wheelRadius": 500, "kingpin": 5200, "kingpinLength": 500,
//    "truth": {"length": 16000, "width": 2500, "height": 3800, ...}}
// "kind" is one of body, cab, mirror, wheel, board, floor, deck, kingpin (default body).
// Missing truth values are taken from the boxes (mirrors left out) and the axles.
#include "tools/lanemodel/Vehicle.h"

#include <QJsonObject>
#include <QString>

namespace lanemodel {

// False with a reason when the description has no boxes or a malformed one.
bool vehicleFromJson(const QJsonObject &o, Vehicle *vehicle, QString *error);
bool loadVehicleFile(const QString &path, Vehicle *vehicle, QString *error);

} // namespace lanemodel
