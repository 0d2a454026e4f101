/*
 * Implements Pty with POSIX pseudo-terminals. open creates the master, opens the slave itself in
 * raw mode, links it under the runtime folder and watches the master with a QSocketNotifier.
 * Incoming bytes reach readMaster, which emits them as `received`. write pushes bytes into the
 * master without blocking, first discarding a backlog the station has not read. The destructor
 * removes the link and closes whichever descriptors were opened, including after a failed open.
 */
#include "tools/lanesim/Pty.h"
#include "tools/lanesim/SimLog.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace lanesim {

namespace {
// Bytes waiting unread on the station's side beyond which nobody is reading: a real line
// does not keep them, so neither does the simulated one.
constexpr int kStaleBytes = 512;
} // namespace

Pty::Pty(QObject *parent) : QObject(parent) {}

Pty::~Pty()
{
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

bool Pty::open(const QString &link)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // A master that opened but failed grantpt or unlockpt stays in m_master and is closed by the
    // destructor.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        qCWarning(lcSim, "cannot create a pseudo-terminal: %s", strerror(errno));
        return false;
    }
    char name[128];
    // Uses ptsname_r rather than ptsname so the name lands in a local buffer.
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        return false;
    m_slavePath = QString::fromLocal8Bit(name);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // A non-blocking master lets readMaster drain until EAGAIN and lets write give up instead of
    // stalling the event loop.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slave < 0)
        return false;
    // Raw line: no echo of what the device sends, no line editing of what the station sends.
    termios tio{};
    if (::tcgetattr(m_slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
    }
    if (!link.isEmpty()) {
        // An existing file or link at `link` is removed first, since QFile::link does not
        // overwrite.
        QFile::remove(link);
        if (!QFile::link(m_slavePath, link)) {
            qCWarning(lcSim, "cannot link %s to %s", qPrintable(link), qPrintable(m_slavePath));
            return false;
        }
        m_link = link;
    }
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Pty::readMaster);
    return true;
}

void Pty::readMaster()
{
    char buf[4096];
    for (;;) {
        // Reads until the master is empty: 0 or an error other than EINTR, EAGAIN included, ends
        // the loop. Each chunk of up to 4096 bytes is a separate `received` signal.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            emit received(QByteArray(buf, int(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

void Pty::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return;
    int pending = 0;
    // When more than kStaleBytes are waiting unread on the slave side, that input queue is flushed
    // before new bytes go in.
    if (m_slave >= 0 && ::ioctl(m_slave, FIONREAD, &pending) == 0 && pending > kStaleBytes)
        ::tcflush(m_slave, TCIFLUSH);
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_master, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return; // full: the rest is lost
        }
    }
}

} // namespace lanesim
