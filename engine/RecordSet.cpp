/*
 * Formats a passage's record base path from its category and local time, joins the three record
 * names into the one text the database stores, and strips a side file name back to its base.
 */
#include "engine/RecordSet.h"

namespace records {

QString recordBasePath(int category, const QDateTime &localTime)
{
    const QDate d = localTime.date();
    const QTime t = localTime.time();
    return QString::asprintf("Datas//%d//R%04d%02d%02d_%02d%02d%02d$", category, d.year(), d.month(),
                             d.day(), t.hour(), t.minute(), t.second());
}

QString recordSetText(const QString &base)
{
    return base + QStringLiteral("0.rec;") + base + QStringLiteral("1.rec;") + base +
           QStringLiteral("F.rec;");
}

QString baseFromRecordSetText(const QString &text)
{
    return baseFromSideFile(text.section(QLatin1Char(';'), 0, 0));
}

QString baseFromSideFile(const QString &path)
{
    // Five characters is the length of "0.rec"; a shorter path gives an empty base.
    return path.left(std::max<qsizetype>(0, path.size() - 5));
}

} // namespace records
