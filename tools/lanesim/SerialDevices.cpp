#include "tools/lanesim/SerialDevices.h"
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/SimLog.h"
#include "tools/lanesim/Wire.h"

namespace lanesim {

// ---- Light curtain ------------------------------------------------------------------

CurtainEmulator::CurtainEmulator(LaneWorld &world, QObject *parent) : QObject(parent), m_world(world)
{
    connect(&m_pty, &Pty::received, this, &CurtainEmulator::received);
}

bool CurtainEmulator::open(const QString &link)
{
    return m_pty.open(link);
}

void CurtainEmulator::received(const QByteArray &bytes)
{
    m_input += bytes;
    while (!m_input.isEmpty()) {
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
        if (m_input[0] == 0x04)
            m_streaming = false; // stop byte
        m_input.remove(0, 1);
    }
    if (m_input.size() > 512)
        m_input.clear();
}

void CurtainEmulator::scan(double t)
{
    if (m_streaming)
        m_pty.write(curtainMessage(m_world.curtain(t)));
}

// ---- Distance sensor ------------------------------------------------------------------

OdsEmulator::OdsEmulator(LaneWorld &world, QObject *parent) : QObject(parent), m_world(world)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { m_pty.write(odsMessage(m_world.ods(m_world.clock()))); });
}

bool OdsEmulator::open(const QString &link)
{
    if (!m_pty.open(link))
        return false;
    m_timer.start(20);
    return true;
}

// ---- Axle meter ---------------------------------------------------------------------

AxleMeterEmulator::AxleMeterEmulator(LaneWorld &world, QObject *parent) : QObject(parent), m_world(world)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AxleMeterEmulator::poll);
}

bool AxleMeterEmulator::open(const QString &link)
{
    if (!m_pty.open(link))
        return false;
    m_timer.start(10);
    return true;
}

void AxleMeterEmulator::reset()
{
    m_zones.clear();
    m_vehicle = nullptr;
}

void AxleMeterEmulator::poll()
{
    const double t = m_world.clock();
    double position = 0;
    const void *vehicle = m_world.vehicleAt(t, &position);
    const std::vector<int> zones = m_world.treadle(t);
    if (vehicle != m_vehicle || zones.size() != m_zones.size()) {
        m_vehicle = vehicle;
        m_zones = zones; // a new vehicle appears where it is, without events
    } else {
        static const char forward[] = {'B', 'C', 'A'}; // leaving zone 0, 1, 2
        static const char backward[] = {'A', 'C', 'B'}; // leaving zone 1, 2, 3
        for (size_t i = 0; i < zones.size(); ++i) {
            while (m_zones[i] < zones[i])
                m_queue.push_back(forward[m_zones[i]++]);
            while (m_zones[i] > zones[i])
                m_queue.push_back(backward[--m_zones[i]]);
        }
    }
    if (m_quiet > 0) {
        --m_quiet;
        return;
    }
    if (!m_queue.empty()) {
        m_pty.write(QByteArray(1, m_queue.front()));
        m_queue.pop_front();
        m_quiet = 2; // 30 ms until the next letter
    }
}

// ---- Weighing unit ------------------------------------------------------------------

WeighingEmulator::WeighingEmulator(LaneWorld &world, QObject *parent) : QObject(parent), m_world(world)
{
    connect(&m_timer, &QTimer::timeout, this, [this] { m_pty.write(weighingFrame(m_world.load(m_world.clock()))); });
}

bool WeighingEmulator::open(const QString &link)
{
    if (!m_pty.open(link))
        return false;
    m_timer.start(100);
    return true;
}

} // namespace lanesim
