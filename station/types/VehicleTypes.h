#pragma once
// The vehicle-type catalogue and what a type code decides by itself: the engine's
// category, which optional items the type has, and whether it is a trailer or a tractor.
// A type is named by the first three characters of its text ("H21 中型普通货车" → "H21");
// the operator may type anything, and only those three characters count.
#include <QString>
#include <QStringList>
#include <Qt>

class QObject;
class QStringListModel;

namespace vehicletypes {

// The 256 entries "code name" in the order of cb_VehicleType; "X99 其他" first.
const QStringList &catalogue();
// A string-list model of the catalogue for cb_VehicleType and its completer.
QStringListModel *createModel(QObject *parent);

// How cb_VehicleType's completer is set up on the same model.
struct CompleterSettings
{
    Qt::CaseSensitivity caseSensitivity = Qt::CaseInsensitive;
    int maxVisibleItems = 80;
    bool autoCompletion = true;
};
inline constexpr CompleterSettings completerSettings{};

// The engine's algorithms by vehicle type (Dimensor::setCategory); the numbers are the
// ones the engine and the record folders use.
enum class Category : int {
    Default = 0,       // trucks with an open body and everything not listed
    SmallCar = 1,      // K32, K33, K42, K43
    SmallBus = 2,      // K31, K41
    Trailer = 3,       // box and van trailers, and every other trailer code
    Flatbed = 4,
    LargeBus = 6,
    Tractor = 7,
    DumpTruck = 8,     // H17, H27, H37
    DumpFlatbed = 10,  // low-bed and dump flatbed trailers, dump flatbed trucks
    Container = 15,
};

// First three characters of a vehicle-type text (fewer when the text is shorter).
QString typeCode(const QString &typeText);
// The category of a type code by the first matching row of the category table.
Category categoryOf(const QString &code);
// Codes whose category row asks for the start-axle selector (H1D, B1E, … category 10).
bool showsStartAxleForDumpFlatbed(const QString &code);

// Optional item groups a type has (switches aside).
bool hasCargoBoxItems(const QString &code);
bool hasSideBoardItems(const QString &code);
// The shorter lists the two settings switches show or hide the groups for.
bool fenderSwitchApplies(const QString &code);
bool cargoboxSwitchApplies(const QString &code);

// What the axle evaluation treats the vehicle as, by the type text's first letter.
enum class VehicleKind { Plain, Tractor, Trailer };
VehicleKind kindOf(const QString &typeText);

} // namespace vehicletypes
