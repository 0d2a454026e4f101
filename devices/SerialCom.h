/*
 * Serial-line connection for the lidar: the device name and baud rate are only stored here and
 * take effect at the next open(), which uses 115200 baud unless setBaudRate changed it.
 */
#pragma once
#include "devices/LidarConnection.h"
#include "platform/SerialPort.h"

#include <QString>

namespace Lidar {

class SerialCom : public Connection
{
public:
    SerialCom();
    ~SerialCom() override;

    // The configured port string, e.g. "COM1", or a device path.
    void setDeviceName(const QString &name);
    QString deviceName() const { return m_deviceName; }
    void setBaudRate(int baud) { m_baudRate = baud; }
    int baudRate() const { return m_baudRate; }

    void open() override;
    bool isOpen() const override;
    void close() override;
    int write(const char *data, int length) override;
    int read(char *buffer, int capacity) override;
    bool waitForReadyRead(int timeoutMs) override;

private:
    platform::SerialPort m_port;
    QString m_deviceName;
    int m_baudRate = 115200;
};

} // namespace Lidar
