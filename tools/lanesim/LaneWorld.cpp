/*
 * Holds at most one passage at a time and answers, for any simulator time, where its vehicle is
 * and what each device reads. startPassage builds a PassageRecord whose Motion turns time since
 * startClock into the vehicle's front position. Every device query first calls vehicleAt, then
 * hands the vehicle (or null) and that position to the lane model's sensor functions. Scanner
 * ranges also pass through measured, which draws noise and dropouts from one generator seeded with
 * 7. Those queries are therefore non-const, and the same sequence of calls gives the same readings
 * on every run.
 */
#include "tools/lanesim/LaneWorld.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace lanesim {

using namespace lanemodel;

LaneWorld::LaneWorld()
{
    // The light curtain lies in the side scanners' plane; starting the timer here makes clock()
    // count from construction.
    curtainGeometry.plane = lane.sidePlane;
    m_clock.start();
}

void LaneWorld::startPassage(const Vehicle &vehicle, double speed, const std::vector<MotionSegment> &motion,
                             double at)
{
    // A fresh record replaces any earlier passage, and its plate starts empty. setPlate must
    // therefore follow this call, or the cameras and truthJson show no plate.
    auto p = std::make_unique<PassageRecord>();
    p->vehicle = vehicle;
    PassageOptions o;
    o.speed = speed;
    o.motion = motion;
    o.approach = approach;
    o.exitMargin = exitMargin;
    // Motion is built from the record's own vehicle and from the approach and exit margin the
    // world holds at this moment.
    p->motion = std::make_unique<Motion>(lane, p->vehicle, o);
    // Motion time zero corresponds to simulator time `at`, so vehicleAt subtracts this value
    // before asking for a position.
    p->startClock = at;
    p->speed = speed;
    p->startUtc = QDateTime::currentDateTimeUtc();
    m_passage = std::move(p);
}

QString LaneWorld::defaultPlate(const QString &vehicleName)
{
    // The hash is unsigned, so the number always has five digits from 10000 to 99999: for example,
    // a hash of 123456 gives 123456 % 90000 + 10000 = 43456. Lower-casing first makes names that
    // differ only in case share a plate.
    return QStringLiteral("苏E%1").arg(qHash(vehicleName.toLower()) % 90000 + 10000);
}

const Vehicle *LaneWorld::vehicleAt(double t, double *position) const
{
    // Before the passage starts, or with no passage, `position` is left untouched and null is
    // returned. Otherwise `position` must point to writable storage.
    if (!m_passage || t < m_passage->startClock)
        return nullptr;
    *position = m_passage->motion->positionAt(t - m_passage->startClock);
    return &m_passage->vehicle;
}

uint16_t LaneWorld::measured(double d)
{
    // A non-positive distance yields 0 with no random draw, so beams without a target do not
    // advance the generator.
    if (d <= 0)
        return 0;
    // A dropout also reads as 0. When it happens, no noise is drawn for that beam.
    if (dropoutRate > 0 && std::uniform_real_distribution<double>(0, 1)(m_rng) < dropoutRate)
        return 0;
    if (noiseSigma > 0)
        d += std::normal_distribution<double>(0, noiseSigma)(m_rng);
    // Rounds to whole units and clamps to 16 bits: 70000 becomes 65535, and a reading pushed below
    // zero by noise becomes 0.
    return uint16_t(std::clamp(std::lround(d), 0L, 65535L));
}

// Fills `out` with one reading per beam index from first to last inclusive; it stays empty when
// last < first.
void LaneWorld::sideRanges(bool left, double t, int first, int last, std::vector<uint16_t> &out)
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    out.clear();
    for (int k = first; k <= last; ++k)
        out.push_back(measured(sideBeam(lane, v, left, k, position).distance));
}

void LaneWorld::frontRanges(double t, int first, int last, std::vector<uint16_t> &out)
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    out.clear();
    for (int k = first; k <= last; ++k)
        out.push_back(measured(frontRod4Range(lane, layout, v, k, position)));
}

// Produces one reading per angle in `phis`, in the same order.
void LaneWorld::planarRanges(double t, const std::vector<double> &phis, std::vector<uint16_t> &out)
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    out.clear();
    for (double phi : phis)
        out.push_back(measured(planarRange(layout, v, phi, position)));
}

QByteArray LaneWorld::curtain(double t) const
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    // With the lane empty, every position in the 8 × beamBytes characters is '1', meaning free.
    return v ? curtainBeamsAt(curtainGeometry, *v, position)
             : QByteArray(8 * curtainGeometry.beamBytes, '1');
}

int LaneWorld::ods(double t) const
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    return int(std::lround(odsRange(layout, v, position)));
}

std::vector<int> LaneWorld::treadle(double t) const
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    // An empty lane gives an empty zone list rather than a call into the model.
    return v ? treadleZones(lane, layout, *v, position) : std::vector<int>();
}

int LaneWorld::load(double t) const
{
    double position = 0;
    const Vehicle *v = vehicleAt(t, &position);
    return platformLoad(layout, v, position);
}

QJsonObject LaneWorld::truthJson() const
{
    if (!m_passage)
        return {};
    QJsonObject o = m_passage->vehicle.truth.toJson();
    o.insert(QStringLiteral("vehicle"), m_passage->vehicle.name);
    o.insert(QStringLiteral("category"), m_passage->vehicle.category);
    o.insert(QStringLiteral("plate"), m_passage->plate);
    o.insert(QStringLiteral("speed"), m_passage->speed);
    // The end time adds the motion's duration rounded to milliseconds; for example, 4.2345 s adds
    // 4235 ms.
    const double duration = m_passage->motion->duration();
    o.insert(QStringLiteral("start"), m_passage->startUtc.toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("end"),
             m_passage->startUtc.addMSecs(qint64(std::lround(duration * 1000))).toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("startSeconds"), m_passage->startClock);
    o.insert(QStringLiteral("endSeconds"), m_passage->endClock());
    // Where the front was at the start and the end, measured from the front scanner.
    o.insert(QStringLiteral("startPosition"), std::round(m_passage->motion->positionAt(0)));
    o.insert(QStringLiteral("endPosition"), std::round(m_passage->motion->positionAt(duration)));
    return o;
}

} // namespace lanesim
