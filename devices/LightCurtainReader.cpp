#include "devices/LightCurtainReader.h"

#include "config/StationSettings.h"
#include "devices/DevicesLog.h"
#include "devices/FrontPositionSource.h"
#include "devices/ModbusRtu.h"
#include "devices/SerialDeviceName.h"
#include "devices/StationClock.h"
#include "engine/RecordFormat.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

constexpr int kCurtainReadCapacity = 4096;
constexpr int kCurtainReadTimeoutMs = 20;
constexpr int kDataWaitMs = 2000;
constexpr int kRequestCopies = 20;
constexpr int kAfterRequestMs = 200;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

LightCurtainReader::LightCurtainReader() = default;

LightCurtainReader::~LightCurtainReader()
{
    close();
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_quit = true;
        m_workWake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    m_records.drain();
}

QByteArray LightCurtainReader::configurationRequest(int index)
{
    switch (index) {
    case 0: {
        QByteArray data;
        for (int i = 1; i <= 16; ++i)
            data.append(static_cast<char>(i));
        return modbus::writeMultipleRegisters(1, 0x0048, data);
    }
    case 1: return modbus::writeMultipleRegisters(1, 0x0084, QByteArray("\x06\x00\x00\x00", 4));
    case 2: return modbus::writeSingleCoil(1, 0, true);
    default: return {};
    }
}

QByteArray LightCurtainReader::expandBits(const char *bytes, int count)
{
    QByteArray text;
    text.reserve(count * 8);
    for (int i = 0; i < count; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        for (int bit = 7; bit >= 0; --bit)
            text.append((b >> bit) & 1 ? '1' : '0');
    }
    return text;
}

void LightCurtainReader::setBeamBytes(int count)
{
    // More than 31 bytes would reach past the 34-byte message.
    m_beamBytes = std::clamp(count, 0, kMaxBeamBytes);
}

void LightCurtainReader::onPortThread(const std::function<void()> &work)
{
    bool done = false;
    std::unique_lock<std::mutex> lock(m_workMutex);
    if (m_quit)
        return;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { portThread(); });
    m_work.push_back([&] {
        work();
        std::lock_guard<std::mutex> l(m_workMutex);
        done = true;
        m_workWake.notify_all();
    });
    m_workWake.notify_all();
    m_workWake.wait(lock, [&] { return done; });
}

void LightCurtainReader::portThread()
{
    for (;;) {
        if (!m_reading && m_active)
            endReading();
        std::function<void()> work;
        {
            std::unique_lock<std::mutex> lock(m_workMutex);
            // Idle without reading: nothing to do until work comes.
            if (!m_reading)
                m_workWake.wait(lock, [this] { return m_quit || !m_work.empty() || m_reading; });
            if (m_quit)
                break;
            if (!m_work.empty()) {
                work = std::move(m_work.front());
                m_work.pop_front();
            }
        }
        if (work) {
            work();
            continue;
        }
        if (m_reading && !m_active)
            beginReading();
        if (m_active)
            readOnce();
    }
    endReading();
    closePort();
}

bool LightCurtainReader::openPort()
{
    if (m_port && m_port->isOpen())
        return true;
    const QString configured = StationSettings::profileString(keys::CmlComPort);
    m_port = std::make_unique<CommPort>(true, 0);
    const QString mode = QStringLiteral("9600,8,n,1");
    const bool ok = configured.contains(QLatin1Char('/'))
                        ? m_port->openPath(configured, mode)
                        : m_port->openPort(devices::comPortNumber(configured), mode);
    if (ok)
        m_port->setQueueSizes(10240, 4800);
    return ok && m_port->isOpen();
}

void LightCurtainReader::closePort()
{
    if (m_port) {
        m_port->closePort();
        m_port.reset();
    }
}

bool LightCurtainReader::configure()
{
    // A port of an earlier start is opened afresh for the new configuration.
    endReading();
    closePort();
    const bool opened = openPort();
    m_interval = StationSettings::profileString(keys::CmlInterval).toInt();
    setBeamBytes(StationSettings::profileString(keys::CmlNumberOfRay).toInt());
    if (!opened) {
        qCWarning(lcSensors) << "light curtain port cannot be opened:"
                             << StationSettings::profileString(keys::CmlComPort);
        return false;
    }
    // The curtain's answers are not read; each request goes out twenty times instead.
    for (int r = 0; r < 3; ++r) {
        const QByteArray request = configurationRequest(r);
        for (int copy = 0; copy < kRequestCopies; ++copy) {
            m_port->writeBytes(request.constData(), static_cast<int>(request.size()));
            sleepMs(1);
        }
        sleepMs(kAfterRequestMs);
    }
    return true;
}

bool LightCurtainReader::beginReading()
{
    if (!openPort()) {
        m_reading = false;
        return false;
    }
    m_message.clear();
    m_active = true;
    return true;
}

void LightCurtainReader::endReading()
{
    if (!m_active)
        return;
    m_active = false;
    // The record of a reading that ends is closed here.
    closeRecord();
    m_records.drain();
}

void LightCurtainReader::readOnce()
{
    if (!m_reading) {
        endReading();
        return;
    }
    char buffer[kCurtainReadCapacity];
    const int n = m_port->readAvailable(buffer, kCurtainReadCapacity, kCurtainReadTimeoutMs);
    if (n > 0) {
        FrontPositionSource *front = m_front;
        if (front && front->isMeasuring()) {
            m_previousPosition = m_position.load();
            m_position = front->currentPosition();
            m_positionTime = StationClock::now();
        }
        consume(buffer, n);
    }
    // A record the engine ended since is closed here.
    m_records.drain();
    sleepMs(1);
}

int LightCurtainReader::initialize()
{
    bool configured = false;
    onPortThread([&] {
        configured = configure();
        if (!configured)
            return;
        {
            std::lock_guard<std::mutex> lock(m_stateMutex);
            m_beamState.clear();
        }
        m_reading = true;
        beginReading();
    });
    if (!configured)
        return PortNotOpen;
    // Up to 2 s for a first curtain state; a curtain that answers sooner ends the wait.
    bool seen = false;
    {
        std::unique_lock<std::mutex> lock(m_stateMutex);
        seen = m_stateSeen.wait_for(lock, std::chrono::milliseconds(kDataWaitMs),
                                    [this] { return m_beamState.size() >= 2; });
    }
    onPortThread([this] {
        m_reading = false;
        endReading();
    });
    return seen ? Working : NoData;
}

bool LightCurtainReader::startReading()
{
    bool reading = false;
    onPortThread([&] {
        m_reading = true;
        reading = m_active || beginReading();
    });
    return reading;
}

void LightCurtainReader::stopReading()
{
    m_reading = false;
}

void LightCurtainReader::openRecord(const QString &basePath)
{
    // Memory only: the reader thread creates and writes the file, with no lock held.
    m_records.open(basePath + QStringLiteral("Pin.rec"), QByteArray());
}

std::shared_ptr<records::RecordStream> LightCurtainReader::closeRecord()
{
    return m_records.close();
}

void LightCurtainReader::sendStop()
{
    onPortThread([this] {
        if (!m_port || !m_port->isOpen())
            return;
        const char stop = 0x04;
        for (int i = 0; i < 30; ++i) {
            m_port->writeBytes(&stop, 1);
            sleepMs(1);
        }
    });
}

void LightCurtainReader::close()
{
    bool started = false;
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        started = m_thread.joinable();
    }
    // Without a port thread no port was ever opened.
    if (started) {
        onPortThread([this] {
            m_reading = false;
            endReading();
            closePort();
        });
    }
    closeRecord();
    m_records.drain();
}

QString LightCurtainReader::beamState() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return QString::fromLatin1(m_beamState);
}

void LightCurtainReader::storeState(const QByteArray &state)
{
    qCDebug(lcSensors).noquote() << state;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_beamState = state;
        m_stateSeen.notify_all();
    }
    if (m_records.append(records::curtainLine(m_positionTime, m_position.load(), state)))
        m_records.drain();
}

void LightCurtainReader::consume(const char *data, int length)
{
    if (!data || length <= 0)
        return;
    m_message.append(data, length);
    // A message is a space and the 33 bytes up to the next message's space, so it is
    // decoded when the space after it arrives. Only the positions of the spaces in the
    // byte stream decide, never how the reads split it: every message is decoded the
    // same way, beam bytes from the third byte after its space.
    qsizetype start = m_message.indexOf(' ');
    if (start < 0) {
        // A message starts with a space; bytes without one can never become a message.
        m_message.clear();
        return;
    }
    for (;;) {
        const qsizetype next = m_message.indexOf(' ', start + 1);
        if (next < 0) {
            // No space within a message's length: whatever follows, this is none.
            if (m_message.size() - start > kMessageLength) {
                m_message.clear();
                return;
            }
            break;
        }
        if (next - start == kMessageLength)
            storeState(expandBits(m_message.constData() + start + 3, m_beamBytes));
        start = next;
    }
    m_message.remove(0, start);
}
