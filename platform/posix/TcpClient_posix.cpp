/*
 * Wraps one IPv4 TCP socket descriptor behind the TcpClient interface on POSIX, where the socket
 * library needs no setup. The descriptor lives in Impl and is -1 when there is none; every call
 * except create() reports failure on -1. A caller creates the socket, may set options and bind,
 * starts connectTo(), and calls waitConnected() when it gets InProgress. It then exchanges bytes
 * with send() and receive(), which map errno to Done, WouldBlock, Closed or Failed.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// There is nothing to start here, so this always succeeds.
bool startSocketLibrary()
{
    return true;
}

void stopSocketLibrary() {}

struct TcpClient::Impl
{
    int fd = -1;
};

TcpClient::TcpClient() : d(std::make_unique<Impl>()) {}

TcpClient::~TcpClient()
{
    close();
}

bool TcpClient::create()
{
    // Closing first means a repeated create() releases the previous descriptor instead of leaking
    // it.
    close();
    // SOCK_CLOEXEC keeps the descriptor from being inherited by programs started through exec.
    d->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return d->fd >= 0;
}

bool TcpClient::setDontLinger()
{
    linger l{};
    l.l_onoff = 0;
    return d->fd >= 0 && ::setsockopt(d->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

bool TcpClient::setNonBlocking()
{
    if (d->fd < 0)
        return false;
    const int flags = ::fcntl(d->fd, F_GETFL);
    return flags >= 0 && ::fcntl(d->fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool TcpClient::bindAny()
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose a free local port.
    a.sin_port = 0;
    return d->fd >= 0 && ::bind(d->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
}

TcpClient::Connect TcpClient::connectTo(const QString &address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // inet_pton accepts only a dotted IPv4 address, so host names fail here.
    if (d->fd < 0 || ::inet_pton(AF_INET, address.toLatin1().constData(), &a.sin_addr) != 1)
        return Connect::Failed;
    if (::connect(d->fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return Connect::Connected;
    // A non-blocking socket reports EINPROGRESS while the handshake runs; the caller finishes it
    // with waitConnected().
    return errno == EINPROGRESS || errno == EAGAIN ? Connect::InProgress : Connect::Failed;
}

bool TcpClient::waitConnected(int timeoutUs)
{
    if (d->fd < 0)
        return false;
    pollfd p{d->fd, POLLOUT, 0};
    // Rounds microseconds up to whole milliseconds for poll: 1500 µs becomes 2 ms and 1 µs becomes
    // 1 ms, so a nonzero wait never turns into a zero-timeout poll.
    const int ms = (timeoutUs + 999) / 1000;
    if (::poll(&p, 1, ms) != 1 || !(p.revents & POLLOUT))
        return false;
    // A refused connect also wakes the wait; only a clean completion counts.
    int err = 0;
    socklen_t len = sizeof err;
    return ::getsockopt(d->fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
}

bool TcpClient::waitReadable(int timeoutMs)
{
    if (d->fd < 0)
        return false;
    pollfd p{d->fd, POLLIN, 0};
    // Any ready event counts, including the hang-up and error events that poll reports without
    // being asked. A timeout or a poll failure gives false.
    return ::poll(&p, 1, timeoutMs) > 0;
}

TcpClient::Io TcpClient::send(const char *data, int length, int *count)
{
    *count = 0;
    if (d->fd < 0)
        return Io::Failed;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t n = ::send(d->fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (n >= 0) {
        *count = static_cast<int>(n);
        return Io::Done;
    }
    // EINTR is reported as WouldBlock, so the caller simply tries again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::WouldBlock : Io::Failed;
}

TcpClient::Io TcpClient::receive(char *buffer, int capacity, int *count)
{
    *count = 0;
    if (d->fd < 0)
        return Io::Failed;
    const ssize_t n = ::recv(d->fd, buffer, static_cast<size_t>(capacity), 0);
    if (n > 0) {
        *count = static_cast<int>(n);
        return Io::Done;
    }
    if (n == 0)
        return capacity > 0 ? Io::Closed : Io::Done;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Io::WouldBlock : Io::Failed;
}

void TcpClient::close()
{
    if (d->fd >= 0)
        ::close(d->fd);
    // Reset even when nothing was open, so isValid() is false afterwards.
    d->fd = -1;
}

bool TcpClient::isValid() const
{
    return d->fd >= 0;
}

} // namespace platform
