#pragma once
// Setting the computer's local clock (SetLocalTime on Windows, clock_settime on POSIX).
// The process needs the privilege to change the clock. Tests never call it: whoever sets
// the clock takes a setter function, and tests hand in one that records.
#include <QDateTime>
#include <QString>

namespace platform {

// Sets the clock so that the local time reads `localTime` now. False, with the system's
// reason in `error`, when the time is invalid or the call fails.
bool setLocalClock(const QDateTime &localTime, QString *error = nullptr);

} // namespace platform
