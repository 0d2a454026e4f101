/*
 * Sets the Windows local clock. The Qt date-time is first converted to local time, then copied
 * field by field into a SYSTEMTIME and passed to SetLocalTime.
 */
#include "platform/SystemClock.h"

#include <windows.h>

namespace platform {

bool setLocalClock(const QDateTime &localTime, QString *error)
{
    if (!localTime.isValid()) {
        if (error)
            *error = QStringLiteral("invalid time");
        return false;
    }
    const QDateTime t = localTime.toLocalTime();
    SYSTEMTIME st{};
    st.wYear = WORD(t.date().year());
    st.wMonth = WORD(t.date().month());
    // Qt numbers Monday 1 to Sunday 7, while SYSTEMTIME wants Sunday as 0. So Sunday becomes 7 % 7
    // = 0 and the other days keep their number.
    st.wDayOfWeek = WORD(t.date().dayOfWeek() % 7);
    st.wDay = WORD(t.date().day());
    st.wHour = WORD(t.time().hour());
    st.wMinute = WORD(t.time().minute());
    st.wSecond = WORD(t.time().second());
    st.wMilliseconds = WORD(t.time().msec());
    if (!SetLocalTime(&st)) {
        if (error)
            *error = QStringLiteral("SetLocalTime failed, error %1").arg(GetLastError());
        return false;
    }
    return true;
}

} // namespace platform
