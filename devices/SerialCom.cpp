/*
 * Serial-line version of the Lidar connection. open() turns the configured name into a device path
 * and opens it at the stored baud rate with 8 data bits, no parity and one stop bit, then clears
 * both buffers. Every I/O call checks isOpen() first, so a port that failed to open or to take its
 * settings gives -1 from write and read and false from waitForReadyRead.
 */
#include "devices/SerialCom.h"

#include "devices/SerialDeviceName.h"

#include <chrono>
#include <thread>

namespace Lidar {

namespace {
// The wait limit, in milliseconds, handed to every write.
constexpr int kWriteWaitMs = 1000;
}

SerialCom::SerialCom() = default;

SerialCom::~SerialCom()
{
    close();
}

void SerialCom::setDeviceName(const QString &name)
{
    m_deviceName = name;
}

void SerialCom::open()
{
    // Reopening closes the old handle first, so a new name or baud rate takes effect on the next
    // open().
    if (isOpen())
        close();
    if (!m_port.open(devices::serialDevicePath(m_deviceName)))
        return;
    platform::SerialSettings s;
    s.baud = m_baudRate;
    s.dataBits = 8;
    s.parity = 'n';
    s.stopBits = 1;
    // A port that opened but rejects the settings is closed again, so isOpen() stays false.
    if (!m_port.configure(s)) {
        close();
        return;
    }
    m_port.purge(true, true);
}

bool SerialCom::isOpen() const
{
    return m_port.isOpen();
}

void SerialCom::close()
{
    m_port.close();
}

int SerialCom::write(const char *data, int length)
{
    if (!isOpen())
        return -1;
    return m_port.write(data, length, kWriteWaitMs);
}

int SerialCom::read(char *buffer, int capacity)
{
    if (!isOpen())
        return -1;
    return m_port.read(buffer, capacity);
}

bool SerialCom::waitForReadyRead(int timeoutMs)
{
    if (!isOpen())
        return false;
    const platform::SerialPort::Wait w = m_port.waitReadable(timeoutMs);
    if (w == platform::SerialPort::Wait::Error) {
        // The read that follows reports the failure; do not let the caller spin until then.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1));
        return true;
    }
    return w == platform::SerialPort::Wait::Readable;
}

} // namespace Lidar
