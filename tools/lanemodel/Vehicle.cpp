/*
 * Defines the catalogue of test vehicles as sets of axis-aligned boxes in vehicle coordinates: s
 * along the vehicle from its front, x across and z height, each box tagged with a PartKind. Small
 * helpers add symmetric body boxes, mirror pairs, axles with their wheels, and tractor units with
 * a kingpin. Each factory also fills Truth with the reference dimensions the geometry implies.
 * catalogueVehicle picks a factory by case-insensitive name; Truth::toJson serialises the
 * reference values; frontS and rearS give the vehicle's extent along s.
 */
#include "tools/lanemodel/Vehicle.h"

#include <QJsonArray>
#include <algorithm>

namespace lanemodel {
namespace {

Box box(double s0, double s1, double halfWidth, double z0, double z1, PartKind kind = PartKind::Body)
{
    // The box is symmetric about the centre line, x in [-halfWidth, halfWidth].
    return Box{s0, s1, -halfWidth, halfWidth, z0, z1, kind};
}

// A pair of mirrors standing out `reach` mm beyond the body side at half width `hw`.
void addMirrors(Vehicle &v, double s0, double s1, double hw, double reach, double z0, double z1)
{
    // One mirror lies on each side, just outside x = ±hw, so mirrors widen the vehicle by `reach`
    // per side.
    v.boxes.push_back(Box{s0, s1, hw, hw + reach, z0, z1, PartKind::Mirror});
    v.boxes.push_back(Box{s0, s1, -hw - reach, -hw, z0, z1, PartKind::Mirror});
}

void addAxles(Vehicle &v, std::initializer_list<double> positions, double radius, double hw)
{
    for (double s : positions) {
        v.axles.push_back(Axle{s, radius});
        // Wheels stay inside the body outline so they never widen the vehicle.
        v.boxes.push_back(Box{s - radius, s + radius, hw - 350, hw - 50, 0, 2 * radius, PartKind::Wheel});
        v.boxes.push_back(Box{s - radius, s + radius, -hw + 50, -hw + 350, 0, 2 * radius, PartKind::Wheel});
    }
    // Axles are sorted by s, so a second call merges into one ordered list. The distances are then
    // rebuilt from scratch.
    std::sort(v.axles.begin(), v.axles.end(), [](const Axle &a, const Axle &b) { return a.s < b.s; });
    v.truth.axleDistances.clear();
    // Distances between neighbouring axles are truncated to int; for the car that is 3600 - 900 =
    // 2700.
    for (size_t i = 1; i < v.axles.size(); ++i)
        v.truth.axleDistances.push_back(int(v.axles[i].s - v.axles[i - 1].s));
}

// Tractor unit of the semi-trailer combinations: cab 2300 long, chassis up to 6000.
void addTractorUnit(Vehicle &v)
{
    v.boxes.push_back(box(0, 2300, 1250, 400, 3800, PartKind::Cab));
    // The chassis sits below the trailer deck height of the semi factories, which start at z =
    // 1250.
    v.boxes.push_back(box(2300, 6200, 1000, 800, 1250));
    addMirrors(v, -350, -150, 1250, 200, 1900, 2300);
    // The kingpin window is [4950, 5450], which lies inside the chassis box and under the trailer
    // from s = 5000.
    v.kingpinS = 5200;
    v.kingpinLength = 500;
}

Vehicle car()
{
    Vehicle v;
    v.name = QStringLiteral("car");
    v.category = 1;
    // Lower body over the full length, with a cab box on top giving the 1450 height.
    v.boxes.push_back(box(0, 4500, 900, 250, 900));
    v.boxes.push_back(box(1300, 3700, 800, 900, 1450, PartKind::Cab));
    // The mirrors sit behind the front, so frontS stays 0 for the car.
    addMirrors(v, 1600, 1750, 900, 130, 920, 1080);
    addAxles(v, {900, 3600}, 320, 900);
    v.truth.length = 4500;
    v.truth.width = 1800;
    v.truth.height = 1450;
    v.truth.curbMass = 1400;
    return v;
}

Vehicle van()
{
    Vehicle v;
    v.name = QStringLiteral("van");
    v.category = 2;
    // A single body box, so the van's truth dimensions match it directly.
    v.boxes.push_back(box(0, 5400, 1000, 300, 2300));
    addMirrors(v, 900, 1050, 1000, 180, 1500, 1750);
    addAxles(v, {1000, 4300}, 350, 1000);
    v.truth.length = 5400;
    v.truth.width = 2000;
    v.truth.height = 2300;
    v.truth.curbMass = 2600;
    return v;
}

Vehicle bus()
{
    Vehicle v;
    v.name = QStringLiteral("bus");
    v.category = 6;
    // The bus mirrors give frontS = -450, which moves the passage start and adds to the travel in
    // Motion.
    v.boxes.push_back(box(0, 12000, 1275, 350, 3300));
    // Bus mirrors hang on arms ahead of the front.
    addMirrors(v, -450, -250, 1275, 250, 1800, 2400);
    addAxles(v, {2600, 8600}, 520, 1275);
    v.truth.length = 12000;
    v.truth.width = 2550;
    v.truth.height = 3300;
    v.truth.curbMass = 12500;
    return v;
}

Vehicle boxTruck()
{
    Vehicle v;
    v.name = QStringLiteral("boxtruck");
    v.category = 0;
    v.boxes.push_back(box(0, 2000, 1200, 400, 3000, PartKind::Cab));
    // A narrow, low box joins the cab to the cargo box.
    v.boxes.push_back(box(2000, 2200, 900, 700, 1100));
    v.boxes.push_back(box(2200, 9000, 1250, 1000, 3600));
    addMirrors(v, -300, -100, 1200, 250, 1900, 2300);
    addAxles(v, {1300, 6500}, 500, 1250);
    v.truth.length = 9000;
    v.truth.width = 2500;
    v.truth.height = 3600;
    v.truth.curbMass = 8200;
    return v;
}

// Open cargo body: floor 1200 high, boards 800 above it, 50 mm thick.
Vehicle cargoTruck()
{
    Vehicle v;
    v.name = QStringLiteral("cargotruck");
    v.category = 0;
    const double floorTop = 1200, boardTop = 2000, hw = 1250, t = 50;
    const double s0 = 2400, s1 = 9000;
    v.boxes.push_back(box(0, 2200, 1200, 400, 3000, PartKind::Cab));
    v.boxes.push_back(box(2200, 2400, 900, 700, 1100));
    v.boxes.push_back(box(s0, s1, hw, 900, floorTop, PartKind::Floor));
    // Side boards lie inside ±hw, and the front and rear boards span the full width, so together
    // they close the cargo area.
    v.boxes.push_back(Box{s0, s1, hw - t, hw, floorTop, boardTop, PartKind::Board});
    v.boxes.push_back(Box{s0, s1, -hw, -hw + t, floorTop, boardTop, PartKind::Board});
    v.boxes.push_back(box(s0, s0 + t, hw, floorTop, boardTop, PartKind::Board));
    v.boxes.push_back(box(s1 - t, s1, hw, floorTop, boardTop, PartKind::Board));
    addMirrors(v, -300, -100, 1200, 250, 1900, 2300);
    addAxles(v, {1400, 7000}, 500, 1250);
    v.truth.length = 9000;
    v.truth.width = 2500;
    v.truth.height = 3000;
    // Example: board height 2000 - 1200 = 800. Cargo width 2 * (1250 - 50) = 2400. Cargo length
    // 6600 - 100 = 6500 (inside the end boards).
    v.truth.leftBoard = int(boardTop - floorTop);
    v.truth.rightBoard = int(boardTop - floorTop);
    v.truth.cargoWidth = int(2 * (hw - t));
    v.truth.cargoLength = int(s1 - s0 - 2 * t);
    v.truth.curbMass = 7800;
    return v;
}

// Vehicle whose cab is wider than its cargo body (the engine's tractor category).
Vehicle tractor()
{
    Vehicle v;
    v.name = QStringLiteral("tractor");
    v.category = 8;
    const double floorTop = 1100, boardTop = 1700, hw = 1100, t = 50;
    const double s0 = 2300, s1 = 6500;
    // The cab is 1250 wide each side while the rear body is 1100, so the cab is the widest part.
    v.boxes.push_back(box(0, 2100, 1250, 400, 2900, PartKind::Cab));
    v.boxes.push_back(box(s0, s1, hw, 800, floorTop, PartKind::Floor));
    v.boxes.push_back(Box{s0, s1, hw - t, hw, floorTop, boardTop, PartKind::Board});
    v.boxes.push_back(Box{s0, s1, -hw, -hw + t, floorTop, boardTop, PartKind::Board});
    v.boxes.push_back(box(s0, s0 + t, hw, floorTop, boardTop, PartKind::Board));
    v.boxes.push_back(box(s1 - t, s1, hw, floorTop, boardTop, PartKind::Board));
    addMirrors(v, -300, -100, 1250, 200, 1800, 2200);
    addAxles(v, {1300, 5200}, 480, 1100);
    v.truth.length = 6500;
    v.truth.width = 2200; // the rear part: the cab's extra width does not count
    v.truth.height = 2900;
    v.truth.leftBoard = int(boardTop - floorTop);
    v.truth.rightBoard = int(boardTop - floorTop);
    // Cargo width 2 * 1050 = 2100 and cargo length 4200 - 100 = 4100.
    v.truth.cargoWidth = int(2 * (hw - t));
    v.truth.cargoLength = int(s1 - s0 - 2 * t);
    v.truth.curbMass = 5200;
    return v;
}

void semiTruth(Vehicle &v, double trailerFront, double trailerRear, double hw, double top)
{
    // The tractor front is at s = 0, so the trailer rear is also the overall length.
    v.truth.length = trailerRear;
    v.truth.width = 2 * hw;
    // The height is at least the tractor cab's 3800, so a flatbed with a deck top of 1550 reports
    // 3800 while the box semi reports 4000.
    v.truth.height = std::max(3800.0, top);
    v.truth.deckLength = int(trailerRear - trailerFront);
    v.truth.deckWidth = int(2 * hw);
    v.truth.deckHeight = int(top);
    // The kingpin must be set before semiTruth is called, which the factories do by adding the
    // tractor unit first.
    v.truth.kingpin = int(v.kingpinS);
}

Vehicle boxSemi()
{
    Vehicle v;
    v.name = QStringLiteral("boxsemi");
    v.category = 3;
    addTractorUnit(v);
    // The trailer box starts at s = 5000, inside the kingpin window, so the curtain sees the
    // trailer over the kingpin.
    v.boxes.push_back(box(5000, 18000, 1275, 1250, 4000));
    addAxles(v, {1400, 4800, 14500, 15800, 17100}, 500, 1250);
    semiTruth(v, 5000, 18000, 1275, 4000);
    v.truth.curbMass = 15000;
    return v;
}

Vehicle flatbed()
{
    Vehicle v;
    v.name = QStringLiteral("flatbed");
    v.category = 4;
    addTractorUnit(v);
    v.boxes.push_back(box(5000, 18000, 1250, 1250, 1550, PartKind::Deck));
    addAxles(v, {1400, 4800, 14500, 15800, 17100}, 500, 1250);
    semiTruth(v, 5000, 18000, 1250, 1550);
    v.truth.curbMass = 13000;
    return v;
}

Vehicle container()
{
    Vehicle v;
    v.name = QStringLiteral("container");
    v.category = 15;
    addTractorUnit(v);
    // Container chassis: two main beams and the cross members at the container's corners.
    v.boxes.push_back(Box{5000, 17200, 400, 700, 1250, 1500, PartKind::Deck});
    v.boxes.push_back(Box{5000, 17200, -700, -400, 1250, 1500, PartKind::Deck});
    // Cross members at the front, rear and middle of the chassis span the full width.
    v.boxes.push_back(box(5000, 5300, 1250, 1250, 1550, PartKind::Deck));
    v.boxes.push_back(box(16900, 17200, 1250, 1250, 1550, PartKind::Deck));
    v.boxes.push_back(box(10900, 11300, 1250, 1250, 1550, PartKind::Deck));
    // The trailer axles sit further forward than on the 18000 trailers, because this chassis ends
    // at 17200.
    addAxles(v, {1400, 4800, 13800, 15100, 16400}, 500, 1250);
    semiTruth(v, 5000, 17200, 1250, 1550);
    v.truth.curbMass = 12000;
    return v;
}

// Dump flatbed: a raised gooseneck ahead of a lower loading surface.
Vehicle dumpFlatbed()
{
    Vehicle v;
    v.name = QStringLiteral("dumpflatbed");
    v.category = 10;
    addTractorUnit(v);
    // The gooseneck at 5000–8000 stands higher than the loading surface behind it.
    v.boxes.push_back(box(5000, 8000, 1250, 1250, 2600, PartKind::Deck));
    v.boxes.push_back(box(8000, 18000, 1250, 950, 1200, PartKind::Deck));
    addAxles(v, {1400, 4800, 14500, 15800, 17100}, 480, 1250);
    // The deck is measured from the loading surface (10000 long), while the deck height is the
    // gooseneck top of 2600.
    semiTruth(v, 8000, 18000, 1250, 2600);
    v.truth.curbMass = 14000;
    return v;
}

// Tractor unit coupled close behind its cab: 700 mm between the cab and the trailer's
// front, the chassis hidden under the trailer from there on.
void addCloseTractorUnit(Vehicle &v)
{
    v.boxes.push_back(box(0, 2300, 1250, 400, 3800, PartKind::Cab));
    v.boxes.push_back(box(2300, 4500, 1000, 800, 1250));
    addMirrors(v, -350, -150, 1250, 200, 1900, 2300);
    // The kingpin window is [3550, 4050], inside the short chassis and under the deck that starts
    // at 3000.
    v.kingpinS = 3800;
    v.kingpinLength = 500;
}

// Flatbed semi-trailer whose deck begins 700 mm behind the cab.
Vehicle flatbedClose()
{
    Vehicle v;
    v.name = QStringLiteral("flatbedclose");
    v.category = 4;
    addCloseTractorUnit(v);
    v.boxes.push_back(box(3000, 18000, 1250, 1250, 1550, PartKind::Deck));
    // The second axle moves to 3600 to stay under the shortened chassis.
    addAxles(v, {1400, 3600, 14500, 15800, 17100}, 500, 1250);
    // Deck length 18000 - 3000 = 15000.
    semiTruth(v, 3000, 18000, 1250, 1550);
    v.truth.curbMass = 13500;
    return v;
}

// Container chassis 700 mm behind the cab: main beams and cross members at the corners.
Vehicle containerClose()
{
    Vehicle v;
    v.name = QStringLiteral("containerclose");
    v.category = 15;
    addCloseTractorUnit(v);
    v.boxes.push_back(Box{3000, 17200, 400, 700, 1250, 1500, PartKind::Deck});
    v.boxes.push_back(Box{3000, 17200, -700, -400, 1250, 1500, PartKind::Deck});
    // Cross members at the front, rear and middle, as in container(), shifted to the chassis
    // starting at 3000.
    v.boxes.push_back(box(3000, 3300, 1250, 1250, 1550, PartKind::Deck));
    v.boxes.push_back(box(16900, 17200, 1250, 1250, 1550, PartKind::Deck));
    v.boxes.push_back(box(9900, 10300, 1250, 1250, 1550, PartKind::Deck));
    addAxles(v, {1400, 3600, 13800, 15100, 16400}, 500, 1250);
    semiTruth(v, 3000, 17200, 1250, 1550);
    v.truth.curbMass = 12500;
    return v;
}

} // namespace

QJsonObject Truth::toJson() const
{
    QJsonArray axles;
    // The array holds the gaps between neighbouring axles, not the axle positions.
    for (int d : axleDistances)
        axles.append(d);
    return QJsonObject{
        {QStringLiteral("length"), length},
        {QStringLiteral("width"), width},
        {QStringLiteral("height"), height},
        {QStringLiteral("leftBoard"), leftBoard},
        {QStringLiteral("rightBoard"), rightBoard},
        {QStringLiteral("cargoWidth"), cargoWidth},
        {QStringLiteral("cargoLength"), cargoLength},
        {QStringLiteral("deckLength"), deckLength},
        {QStringLiteral("deckWidth"), deckWidth},
        {QStringLiteral("deckHeight"), deckHeight},
        {QStringLiteral("kingpin"), kingpin},
        {QStringLiteral("axleDistances"), axles},
        {QStringLiteral("curbMass"), curbMass},
    };
}

double Vehicle::frontS() const
{
    // Starting at 0, the result is never positive; only parts ahead of the front, such as the bus
    // mirrors at -450, make it negative.
    double s = 0;
    for (const Box &b : boxes)
        s = std::min(s, b.s0);
    return s;
}

double Vehicle::rearS() const
{
    // Starting at 0, the result is never negative, and an empty vehicle gives 0 for both ends.
    double s = 0;
    for (const Box &b : boxes)
        s = std::max(s, b.s1);
    return s;
}

Vehicle boxVehicle(double length, double width, double height, bool mirrors)
{
    Vehicle v;
    v.name = QStringLiteral("box");
    const double hw = width / 2;
    // The body rises from min(400, height/4); for example, height 1200 gives 300.
    v.boxes.push_back(box(0, length, hw, std::min(400.0, height / 4), height));
    if (mirrors)
        addMirrors(v, -300, -100, hw, 250, std::min(1900.0, height * 0.6), std::min(2300.0, height * 0.7));
    // Example: length 8000 and height 3000 give axles at 1300 and 6000 with radius 500. Only
    // length, width and height are set in Truth.
    addAxles(v, {std::min(1300.0, length * 0.2), length * 0.75}, std::min(500.0, height / 5), hw);
    v.truth.length = length;
    v.truth.width = width;
    v.truth.height = height;
    return v;
}

Vehicle catalogueVehicle(const QString &name)
{
    // The match ignores case: "Bus" and "BUS" both give bus().
    const QString n = name.toLower();
    if (n == QLatin1String("car"))
        return car();
    if (n == QLatin1String("van"))
        return van();
    if (n == QLatin1String("bus"))
        return bus();
    if (n == QLatin1String("boxtruck"))
        return boxTruck();
    if (n == QLatin1String("cargotruck"))
        return cargoTruck();
    if (n == QLatin1String("tractor"))
        return tractor();
    if (n == QLatin1String("boxsemi"))
        return boxSemi();
    if (n == QLatin1String("flatbed"))
        return flatbed();
    if (n == QLatin1String("container"))
        return container();
    if (n == QLatin1String("dumpflatbed"))
        return dumpFlatbed();
    if (n == QLatin1String("flatbedclose"))
        return flatbedClose();
    if (n == QLatin1String("containerclose"))
        return containerClose();
    // An unknown name gives a vehicle with no boxes and no axles, carrying the name exactly as
    // passed.
    Vehicle v;
    v.name = name;
    return v;
}

QStringList catalogueNames()
{
    // Lists the twelve names catalogueVehicle accepts, in the order it tests them.
    return {QStringLiteral("car"), QStringLiteral("van"), QStringLiteral("bus"),
            QStringLiteral("boxtruck"), QStringLiteral("cargotruck"), QStringLiteral("tractor"),
            QStringLiteral("boxsemi"), QStringLiteral("flatbed"), QStringLiteral("container"),
            QStringLiteral("dumpflatbed"), QStringLiteral("flatbedclose"), QStringLiteral("containerclose")};
}

} // namespace lanemodel
