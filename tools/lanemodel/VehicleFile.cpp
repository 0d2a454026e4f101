/*
 * Turns a JSON vehicle description into a Vehicle. Each box needs two-number ranges for s, x and z
 * and a known kind. Axle positions are sorted, and any truth value the description leaves out is
 * filled from the box outline or the axles. loadVehicleFile reads and parses a file and hands its
 * top-level object to vehicleFromJson. The output Vehicle is assigned only after the whole
 * description is accepted, so on failure the caller's Vehicle keeps its old contents.
 */
#include "tools/lanemodel/VehicleFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace lanemodel {

namespace {

// Orders the pair whichever way it was written, so [2300, 0] gives a = 0 and b = 2300. A missing
// value, a non-array or anything other than exactly two numbers fails.
bool range(const QJsonValue &v, double *a, double *b)
{
    const QJsonArray r = v.toArray();
    if (r.size() != 2 || !r[0].isDouble() || !r[1].isDouble())
        return false;
    *a = std::min(r[0].toDouble(), r[1].toDouble());
    *b = std::max(r[0].toDouble(), r[1].toDouble());
    return true;
}

// Matching is exact and case-sensitive, so "Cab" or an unknown word fails instead of falling back
// to body.
bool kindOf(const QString &text, PartKind *kind)
{
    static const QList<QPair<QString, PartKind>> kinds{
        {QStringLiteral("body"), PartKind::Body},   {QStringLiteral("cab"), PartKind::Cab},
        {QStringLiteral("mirror"), PartKind::Mirror}, {QStringLiteral("wheel"), PartKind::Wheel},
        {QStringLiteral("board"), PartKind::Board}, {QStringLiteral("floor"), PartKind::Floor},
        {QStringLiteral("deck"), PartKind::Deck},   {QStringLiteral("kingpin"), PartKind::Kingpin}};
    for (const auto &k : kinds) {
        if (k.first == text) {
            *kind = k.second;
            return true;
        }
    }
    return false;
}

} // namespace

bool vehicleFromJson(const QJsonObject &o, Vehicle *vehicle, QString *error)
{
    Vehicle v;
    // Missing or non-string names become "vehicle"; a missing category becomes 0.
    v.name = o.value(QStringLiteral("name")).toString(QStringLiteral("vehicle"));
    v.category = o.value(QStringLiteral("category")).toInt();
    const QJsonArray boxes = o.value(QStringLiteral("boxes")).toArray();
    for (int i = 0; i < boxes.size(); ++i) {
        const QJsonObject b = boxes[i].toObject();
        Box box;
        // A missing "kind" means body, but a present unknown kind rejects the box. The error
        // counts boxes from 0.
        if (!range(b.value(QStringLiteral("s")), &box.s0, &box.s1) || !range(b.value(QStringLiteral("x")), &box.x0, &box.x1)
            || !range(b.value(QStringLiteral("z")), &box.z0, &box.z1)
            || !kindOf(b.value(QStringLiteral("kind")).toString(QStringLiteral("body")), &box.kind)) {
            *error = QStringLiteral("box %1: needs \"s\", \"x\", \"z\" as [from, to] and a known \"kind\"").arg(i);
            return false;
        }
        v.boxes.push_back(box);
    }
    if (v.boxes.empty()) {
        *error = QStringLiteral("a vehicle needs at least one box");
        return false;
    }
    // One wheel radius is shared by every axle, 500 mm when absent. An axle entry that is not a
    // number becomes s = 0.
    const double radius = o.value(QStringLiteral("wheelRadius")).toDouble(500);
    for (const QJsonValue &a : o.value(QStringLiteral("axles")).toArray())
        v.axles.push_back(Axle{a.toDouble(), radius});
    // Sorting makes the axle distances below gaps between neighbours whatever order the file uses,
    // e.g. [4800, 1400, 12000] gives 3400 and 7200.
    std::sort(v.axles.begin(), v.axles.end(), [](const Axle &a, const Axle &b) { return a.s < b.s; });
    v.kingpinS = o.value(QStringLiteral("kingpin")).toDouble(-1);
    // The default of 500 mm applies only when a kingpin position is given.
    v.kingpinLength = o.value(QStringLiteral("kingpinLength")).toDouble(v.kingpinS >= 0 ? 500 : 0);

    // Truth from the outline where the file does not give it.
    double s0 = 1e18, s1 = -1e18, x0 = 1e18, x1 = -1e18, z1 = 0;
    // Mirrors are skipped so the derived length and width exclude them. Height is the top of the
    // highest box, e.g. a cab at s [0, 2300] and a body at s [2500, 9000] give length 9000.
    for (const Box &b : v.boxes) {
        if (b.kind == PartKind::Mirror)
            continue;
        s0 = std::min(s0, b.s0), s1 = std::max(s1, b.s1);
        x0 = std::min(x0, b.x0), x1 = std::max(x1, b.x1);
        z1 = std::max(z1, b.z1);
    }
    const QJsonObject t = o.value(QStringLiteral("truth")).toObject();
    v.truth.length = t.value(QStringLiteral("length")).toDouble(s1 - s0);
    v.truth.width = t.value(QStringLiteral("width")).toDouble(x1 - x0);
    v.truth.height = t.value(QStringLiteral("height")).toDouble(z1);
    v.truth.leftBoard = t.value(QStringLiteral("leftBoard")).toInt();
    v.truth.rightBoard = t.value(QStringLiteral("rightBoard")).toInt();
    v.truth.cargoWidth = t.value(QStringLiteral("cargoWidth")).toInt();
    v.truth.cargoLength = t.value(QStringLiteral("cargoLength")).toInt();
    v.truth.deckLength = t.value(QStringLiteral("deckLength")).toInt();
    v.truth.deckWidth = t.value(QStringLiteral("deckWidth")).toInt();
    v.truth.deckHeight = t.value(QStringLiteral("deckHeight")).toInt();
    // Without an explicit value, the kingpin truth is the kingpin position truncated to whole mm.
    v.truth.kingpin = t.value(QStringLiteral("kingpin")).toInt(v.kingpinS >= 0 ? int(v.kingpinS) : 0);
    // A top-level curbMass wins over the one inside truth; with neither it is 0.
    v.truth.curbMass = o.value(QStringLiteral("curbMass")).toInt(t.value(QStringLiteral("curbMass")).toInt());
    for (size_t i = 1; i < v.axles.size(); ++i)
        v.truth.axleDistances.push_back(int(v.axles[i].s - v.axles[i - 1].s));
    *vehicle = v;
    return true;
}

bool loadVehicleFile(const QString &path, Vehicle *vehicle, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    // Both invalid JSON and a valid document whose top level is not an object are refused, with
    // the parser's message.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: %2").arg(path, pe.errorString());
        return false;
    }
    return vehicleFromJson(doc.object(), vehicle, error);
}

} // namespace lanemodel
