/*
 * Sets the system wall clock by turning a Qt date-time into milliseconds since the epoch and
 * handing clock_settime a seconds and nanoseconds pair for the realtime clock. When the call
 * fails, the error text comes from errno.
 */
#include "platform/SystemClock.h"

#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

bool setLocalClock(const QDateTime &localTime, QString *error)
{
    if (!localTime.isValid()) {
        if (error)
            *error = QStringLiteral("invalid time");
        return false;
    }
    const qint64 ms = localTime.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    // Example: 1500 ms gives tv_sec 1 and tv_nsec 500 × 1,000,000 = 500,000,000.
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace platform
