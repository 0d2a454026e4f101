/*
 * Keeps the daily record counter in two settings keys. It starts the counter again at 1 when today
 * is later than the stored day, and builds record numbers from it.
 */
#include "station/state/RecordCounter.h"

#include "station/StationLog.h"
#include "config/StationSettings.h"

#include <algorithm>

int RecordCounter::setUpForDay(const QDate &today)
{
    const QDate stored = StationSettings::dateValue(keys::CurrentDate);
    // A missing or unreadable stored date counts as a new day.
    if (!stored.isValid() || today > stored) {
        StationSettings::setValue(keys::CurrentDate, today);
        StationSettings::setValue(keys::SerialNumber, 1);
        return 1;
    }
    if (stored > today)
        qCWarning(lcStartup).noquote() << QStringLiteral("注册表时间错误");
    return StationSettings::intValue(keys::SerialNumber);
}

QString RecordCounter::nextRecordNumber(const QString &lineCode, const QDate &today)
{
    const QDate stored = StationSettings::dateValue(keys::CurrentDate);
    int counter = 1;
    if (!stored.isValid() || today > stored) {
        StationSettings::setValue(keys::CurrentDate, today);
    } else {
        if (stored > today)
            qCWarning(lcStartup).noquote() << QStringLiteral("注册表时间错误");
        // A stored counter below 1 is raised to 1. For example, 0 or -3 both give "0001".
        counter = std::max(1, StationSettings::intValue(keys::SerialNumber));
    }
    StationSettings::setValue(keys::SerialNumber, counter + 1);
    // The counter is padded to four digits but never cut short: 7 gives "0007", and 12345 stays
    // "12345".
    return lineCode + today.toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral("%1").arg(counter, 4, 10, QLatin1Char('0'));
}
