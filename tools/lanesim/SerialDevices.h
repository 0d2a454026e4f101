#pragma once
// The serial devices of the lane on pseudo-terminals: light curtain, distance sensor, axle
// meter and weighing unit. Each reads the lane through the world and writes what the real
// device would put on its line.
#include "tools/lanesim/Pty.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <vector>

namespace lanesim {

class LaneWorld;

// A device on one line: the world it looks at, its pseudo-terminal and, for devices that
// talk by themselves, a timer calling tick() every `periodMs`.
class SerialDevice : public QObject
{
    Q_OBJECT
public:
    bool open(const QString &link);
    Pty &line() { return m_pty; }

protected:
    SerialDevice(LaneWorld &world, int periodMs, QObject *parent);
    virtual void tick() {}
    // Puts bytes on the line at `baud` (8N1: ten bits a byte), as a real device's UART
    // does: a 12-byte frame at 4800 baud takes 25 ms, so a reader polling faster sees it
    // in pieces. 0 writes at once.
    void setLineRate(int baud) { m_baud = baud; }
    void send(const QByteArray &bytes);

    LaneWorld &m_world;
    Pty m_pty;

private:
    void drain();

    QTimer m_timer;
    int m_period;
    int m_baud = 0;
    QByteArray m_out;       // bytes still to go out
    QElapsedTimer m_since;  // since the line became busy
    qint64 m_sent = 0;      // bytes sent since then
    QTimer m_pace;
};

// Leuze CML: configured over Modbus RTU (unit 1); streams one 34-byte message per scan
// once coil 0 has been switched on, until it is switched off or a 0x04 byte arrives.
class CurtainEmulator : public SerialDevice
{
    Q_OBJECT
public:
    CurtainEmulator(LaneWorld &world, QObject *parent = nullptr);
    bool streaming() const { return m_streaming; }
    int requestsSeen() const { return m_requests; }
    void scan(double t);

private:
    void received(const QByteArray &bytes);

    QByteArray m_input;
    bool m_streaming = false;
    int m_requests = 0;
};

// Leuze ODS: six digits of millimetres and CR every 20 ms.
class OdsEmulator : public SerialDevice
{
    Q_OBJECT
public:
    OdsEmulator(LaneWorld &world, QObject *parent = nullptr) : SerialDevice(world, 20, parent) {}

protected:
    void tick() override;
};

// Axle treadle: 'B' when a tyre presses it, 'C' when the axle is above it, 'A' when the
// tyre leaves it; rolling back over it gives the same three letters, as a treadle cannot
// tell the direction. One letter per 30 ms at most, so that a reader polling every 20 ms
// sees each alone.
class AxleMeterEmulator : public SerialDevice
{
    Q_OBJECT
public:
    AxleMeterEmulator(LaneWorld &world, QObject *parent = nullptr) : SerialDevice(world, 10, parent)
    {
        setLineRate(9600);
    }
    // Forget the zones of the previous vehicle (a new passage starts).
    void reset();

protected:
    void tick() override;

private:
    std::vector<int> m_zones;
    const void *m_vehicle = nullptr;
    std::deque<char> m_queue;
    int m_quiet = 0;
};

// Weighing indicator in continuous output: one 12-byte frame every 100 ms at 4800 baud.
class WeighingEmulator : public SerialDevice
{
    Q_OBJECT
public:
    WeighingEmulator(LaneWorld &world, QObject *parent = nullptr) : SerialDevice(world, 100, parent)
    {
        setLineRate(4800);
    }

protected:
    void tick() override;
};

} // namespace lanesim
