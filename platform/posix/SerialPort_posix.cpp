/*
 * Builds SerialPort on POSIX over a non-blocking descriptor. open accepts only a terminal device,
 * locks it with flock and TIOCEXCL, and creates a self-pipe. configure sets raw termios with the
 * requested framing. waitReadable polls the device and, when interruptible, the pipe's read end.
 * Device errors seen by waits, reads and writes set an atomic flag that takeError reads and
 * clears.
 */
#include "platform/SerialPort.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace platform {

struct SerialPort::Impl
{
    int fd = -1;
    int wakeRead = -1; // self-pipe: interruptWait() writes, waitReadable() listens
    int wakeWrite = -1;
    // Atomic, so a thread other than the one that set it can take it.
    std::atomic<bool> error{false};
};

namespace {

// Only the listed rates map; any other baud gives B0, which configure refuses.
speed_t speedFor(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

// Resets to -1, so a second close, as from the destructor after close(), does nothing.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

SerialPort::SerialPort() : d(std::make_unique<Impl>()) {}

SerialPort::~SerialPort()
{
    close();
}

bool SerialPort::open(const QString &path)
{
    // Any earlier device and pipe are released first, so open can be called again on the same
    // object.
    close();
    const QByteArray native = path.toLocal8Bit();
    if (native.isEmpty())
        return false;
    // No O_CREAT: only an existing device opens. O_NOCTTY keeps a terminal from becoming
    // our controlling terminal.
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Non-terminal files are refused, and the non-blocking flock fails at once when another
    // process holds the device.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    ::ioctl(fd, TIOCEXCL);
    int pipeFds[2];
    // When the pipe cannot be made, the device is closed again, so a failed open leaves nothing
    // open.
    if (::pipe(pipeFds) != 0) {
        ::close(fd);
        return false;
    }
    // With non-blocking ends, interruptWait never blocks on a full pipe and clearInterrupt's drain
    // loop ends once the pipe is empty.
    for (int p : pipeFds) {
        ::fcntl(p, F_SETFL, ::fcntl(p, F_GETFL) | O_NONBLOCK);
        ::fcntl(p, F_SETFD, FD_CLOEXEC);
    }
    d->fd = fd;
    d->wakeRead = pipeFds[0];
    d->wakeWrite = pipeFds[1];
    // A stale error from the previous device is cleared.
    d->error = false;
    return true;
}

void SerialPort::close()
{
    if (d->fd >= 0) {
        ::ioctl(d->fd, TIOCNXCL);
        ::flock(d->fd, LOCK_UN);
    }
    closeFd(d->fd);
    closeFd(d->wakeRead);
    closeFd(d->wakeWrite);
}

bool SerialPort::isOpen() const
{
    return d->fd >= 0;
}

bool SerialPort::configure(const SerialSettings &s)
{
    if (d->fd < 0)
        return false;
    const speed_t speed = speedFor(s.baud);
    // Settings are checked before anything changes, so a refused call leaves the port as it was.
    if (speed == B0 || s.dataBits < 5 || s.dataBits > 8 || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    termios t{};
    if (::tcgetattr(d->fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // After cfmakeraw, the receiver is enabled and modem lines are ignored; size, parity, stop and
    // hardware flow bits are cleared, then set from the settings.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    t.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
    // Any other parity character, 'n' included, leaves parity off.
    if (s.parity == 'e' || s.parity == 'E')
        t.c_cflag |= PARENB;
    else if (s.parity == 'o' || s.parity == 'O')
        t.c_cflag |= PARENB | PARODD;
    if (s.stopBits == 2)
        t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero, a read returns at once with whatever is queued.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(d->fd, TCSANOW, &t) != 0)
        return false;
    // m_settings changes only after tcsetattr succeeds.
    m_settings = s;
    return true;
}

QString SerialPort::pathForComNumber(int number, const QString &posixPattern)
{
    QString path = posixPattern;
    // With pattern "/dev/ttyS{n-1}" and number 3, the result is "/dev/ttyS2".
    path.replace(QLatin1String("{n-1}"), QString::number(number - 1));
    path.replace(QLatin1String("{n}"), QString::number(number));
    return path;
}

int SerialPort::bytesQueued() const
{
    int n = 0;
    if (d->fd < 0 || ::ioctl(d->fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

SerialPort::Wait SerialPort::waitReadable(int timeoutMs, bool interruptible)
{
    if (d->fd < 0)
        return Wait::Error;
    pollfd fds[2] = {{d->fd, POLLIN, 0}, {d->wakeRead, POLLIN, 0}};
    // The pipe is polled only for interruptible waits; a negative timeout becomes poll's unlimited
    // wait.
    const int rc = ::poll(fds, interruptible ? 2 : 1, timeoutMs < 0 ? -1 : timeoutMs);
    if (rc < 0)
        return errno == EINTR ? Wait::Interrupted : Wait::Error;
    if (rc == 0)
        return Wait::TimedOut;
    // A pending interrupt wins over input that arrived at the same time.
    if (interruptible && fds[1].revents)
        return Wait::Interrupted;
    // Linux reports a hung-up pty as readable too; only queued bytes make it so.
    const bool broken = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
    if ((fds[0].revents & POLLIN) && (!broken || bytesQueued() > 0))
        return Wait::Readable;
    // Hang-up or error without data: a pty whose other side closed, a vanished USB adapter.
    d->error = true;
    return Wait::Error;
}

void SerialPort::interruptWait()
{
    if (d->wakeWrite >= 0) {
        const char c = 1;
        // A full pipe means an interrupt is already pending, so the result of the write does not
        // matter.
        [[maybe_unused]] const ssize_t n = ::write(d->wakeWrite, &c, 1);
    }
}

void SerialPort::clearInterrupt()
{
    char drain[16];
    // Reads until the pipe is empty, so every earlier interrupt is consumed.
    while (d->wakeRead >= 0 && ::read(d->wakeRead, drain, sizeof drain) > 0) {
    }
}

int SerialPort::read(char *buffer, int capacity)
{
    if (d->fd < 0 || !buffer || capacity <= 0)
        return d->fd < 0 ? -1 : 0;
    const ssize_t n = ::read(d->fd, buffer, static_cast<size_t>(capacity));
    if (n > 0)
        return static_cast<int>(n);
    if (n == 0) {
        // An empty raw read is ordinary, unless the line has been hung up.
        pollfd p{d->fd, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            d->error = true;
            return -1;
        }
        return 0;
    }
    // No data yet, or a signal, counts as nothing read rather than an error.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    d->error = true;
    return -1;
}

int SerialPort::write(const char *data, int length, int timeoutMs)
{
    if (d->fd < 0)
        return -1;
    if (!data || length <= 0)
        return 0;
    ssize_t n = ::write(d->fd, data, static_cast<size_t>(length));
    // There is one wait for room and one retry. A partial write returns its count, and the rest is
    // left to the caller.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && timeoutMs > 0) {
        pollfd p{d->fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT))
            n = ::write(d->fd, data, static_cast<size_t>(length));
    }
    if (n >= 0)
        return static_cast<int>(n);
    // Still no room after the wait gives 0 and is not an error.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return 0;
    d->error = true;
    return -1;
}

void SerialPort::purge(bool input, bool output)
{
    if (d->fd < 0)
        return;
    // Both queues are flushed in one call when both are asked for; with neither, nothing happens.
    if (input && output)
        ::tcflush(d->fd, TCIOFLUSH);
    else if (input)
        ::tcflush(d->fd, TCIFLUSH);
    else if (output)
        ::tcflush(d->fd, TCOFLUSH);
}

bool SerialPort::takeError()
{
    // exchange reads and clears in one step, so an error set between a separate read and clear
    // cannot be lost.
    const bool e = d->error.exchange(false);
    return e;
}

} // namespace platform
