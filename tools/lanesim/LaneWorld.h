#pragma once
// The simulated lane at any moment: which vehicle is where, and what every device sees of
// it. One object, used from the simulator's event-loop thread only.
#include "tools/lanemodel/LightCurtain.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Sensors.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <memory>
#include <random>
#include <vector>

namespace lanesim {

struct PassageRecord
{
    lanemodel::Vehicle vehicle;
    std::unique_ptr<lanemodel::Motion> motion;
    double startClock = 0;      // simulator clock (s) at the start of the motion
    double speed = 0;
    QDateTime startUtc;
    QString plate;              // what the cameras read on it
    double endClock() const { return startClock + (motion ? motion->duration() : 0); }
};

class LaneWorld
{
public:
    LaneWorld();

    lanemodel::LaneGeometry lane;
    lanemodel::SensorLayout layout;
    lanemodel::LightCurtainGeometry curtainGeometry; // in the side scanners' plane
    double noiseSigma = 0;      // range noise of every scanner, mm
    double dropoutRate = 0;     // share of beams without echo
    double approach = 3000;     // mm of travel before the vehicle reaches the side scanners
    double exitMargin = 1500;

    // Seconds since the simulator started (steady clock).
    double clock() const { return m_clock.nsecsElapsed() * 1e-9; }

    // Drives `vehicle` through from `at` (simulator clock). `motion` empty: constant speed.
    void startPassage(const lanemodel::Vehicle &vehicle, double speed,
                      const std::vector<lanemodel::MotionSegment> &motion, double at);
    const PassageRecord *passage() const { return m_passage.get(); }
    void setPlate(const QString &plate)
    {
        if (m_passage)
            m_passage->plate = plate;
    }
    // The plate a vehicle of the catalogue carries unless the drive names one.
    static QString defaultPlate(const QString &vehicleName);
    // The vehicle stays where its passage ended until the next one (or `clear`).
    void clear() { m_passage.reset(); }

    // Vehicle in the lane at t and its front position; null when the lane is empty.
    const lanemodel::Vehicle *vehicleAt(double t, double *position) const;

    void sideRanges(bool left, double t, int first, int last, std::vector<uint16_t> &out);
    void frontRanges(double t, int first, int last, std::vector<uint16_t> &out);
    void planarRanges(double t, const std::vector<double> &phis, std::vector<uint16_t> &out);
    // Curtain beams, '1' free and '0' interrupted.
    QByteArray curtain(double t) const;
    int ods(double t) const;
    std::vector<int> treadle(double t) const;
    int load(double t) const;

    // One JSON line of the ground truth of the current passage.
    QJsonObject truthJson() const;

private:
    uint16_t measured(double d);

    QElapsedTimer m_clock;
    std::unique_ptr<PassageRecord> m_passage;
    std::mt19937 m_rng{7};
};

} // namespace lanesim
