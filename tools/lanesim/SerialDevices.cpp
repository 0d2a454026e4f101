/*
 * Runs the lane's serial devices on pseudo-terminals. The base class either writes bytes at once
 * or paces them at a set baud rate, and for devices that talk by themselves it runs a periodic
 * tick once the line is open. The curtain answers Modbus requests as they arrive and, while
 * streaming, writes one message each time the simulator calls scan(). The distance sensor and
 * weighing unit write a reading on each tick. The axle meter turns zone changes read from the
 * world into letters and sends them one at a time with gaps between.
 */
#include "tools/lanesim/SerialDevices.h"
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/SimLog.h"
#include "tools/lanesim/Wire.h"

#include <algorithm>

namespace lanesim {

SerialDevice::SerialDevice(LaneWorld &world, int periodMs, QObject *parent)
    : QObject(parent), m_world(world), m_period(periodMs)
{
    // A precise timer keeps the tick period close to periodMs.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &SerialDevice::drain);
}

void SerialDevice::send(const QByteArray &bytes)
{
    // With no line rate, bytes go to the pty at once; otherwise they queue, and drain() releases
    // only as many as the elapsed time allows.
    if (m_baud <= 0) {
        m_pty.write(bytes);
        return;
    }
    // The clock restarts only when the queue was empty, so back-to-back sends share one timeline
    // and the line stays busy without gaps.
    if (m_out.isEmpty()) {
        m_since.start();
        m_sent = 0;
    }
    m_out += bytes;
    drain();
}

void SerialDevice::drain()
{
    // A byte is on the far side once its ten bits have gone out.
    const qint64 due = m_since.nsecsElapsed() * m_baud / 10 / 1000000000 - m_sent;
    const qsizetype n = qsizetype(std::min<qint64>(due, m_out.size()));
    if (n > 0) {
        m_pty.write(m_out.left(n));
        m_out.remove(0, n);
        m_sent += n;
    }
    // The 1 ms pacing timer runs only while bytes remain, and stopping it when the queue empties
    // lets the next send() restart the clock.
    if (m_out.isEmpty())
        m_pace.stop();
    else if (!m_pace.isActive())
        m_pace.start(1);
}

bool SerialDevice::open(const QString &link)
{
    if (!m_pty.open(link))
        return false;
    // The curtain passes period 0, so it never ticks and writes only when its scan() is called.
    if (m_period > 0)
        m_timer.start(m_period);
    return true;
}

// ---- Light curtain ------------------------------------------------------------------

CurtainEmulator::CurtainEmulator(LaneWorld &world, QObject *parent) : SerialDevice(world, 0, parent)
{
    connect(&m_pty, &Pty::received, this, &CurtainEmulator::received);
}

void CurtainEmulator::received(const QByteArray &bytes)
{
    m_input += bytes;
    while (!m_input.isEmpty()) {
        // Zero means the buffer holds the start of a request but not all of it, so the loop waits
        // for more bytes; a positive count is a whole request.
        const int n = modbusRequestLength(m_input);
        if (n == 0)
            break;
        if (n > 0) {
            const QByteArray request = m_input.left(n);
            m_input.remove(0, n);
            ++m_requests;
            // Coil 0 switches the continuous output.
            if (quint8(request[1]) == 0x05 && request[2] == 0 && request[3] == 0)
                m_streaming = quint8(request[4]) == 0xFF;
            m_pty.write(modbusResponse(request));
            continue;
        }
        // Bytes that cannot start a request are dropped one at a time, and a 0x04 among them ends
        // streaming.
        if (m_input[0] == 0x04)
            m_streaming = false; // stop byte
        m_input.remove(0, 1);
    }
    // The buffer is capped at 512 bytes, so a partial request that never completes cannot grow it
    // without bound.
    if (m_input.size() > 512)
        m_input.clear();
}

void CurtainEmulator::scan(double t)
{
    if (m_streaming)
        m_pty.write(curtainMessage(m_world.curtain(t)));
}

// ---- Distance sensor, weighing unit --------------------------------------------------

void OdsEmulator::tick()
{
    m_pty.write(odsMessage(m_world.ods(m_world.clock())));
}

void WeighingEmulator::tick()
{
    send(weighingFrame(m_world.load(m_world.clock())));
}

// ---- Axle meter ---------------------------------------------------------------------

void AxleMeterEmulator::reset()
{
    m_zones.clear();
    m_vehicle = nullptr;
}

void AxleMeterEmulator::tick()
{
    const double t = m_world.clock();
    double position = 0;
    const void *vehicle = m_world.vehicleAt(t, &position);
    const std::vector<int> zones = m_world.treadle(t);
    // A new vehicle, or a different number of zones, is adopted as it stands and no letters are
    // queued for it.
    if (vehicle != m_vehicle || zones.size() != m_zones.size()) {
        m_vehicle = vehicle;
        m_zones = zones; // a new vehicle appears where it is, without events
    } else {
        static const char forward[] = {'B', 'C', 'A'}; // leaving zone 0, 1, 2
        static const char backward[] = {'A', 'C', 'B'}; // leaving zone 1, 2, 3
        for (size_t i = 0; i < zones.size(); ++i) {
            // Each step across a zone boundary queues one letter. Example: zone 0 to 2 gives
            // forward[0] 'B' then forward[1] 'C'; zone 2 back to 0 gives backward[1] 'C' then
            // backward[0] 'A'.
            while (m_zones[i] < zones[i])
                m_queue.push_back(forward[m_zones[i]++]);
            while (m_zones[i] > zones[i])
                m_queue.push_back(backward[--m_zones[i]]);
        }
    }
    // Zones are still tracked on quiet ticks, so no step is lost; only sending waits. Two skipped
    // 10 ms ticks give the 30 ms spacing.
    if (m_quiet > 0) {
        --m_quiet;
        return;
    }
    if (!m_queue.empty()) {
        send(QByteArray(1, m_queue.front()));
        m_queue.pop_front();
        m_quiet = 2; // 30 ms until the next letter
    }
}

} // namespace lanesim
