/*
 * Non-blocking TCP client behind the Lidar connection interface. The first instance starts the
 * process-wide socket library and the last one destroyed stops it, counted under a mutex. open()
 * creates, configures, binds and connects the socket, closing it on any hard failure so isOpen()
 * stays false. read and write report would-block as 0 bytes and a hard failure as -1 after
 * closing.
 */
#include "devices/TcpSocket.h"

#include "devices/MessageNotifier.h"

#include <QMutex>

namespace Lidar {

namespace {

// One second plus ten milliseconds, in microseconds, for a connect still pending.
constexpr int kConnectWaitUs = 1000000 + 10000;

// Sockets are made and destroyed on the main thread, but a lock costs nothing here.
QMutex libraryMutex;
int instances = 0;
bool libraryStarted = false;

void message(const char *text)
{
    raiseMessage(QStringLiteral("TcpSocket"), QString::fromLatin1(text));
}

} // namespace

TcpSocket::TcpSocket()
{
    QMutexLocker lock(&libraryMutex);
    // Only the step from no instances to one starts the library; a failed start is remembered so
    // the last destructor does not stop it.
    if (instances++ == 0) {
        libraryStarted = platform::startSocketLibrary();
        if (!libraryStarted)
            message("Could not find usable WinSock DLL");
    }
}

TcpSocket::~TcpSocket()
{
    QMutexLocker lock(&libraryMutex);
    if (--instances == 0 && libraryStarted) {
        platform::stopSocketLibrary();
        libraryStarted = false;
    }
}

int TcpSocket::instanceCount()
{
    QMutexLocker lock(&libraryMutex);
    return instances;
}

bool TcpSocket::socketLibraryStarted()
{
    QMutexLocker lock(&libraryMutex);
    return libraryStarted;
}

void TcpSocket::setPeer(const QString &dottedQuad, int port)
{
    m_address = dottedQuad;
    m_port = static_cast<quint16>(port);
}

void TcpSocket::open()
{
    if (isOpen())
        close();
    if (!m_socket.create()) {
        message("Could not create socket!");
        return;
    }
    // A failure here is only reported; the socket stays in use.
    if (!m_socket.setDontLinger())
        message("Could not set socket option 'do not linger on close'!");
    if (!m_socket.setNonBlocking()) {
        message("Could not set socket to nonblocking mode!");
        close();
        return;
    }
    if (!m_socket.bindAny()) {
        message("Could not bind socket to a local address!");
        close();
        return;
    }
    switch (m_socket.connectTo(m_address, m_port)) {
    case platform::TcpClient::Connect::Connected:
        return;
    case platform::TcpClient::Connect::Failed:
        message("Could not connect to host");
        close();
        return;
    case platform::TcpClient::Connect::InProgress:
        // A pending connect gets one bounded wait; on timeout the socket is closed without a
        // message.
        if (!m_socket.waitConnected(kConnectWaitUs))
            close();
        return;
    }
}

bool TcpSocket::isOpen() const
{
    return m_socket.isValid();
}

void TcpSocket::close()
{
    m_socket.close();
}

int TcpSocket::write(const char *data, int length)
{
    if (!isOpen())
        return 0;
    if (!data || length <= 0)
        return 0;
    int n = 0;
    switch (m_socket.send(data, length, &n)) {
    case platform::TcpClient::Io::Done: return n;
    case platform::TcpClient::Io::WouldBlock: return 0;
    default: close(); return -1;
    }
}

int TcpSocket::read(char *buffer, int capacity)
{
    if (!isOpen())
        return 0;
    if (!buffer || capacity <= 0)
        return 0;
    int n = 0;
    switch (m_socket.receive(buffer, capacity, &n)) {
    case platform::TcpClient::Io::Done: return n;
    case platform::TcpClient::Io::WouldBlock: return 0;
    // A peer that closed gives 0 like would-block, but isOpen() turns false so callers can tell
    // them apart.
    case platform::TcpClient::Io::Closed: close(); return 0;
    default: close(); return -1;
    }
}

bool TcpSocket::waitForReadyRead(int timeoutMs)
{
    return isOpen() && m_socket.waitReadable(timeoutMs);
}

} // namespace Lidar
