/*
 * Reads and writes name/value rows of CaliParameter through the default connection. getParameterDB
 * seeds a missing name with its default through setParameterDB. setParameterDB looks the name up
 * again to choose between update and insert.
 */
#include "station/database/CaliParameters.h"

#include "station/StationLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace CaliParameters {

namespace {

// The row of `name`, if any: true with its value, false when there is none or the query
// failed (`failed` tells which).
bool find(const QString &name, QString *value, bool *failed)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT * FROM  \"CaliParameter\" WHERE \"paraname\" = :pn ;"));
    q.bindValue(QStringLiteral(":pn"), name);
    *failed = !q.exec();
    if (*failed) {
        qCWarning(lcDatabase) << "CaliParameter select failed:" << q.lastError().text();
        return false;
    }
    if (!q.next())
        return false;
    *value = q.value(1).toString();
    return true;
}

} // namespace

QString getParameterDB(const QString &name, const QString &def)
{
    QString value;
    bool failed = false;
    if (find(name, &value, &failed))
        return value;
    // A failed select returns the default without writing it, so a database error never becomes a
    // stored default. Even when the store itself fails, def is still returned.
    if (!failed)
        setParameterDB(name, def);
    return def;
}

bool setParameterDB(const QString &name, const QString &value)
{
    QString old;
    bool failed = false;
    const bool exists = find(name, &old, &failed);
    if (failed)
        return false;
    QSqlQuery q;
    if (exists) {
        q.prepare(QStringLiteral("update  \"CaliParameter\" set \"paravalue\" = :pv where \"paraname\" = :pn;"));
    } else {
        // The insert is positional: :pn and :pv follow the column order paraname, paravalue.
        q.prepare(QStringLiteral("insert into  \"CaliParameter\" values(:pn,:pv)"));
    }
    q.bindValue(QStringLiteral(":pn"), name);
    q.bindValue(QStringLiteral(":pv"), value);
    if (!q.exec()) {
        qCWarning(lcDatabase) << "CaliParameter" << (exists ? "update" : "insert") << "failed:"
                              << q.lastError().text();
        return false;
    }
    return true;
}

} // namespace CaliParameters
