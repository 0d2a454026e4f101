#include "station/state/RecordCounter.h"

#include "station/StationLog.h"
#include "config/StationSettings.h"

int RecordCounter::setUpForDay(const QDate &today)
{
    const QDate stored = StationSettings::dateValue(keys::CurrentDate);
    if (!stored.isValid() || today > stored) {
        StationSettings::setValue(keys::CurrentDate, today);
        StationSettings::setValue(keys::SerialNumber, 1);
        return 1;
    }
    if (stored > today)
        qCWarning(lcStartup).noquote() << QStringLiteral("注册表时间错误");
    return StationSettings::intValue(keys::SerialNumber);
}
