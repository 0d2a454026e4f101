/*
 * Provides the same TcpClient interface over Winsock. startSocketLibrary() must succeed before any
 * socket is created, and stopSocketLibrary() balances it. Impl holds one SOCKET, INVALID_SOCKET
 * when there is none; create() opens it, and close() and the destructor release it. Waits use
 * select() with the timeout split into seconds and microseconds. Failures are classified from
 * WSAGetLastError(), where only WSAEWOULDBLOCK counts as "try again".
 */
#include "platform/TcpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

bool startSocketLibrary()
{
    WSADATA data{};
    // Asks for Winsock version 2.2.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    // A library that does not grant exactly 2.2 is refused, and its startup is undone so
    // WSAStartup and WSACleanup stay balanced.
    if (LOBYTE(data.wVersion) != 2 || HIBYTE(data.wVersion) != 2) {
        WSACleanup();
        return false;
    }
    return true;
}

void stopSocketLibrary()
{
    WSACleanup();
}

struct TcpClient::Impl
{
    SOCKET s = INVALID_SOCKET;
};

TcpClient::TcpClient() : d(std::make_unique<Impl>()) {}

TcpClient::~TcpClient()
{
    close();
}

bool TcpClient::create()
{
    // Releases any earlier socket first.
    close();
    d->s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return d->s != INVALID_SOCKET;
}

bool TcpClient::setDontLinger()
{
    BOOL on = TRUE;
    // With SO_DONTLINGER on, closesocket returns at once and unsent data is still delivered in the
    // background.
    return d->s != INVALID_SOCKET
           && ::setsockopt(d->s, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char *>(&on), sizeof on) == 0;
}

bool TcpClient::setNonBlocking()
{
    u_long on = 1;
    // FIONBIO with a value of 1 switches the socket to non-blocking mode.
    return d->s != INVALID_SOCKET && ::ioctlsocket(d->s, FIONBIO, &on) == 0;
}

bool TcpClient::bindAny()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // sin_port stays 0 from the zero-initialisation, so the system picks the local port.
    return d->s != INVALID_SOCKET && ::bind(d->s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

TcpClient::Connect TcpClient::connectTo(const QString &address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (d->s == INVALID_SOCKET || ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1)
        return Connect::Failed;
    if (::connect(d->s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return Connect::Connected;
    // A non-blocking connect reports WSAEWOULDBLOCK while the handshake is running.
    return WSAGetLastError() == WSAEWOULDBLOCK ? Connect::InProgress : Connect::Failed;
}

bool TcpClient::waitConnected(int timeoutUs)
{
    if (d->s == INVALID_SOCKET)
        return false;
    fd_set writable;
    FD_ZERO(&writable);
    FD_SET(d->s, &writable);
    // Splits microseconds into seconds and a remainder: 1,500,000 µs gives 1 s and 0 µs, and 2,500
    // µs gives 0 s and 2,500 µs.
    timeval tv{timeoutUs / 1000000, timeoutUs % 1000000};
    // Winsock ignores the first argument of select.
    return ::select(0, nullptr, &writable, nullptr, &tv) == 1 && FD_ISSET(d->s, &writable);
}

bool TcpClient::waitReadable(int timeoutMs)
{
    if (d->s == INVALID_SOCKET)
        return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(d->s, &readable);
    // Converts milliseconds: 1500 ms gives 1 s and 500,000 µs.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    return ::select(0, &readable, nullptr, nullptr, &tv) > 0;
}

TcpClient::Io TcpClient::send(const char *data, int length, int *count)
{
    *count = 0;
    if (d->s == INVALID_SOCKET)
        return Io::Failed;
    // send may accept fewer than length bytes. The count tells the caller how many went, and the
    // rest is the caller's to send again.
    const int n = ::send(d->s, data, length, 0);
    if (n != SOCKET_ERROR) {
        *count = n;
        return Io::Done;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

TcpClient::Io TcpClient::receive(char *buffer, int capacity, int *count)
{
    *count = 0;
    if (d->s == INVALID_SOCKET)
        return Io::Failed;
    const int n = ::recv(d->s, buffer, capacity, 0);
    if (n > 0) {
        *count = n;
        return Io::Done;
    }
    if (n == 0)
        return capacity > 0 ? Io::Closed : Io::Done;
    return WSAGetLastError() == WSAEWOULDBLOCK ? Io::WouldBlock : Io::Failed;
}

void TcpClient::close()
{
    if (d->s != INVALID_SOCKET)
        ::closesocket(d->s);
    // Reset even when nothing was open, so isValid() is false afterwards.
    d->s = INVALID_SOCKET;
}

bool TcpClient::isValid() const
{
    return d->s != INVALID_SOCKET;
}

} // namespace platform
