#pragma once
// Synthetic vehicles made of axis-aligned boxes, with the true values a measurement of
// them should give. Coordinates: s along the vehicle in mm from its front (negative
// values lie ahead of the front, e.g. mirror arms), x across in mm with the vehicle's
// centre line at 0 (positive to the vehicle's left, the left scanner's side), z height
// above the road in mm.
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace lanemodel {

enum class PartKind { Body, Cab, Mirror, Wheel, Board, Floor, Deck, Kingpin };

struct Box
{
    double s0 = 0, s1 = 0;
    double x0 = 0, x1 = 0;
    double z0 = 0, z1 = 0;
    PartKind kind = PartKind::Body;
};

// What a perfect measurement of the vehicle gives (mm, kg); 0 where not applicable.
struct Truth
{
    double length = 0;       // body length, mirrors and arms excluded
    double width = 0;        // body width, mirrors excluded
    double height = 0;
    int leftBoard = 0;       // side-board height above the cargo floor, left side
    int rightBoard = 0;
    int cargoWidth = 0;      // inner width of the cargo box
    int cargoLength = 0;     // inner length of the cargo box
    int deckLength = 0;      // trailer deck (or trailer box) length
    int deckWidth = 0;
    int deckHeight = 0;      // highest point of the trailer part
    int kingpin = 0;         // distance of the kingpin from the vehicle front
    std::vector<int> axleDistances;
    int curbMass = 0;

    QJsonObject toJson() const;
};

struct Axle
{
    double s = 0;            // from the vehicle front
    double wheelRadius = 500;
};

struct Vehicle
{
    QString name;
    int category = 0;        // the station's vehicle-type category it belongs to
    std::vector<Box> boxes;
    std::vector<Axle> axles;
    double kingpinS = -1;    // kingpin position from the front; < 0 when none
    double kingpinLength = 0; // along the lane, how long the kingpin blocks the light curtain
    Truth truth;

    // Extent along s of everything, mirrors included (what the scanners can see).
    double frontS() const;
    double rearS() const;
};

// A plain box body with optional mirrors: the generator's basic vehicle.
Vehicle boxVehicle(double length, double width, double height, bool mirrors = true);

// The catalogue: car, van, bus, boxtruck, cargotruck, tractor, boxsemi, flatbed,
// container, dumpflatbed, and flatbedclose and containerclose (their trailers coupled
// 700 mm behind the cab). Unknown names give an empty vehicle (no boxes).
Vehicle catalogueVehicle(const QString &name);
QStringList catalogueNames();

} // namespace lanemodel
