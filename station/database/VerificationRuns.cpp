/*
 * Stores one VerificationRun as a VERIFICATION row. The table is created if absent, the run and
 * its three per-dimension checks are flattened into 26 bound values, and the new row id is
 * returned.
 */
#include "station/database/VerificationRuns.h"

#include "station/database/StationDatabase.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// Joins per-passage values with ';': {4620, 4625} gives "4620;4625", and an empty list gives an
// empty string.
QString joined(const QVector<int> &values)
{
    QStringList parts;
    for (int v : values)
        parts << QString::number(v);
    return parts.join(QLatin1Char(';'));
}

QSqlDatabase database(const QString &connection)
{
    return connection.isEmpty() ? QSqlDatabase::database() : QSqlDatabase::database(connection);
}

} // namespace

qint64 storeVerificationRun(const VerificationRun &run, QString *error, const QString &connection)
{
    QSqlDatabase db = database(connection);
    QSqlQuery q(db);
    // "if not exists" makes this statement harmless on every call. `error` is written
    // unconditionally, so callers pass a valid pointer.
    if (!q.exec(QString::fromLatin1(StationDatabase::createVerification))) {
        *error = q.lastError().text();
        return -1;
    }
    const VerificationSummary &s = run.summary;
    QVariantList values{run.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), run.worker, run.dept,
                        run.linecode, s.check == CheckType::NewVehicle, run.category, int(s.passages.size()),
                        s.length.declared, s.width.declared, s.height.declared,
                        joined(s.length.values), joined(s.width.values), joined(s.height.values)};
    // Adds four values per dimension, in length, width, height order, matching the column list
    // below. The 13 leading values, these 12 and passed make 26.
    for (const DimensionCheck *c : {&s.length, &s.width, &s.height})
        values << c->meanError << c->sd << c->maxError << c->withinTolerance;
    values << s.withinTolerance();
    QStringList marks;
    // There is one placeholder per collected value, so a new value also needs its column named in
    // the statement.
    for (int i = 0; i < values.size(); ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("insert into VERIFICATION (time, worker, dept, linecode, IsNewVehicle, category, "
                             "passages, length_man, width_man, height_man, lengths, widths, heights, "
                             "length_mean, length_sd, length_max, length_ok, width_mean, width_sd, width_max, "
                             "width_ok, height_mean, height_sd, height_max, height_ok, passed) values(%1)")
                  .arg(marks.join(QLatin1String(", "))));
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = q.lastError().text();
        return -1;
    }
    // The VERIFICATION id is an autoincrement integer key, so lastInsertId gives the new row's id.
    return q.lastInsertId().toLongLong();
}
