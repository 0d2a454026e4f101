#pragma once
#include "devices/LidarConnection.h"
#include "platform/TcpClient.h"

#include <QString>

namespace Lidar {

class TcpSocket : public Connection
{
public:
    TcpSocket();
    // Owners close first; a socket still open is closed here rather than leaked.
    ~TcpSocket() override;

    void setPeer(const QString &dottedQuad, int port);

    // Connects, waiting at most 1 s + 10 ms for the peer to accept.
    void open() override;
    bool isOpen() const override;
    void close() override;
    int write(const char *data, int length) override;
    int read(char *buffer, int capacity) override;
    bool waitForReadyRead(int timeoutMs) override;

    static int instanceCount();
    static bool socketLibraryStarted();

private:
    platform::TcpClient m_socket;
    QString m_address;
    quint16 m_port = 0;
};

} // namespace Lidar
