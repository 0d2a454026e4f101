#pragma once
// The axle-distance meter on its serial port ("V1.0/AxisDistancePort",
// "V1.0/AxisDistanceBaud"): a treadle that sends one letter per wheel event, 'B' (tyre
// on), 'C' (axle above) and 'A' (tyre off). Each letter becomes an event with the
// vehicle's position at the moment it is read (the front scanner's distance), which the
// axle evaluation turns into axle distances.
//
// Every letter read is an event, also when several arrive between two polls; a poll
// takes what is queued and never waits.
#include "station/meters/AxleEvents.h"
#include "station/meters/MeterPort.h"

#include <functional>

class AxleMeterReader : public MeterPort
{
    Q_OBJECT
public:
    // While measuring (from StartMeasure to the evaluation).
    static constexpr int PollIntervalMs = 20;
    // The timer's interval when it is made, before the first measurement starts it.
    static constexpr int InitialIntervalMs = 10;

    explicit AxleMeterReader(QObject *parent = nullptr);

    // Where the vehicle is, in mm from the front scanner (read at each event).
    void setPositionSource(std::function<int()> position) { m_position = std::move(position); }

    // Construction with axle measuring on: opens the port and makes its timer (stopped).
    bool open();
    // StartMeasure with axle measuring on: opens the port if it is not open, drops what
    // the meter sent before and polls every PollIntervalMs.
    void startMeasure();
    // The evaluation's first step: polling stops.
    void stop();
    void close() { closePort(); }

    const AxleEvents &events() const { return m_events; }
    // NewMeasurement, the offline test and the end of an evaluation.
    void clearEvents() { m_events.clear(); }

    // One poll (the timer's slot).
    void AxisDistanceTimeOut() { pollOnce(); }

signals:
    void axleEvent(int position, char code);

protected:
    void received(const char *data, int size) override;

private:
    std::function<int()> m_position;
    AxleEvents m_events;
};
