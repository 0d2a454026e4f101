#pragma once
// The serial devices of the lane on pseudo-terminals: light curtain, distance sensor, axle
// meter and weighing unit. Each reads the lane through the world and writes what the real
// device would put on its line.
#include "tools/lanesim/Pty.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <vector>

namespace lanesim {

class LaneWorld;

// Leuze CML: configured over Modbus RTU (unit 1); streams one 34-byte message per scan
// once coil 0 has been switched on, until it is switched off or a 0x04 byte arrives.
class CurtainEmulator : public QObject
{
    Q_OBJECT
public:
    CurtainEmulator(LaneWorld &world, QObject *parent = nullptr);
    bool open(const QString &link);
    Pty &line() { return m_pty; }
    bool streaming() const { return m_streaming; }
    int requestsSeen() const { return m_requests; }
    void scan(double t);

private:
    void received(const QByteArray &bytes);

    LaneWorld &m_world;
    Pty m_pty;
    QByteArray m_input;
    bool m_streaming = false;
    int m_requests = 0;
};

// Leuze ODS: six digits of millimetres and CR every 20 ms.
class OdsEmulator : public QObject
{
    Q_OBJECT
public:
    OdsEmulator(LaneWorld &world, QObject *parent = nullptr);
    bool open(const QString &link);
    Pty &line() { return m_pty; }

private:
    LaneWorld &m_world;
    Pty m_pty;
    QTimer m_timer;
};

// Axle treadle: 'B' when a tyre presses it, 'C' when the axle is above it, 'A' when the
// tyre leaves it; rolling back over it gives the same three letters, as a treadle cannot
// tell the direction. One
// letter per 30 ms at most, so that a reader polling every 20 ms sees each alone.
class AxleMeterEmulator : public QObject
{
    Q_OBJECT
public:
    AxleMeterEmulator(LaneWorld &world, QObject *parent = nullptr);
    bool open(const QString &link);
    Pty &line() { return m_pty; }
    // Forget the zones of the previous vehicle (a new passage starts).
    void reset();

private:
    void poll();

    LaneWorld &m_world;
    Pty m_pty;
    QTimer m_timer;
    std::vector<int> m_zones;
    const void *m_vehicle = nullptr;
    std::deque<char> m_queue;
    int m_quiet = 0;
};

// Weighing indicator in continuous output: one 12-byte frame every 100 ms.
class WeighingEmulator : public QObject
{
    Q_OBJECT
public:
    WeighingEmulator(LaneWorld &world, QObject *parent = nullptr);
    bool open(const QString &link);
    Pty &line() { return m_pty; }

private:
    LaneWorld &m_world;
    Pty m_pty;
    QTimer m_timer;
};

} // namespace lanesim
