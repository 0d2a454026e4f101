#include "devices/CommPort.h"

#include "devices/SerialDeviceName.h"

#include <algorithm>
#include <chrono>

CommPort::CommPort(bool autoStart, quint32 ioMode) : m_ioMode(ioMode), m_autoStart(autoStart) {}

CommPort::~CommPort()
{
    closePort();
}

bool CommPort::openPort(int port, const QString &settings)
{
    if (port <= 0 || port > 1024)
        return false;
    m_port = port;
    m_path = devices::serialDevicePathForNumber(port);
    return openDevice() && setupPort() && configureText(settings);
}

bool CommPort::openPort(int port, int baud)
{
    if (port <= 0 || port > 1024)
        return false;
    m_port = port;
    m_path = devices::serialDevicePathForNumber(port);
    return openDevice() && setupPort() && configure(baud, 8, NoParity, OneStopBit);
}

bool CommPort::openPath(const QString &path, const QString &settings)
{
    m_port = devices::comPortNumber(path);
    m_path = path;
    return openDevice() && setupPort() && configureText(settings);
}

bool CommPort::openDevice()
{
    if (isOpen())
        closePort();
    if (!m_device.open(m_path))
        return false;
    if (m_autoStart && !startMonitor()) {
        closePort();
        return false;
    }
    return isOpen();
}

bool CommPort::setupPort()
{
    if (!isOpen())
        return false;
    m_device.purge(true, true);
    return true;
}

bool CommPort::configureText(const QString &settings)
{
    platform::SerialSettings s;
    return isOpen() && platform::SerialPort::parseModeText(settings, &s) && m_device.configure(s);
}

bool CommPort::configure(int baud, quint8 byteSize, quint8 parity, quint8 stopBits)
{
    if (!isOpen())
        return false;
    platform::SerialSettings s = m_device.settings();
    s.baud = baud;
    s.dataBits = byteSize;
    switch (parity) {
    case NoParity: s.parity = 'n'; break;
    case OddParity: s.parity = 'o'; break;
    case EvenParity: s.parity = 'e'; break;
    default: return false; // mark and space parity are not offered by POSIX terminals
    }
    if (stopBits != OneStopBit && stopBits != TwoStopBits)
        return false;
    s.stopBits = stopBits == TwoStopBits ? 2 : 1;
    return m_device.configure(s);
}

bool CommPort::setQueueSizes(int inputSize, int outputSize)
{
    return isOpen() && inputSize > 0 && outputSize > 0;
}

int CommPort::readAvailable(char *buffer, int capacity, int timeoutMs)
{
    if (!isOpen() || !buffer || capacity <= 0)
        return 0;
    buffer[0] = 0;
    if (m_device.takeError()) {
        m_device.purge(true, false);
        return 0;
    }
    if (capacity == 1)
        return 0;
    int queued = m_device.bytesQueued();
    if (queued == 0) {
        // Waiting here instead of returning at once lets the readers' loops sleep in the
        // kernel until the device sends, and still see the bytes the moment they come.
        const platform::SerialPort::Wait w = m_device.waitReadable(timeoutMs);
        if (w == platform::SerialPort::Wait::Error) {
            // A hung-up device stays "ready"; pause so a polling loop does not spin on it.
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 1)));
            return 0;
        }
        if (w != platform::SerialPort::Wait::Readable)
            return 0;
        queued = std::max(m_device.bytesQueued(), 1);
    }
    int n = m_device.read(buffer, std::min(queued, capacity - 1));
    if (n < 0)
        n = 0;
    buffer[n] = 0;
    return n;
}

int CommPort::readQueued(char *buffer, int capacity)
{
    if (!isOpen())
        return -1;
    if (!buffer || capacity <= 0)
        return 0;
    const int queued = m_device.bytesQueued();
    // With nothing queued the read still runs: it is how a hang-up shows on a quiet line.
    const int n = m_device.read(buffer, queued > 0 ? std::min(queued, capacity) : capacity);
    if (n < 0) {
        m_device.takeError();
        return -1;
    }
    return n;
}

int CommPort::writeBytes(const char *data, int length)
{
    if (!isOpen() || !data || length <= 0)
        return 0;
    if (m_device.takeError())
        m_device.purge(false, true);
    const int n = m_device.write(data, length, 0);
    return n > 0 ? n : 0;
}

int CommPort::writeAll(const char *data, int length, int timeoutMs, bool purgeOnError)
{
    if (!isOpen() || !data || length <= 0)
        return 0;
    if (purgeOnError && m_device.takeError())
        m_device.purge(false, true);
    // One deadline for the whole write, so a slow line cannot stretch it chunk by chunk.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int done = 0;
    while (done < length) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        const int n = m_device.write(data + done, length - done, int(std::max<long long>(left, 0)));
        if (n < 0 || (n == 0 && left <= 0))
            break;
        done += n;
    }
    return done;
}

bool CommPort::isOpen() const
{
    return m_device.isOpen();
}

void CommPort::closePort()
{
    if (!isOpen())
        return;
    stopMonitor(100);
    m_device.close();
}

void CommPort::notifyReceive() {}

bool CommPort::startMonitor()
{
    if (m_monitor.joinable() || !isOpen())
        return false;
    m_device.clearInterrupt();
    m_run = true;
    m_monitor = std::thread([this] { monitorLoop(); });
    return true;
}

bool CommPort::stopMonitor(int timeoutMs)
{
    if (!m_monitor.joinable())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_run = false;
    }
    m_pause.notify_all();
    m_device.interruptWait();
    // The monitor's waits all end on the interrupt, so it leaves within a moment; a
    // thread cannot be killed portably, so it is joined rather than abandoned.
    Q_UNUSED(timeoutMs);
    m_monitor.join();
    m_device.clearInterrupt();
    return true;
}

bool CommPort::monitorRunning() const
{
    return m_monitor.joinable();
}

void CommPort::monitorLoop()
{
    while (m_run && isOpen()) {
        const platform::SerialPort::Wait w = m_device.waitReadable(-1, true);
        if (!m_run || w == platform::SerialPort::Wait::Interrupted)
            continue;
        if (w == platform::SerialPort::Wait::Readable && m_device.bytesQueued() > m_notifyThreshold)
            notifyReceive();
        // Port events fire once per arrival; readiness stays set until the owner reads,
        // so pause before looking again instead of waking for the same bytes.
        std::unique_lock<std::mutex> lock(m_pauseMutex);
        m_pause.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_run; });
    }
}
