#pragma once
// The weighing unit on its serial port ("V1.0/WeightComPort", "V1.0/WeightBaud"): frames
// of STX, a sign and six ASCII digits of kilograms (followed by what the unit adds, up
// to the next STX). A 4800-baud line needs 25 ms for one 12-byte frame, longer than a
// poll, so frames are assembled across polls and a new STX always starts over.
//
// The reading is published with weightChanged; when no valid frame has come for
// StaleAfterMs it is withdrawn (empty text), so a weight is never shown for a vehicle
// that has long left the platform or for a unit that stopped sending.
#include "station/meters/MeterPort.h"

#include <QByteArray>
#include <QElapsedTimer>

class WeightReader : public MeterPort
{
    Q_OBJECT
public:
    static constexpr int PollIntervalMs = 10;
    static constexpr int StaleAfterMs = 1000;

    explicit WeightReader(QObject *parent = nullptr);

    // Automatic reading switched on: opens the port (on the first switching-on, and again
    // if it was closed) and polls every PollIntervalMs.
    bool start();
    // Automatic reading switched off: polling stops; the port stays open.
    void stop();
    // GetWeight's test: the port is open and its timer exists.
    bool isReading() const { return isPortOpen() && hasTimer(); }

    // The last reading as edit_Weight shows it ("" when there is none).
    QString reading() const { return m_reading; }

    // One poll (the timer's slot).
    void WeightTimeOut() { pollOnce(); }

signals:
    void weightChanged(const QString &text);

protected:
    void received(const char *data, int size) override;
    void polled() override;
    void lineLost() override;

private:
    void publish(const QString &text);

    QByteArray m_pending;
    QString m_reading;
    QElapsedTimer m_sinceFrame;
};
