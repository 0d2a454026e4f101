/*
 * Runs a background thread that reads the distance sensor's serial text, turns each read into a
 * distance, and keeps the last three values plus a timed track. open picks the port from the INI
 * profile and starts the thread, which loops on readAvailable until m_running is cleared. close
 * clears m_running, joins the thread and frees the port. A read that carries no number is replaced
 * by a straight-line extrapolation of the last two distances.
 */
#include "devices/DistanceSensorReader.h"

#include "config/StationSettings.h"
#include "devices/DevicesLog.h"
#include "devices/SerialDeviceName.h"
#include "devices/StationClock.h"
#include "platform/ThreadAffinity.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
constexpr int kSensorReadCapacity = 1024;
constexpr int kSensorReadTimeoutMs = 20;
} // namespace

DistanceSensorReader::DistanceSensorReader() = default;

DistanceSensorReader::~DistanceSensorReader()
{
    close();
}

bool DistanceSensorReader::open()
{
    // If the thread is still running, open returns at once. A thread that has stopped, or has been
    // told to stop, is joined before the port is recreated.
    if (m_thread.joinable()) {
        if (m_active && m_running)
            return true;
        m_running = false;
        m_thread.join();
    }
    const QString configured = StationSettings::profileString(keys::OdsComPort);
    const QString mode = QStringLiteral("115200,8,n,1");
    m_port = std::make_unique<CommPort>(true, 0);
    // A configured value containing a slash is used as a device path; anything else goes through
    // its COM number.
    bool ok = configured.contains(QLatin1Char('/'))
                  ? m_port->openPath(configured, mode)
                  : m_port->openPort(devices::comPortNumber(configured), mode);
    if (ok) {
        m_port->setQueueSizes(1200, 4800);
        // The port opens at 115200 and is then reconfigured to the profile's baud rate. A failed
        // reconfiguration only logs a warning, and the port is still used.
        const int baud = StationSettings::profileString(keys::OdsBaudrate).toInt();
        if (!m_port->configure(baud, 8, CommPort::NoParity, CommPort::OneStopBit))
            qCWarning(lcSensors) << "distance sensor baud rate not applied:" << baud;
    }
    if (!m_port->isOpen()) {
        qCWarning(lcSensors) << "distance sensor port cannot be opened:" << configured;
        m_port.reset();
        return false;
    }
    m_running = true;
    m_active = true;
    // If the thread cannot be started, the flags and the port are reset so that a later open
    // starts over.
    try {
        m_thread = std::thread([this] { run(); });
    } catch (...) {
        m_active = false;
        m_running = false;
        m_port.reset();
        return false;
    }
    return true;
}

void DistanceSensorReader::stopReading()
{
    m_running = false;
}

void DistanceSensorReader::close()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    m_port.reset();
}

bool DistanceSensorReader::leadingNumber(const char *text, int length, int *value)
{
    int i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= length || text[i] < '0' || text[i] > '9')
        return false;
    long long v = 0;
    // Digits are added only while the value is below INT_MAX, and the result is capped afterwards.
    // So "  -0123x" gives -123, and a long run of digits gives INT_MAX or -INT_MAX.
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (v < INT_MAX)
            v = v * 10 + (text[i] - '0');
    }
    if (v > INT_MAX)
        v = INT_MAX;
    *value = static_cast<int>(negative ? -v : v);
    return true;
}

void DistanceSensorReader::consume(const char *data, int length)
{
    if (!data || length <= 4)
        return;
    // The read is taken as text: it ends at the first zero byte.
    const int textLength = static_cast<int>(strnlen(data, static_cast<size_t>(length)));
    int distance = 0;
    // A short message, or one without a number, is no reading: carry the motion on.
    if (textLength <= 5 || !leadingNumber(data, textLength, &distance)) {
        // In 64 bits and bounded: a reading at the ends of the int range must not overflow.
        const long long extrapolated = 2LL * m_previous - m_before;
        distance = int(std::clamp<long long>(extrapolated, INT_MIN, INT_MAX));
    }
    m_before = m_previous.load();
    m_previous = distance;
    m_distance = distance;
    // "000000" is no target: never interpolated across.
    if (distance == 0)
        m_track.clear();
    else
        m_track.add(StationClock::now(), distance);
}

int DistanceSensorReader::distanceAt(double time) const
{
    int distance = 0;
    // When the track cannot answer for that time, the latest distance is returned instead.
    return m_track.at(time, &distance) ? distance : m_distance.load();
}

void DistanceSensorReader::run()
{
    // The thread is pinned only on machines with exactly 8 or 4 processors; elsewhere it runs
    // unpinned.
    const int cpus = platform::processorCount();
    if (cpus == 8)
        platform::pinCurrentThread(128);
    else if (cpus == 4)
        platform::pinCurrentThread(8);
    const std::shared_ptr<StationClock> clock = StationClock::start();
    clock->tick();
    char buffer[kSensorReadCapacity];
    while (m_running) {
        // The read waits for the sensor's bytes, so this loop needs no sleep of its own.
        const int n = m_port->readAvailable(buffer, kSensorReadCapacity, kSensorReadTimeoutMs);
        // Reads of 4 bytes or fewer neither update the distance nor tick the clock.
        if (n > 4) {
            consume(buffer, n);
            clock->tick();
        }
    }
    // The thread closes the port itself and only then clears m_active, so isReading turns false
    // once the thread has finished.
    m_port->closePort();
    m_active = false;
}
