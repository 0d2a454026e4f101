#pragma once
// The device side of a pseudo-terminal pair: tests write what a device would send into
// the master and read what the station wrote. The station opens slavePath() like a port.
#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

class PtyPeer
{
public:
    PtyPeer()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            return;
        const char *name = ::ptsname(m_master);
        if (name)
            m_slavePath = QString::fromLocal8Bit(name);
        // Keep the slave open once with raw settings so nothing is echoed or translated
        // before the station configures it, and the master never reads a hang-up.
        m_keeper = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (m_keeper >= 0 && ::tcgetattr(m_keeper, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(m_keeper, TCSANOW, &t);
        }
    }
    ~PtyPeer()
    {
        closeKeeper();
        closeMaster();
    }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    bool isValid() const { return m_master >= 0 && !m_slavePath.isEmpty() && m_keeper >= 0; }
    QString slavePath() const { return m_slavePath; }

    bool send(const QByteArray &bytes)
    {
        return m_master >= 0
               && ::write(m_master, bytes.constData(), static_cast<size_t>(bytes.size()))
                      == bytes.size();
    }

    // Reads until `count` bytes arrived or `timeoutMs` passed without them.
    QByteArray receive(int count, int timeoutMs = 5000)
    {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && t.elapsed() < timeoutMs) {
            pollfd p{m_master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN))
                continue;
            char buf[4096];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<int>(n));
        }
        return got;
    }

    // Drops the keeper so that closing the master hangs the line up for the station.
    void closeKeeper()
    {
        if (m_keeper >= 0)
            ::close(m_keeper);
        m_keeper = -1;
    }
    void closeMaster()
    {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_keeper = -1;
    QString m_slavePath;
};
