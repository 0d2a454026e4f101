/*
 * Writes the station name and lane code through StationDatabase and shows a confirmation over the
 * given page only when that write succeeds; the return value reports whether the write succeeded.
 */
#include "ui/StationSettingSave.h"

#include "station/database/StationDatabase.h"
#include "ui/MessagePresenter.h"

bool saveStationSetting(QWidget *page, const QString &dept, const QString &linecode,
                        const QDateTime &now)
{
    if (!StationDatabase::updateStationSetting(dept, linecode, now))
        return false;
    MessagePresenter::instance().information(page, QStringLiteral("提示"),
                                             QStringLiteral("设置保存成功"));
    return true;
}
