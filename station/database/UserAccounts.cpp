/*
 * Checks logins and adds, changes and removes USERS rows through the default connection. The exec
 * helper logs any failed statement under a short label. Passwords pass through
 * StationDatabase::passwordDigest before they are compared or stored, so the table only ever holds
 * digests.
 */
#include "station/database/UserAccounts.h"

#include "station/StationLog.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

bool exec(QSqlQuery &q, const char *what)
{
    if (q.exec())
        return true;
    qCWarning(lcDatabase) << what << "failed:" << q.lastError().text();
    return false;
}

} // namespace

UserAccounts::Check UserAccounts::checkLogin(const QString &name, const QString &password,
                                             UserRow *row)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT * FROM USERS WHERE name = ? "));
    q.addBindValue(name);
    // Only the first row with this name is checked, since names are not unique in USERS.
    if (!exec(q, "user look-up") || !q.next())
        return Check::UnknownName;
    // In the USERS layout, column 0 is id, 2 is password and 3 is permission. row is filled only
    // after the digest matches.
    if (StationDatabase::passwordDigest(password) != q.value(2).toString())
        return Check::WrongPassword;
    if (row) {
        row->id = q.value(0).toInt();
        row->name = name;
        row->digest = q.value(2).toString();
        row->permission = q.value(3).toString();
    }
    return Check::Accepted;
}

bool UserAccounts::exists(int id)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("SELECT * FROM USERS WHERE id = ? "));
    q.addBindValue(id);
    return exec(q, "user id look-up") && q.next();
}

bool UserAccounts::add(int id, const QString &name, const QString &password,
                       const QString &permission)
{
    QSqlQuery q;
    // A duplicate id violates the primary key, so exec fails and add returns false.
    q.prepare(QStringLiteral("insert into USERS values(?, ?, ?, ?)"));
    q.addBindValue(id);
    q.addBindValue(name);
    q.addBindValue(StationDatabase::passwordDigest(password));
    q.addBindValue(permission);
    return exec(q, "user insert");
}

bool UserAccounts::remove(int id)
{
    if (id == BuiltInAdministrator)
        return false;
    QSqlQuery q;
    q.prepare(QStringLiteral("delete from USERS where id = ?"));
    q.addBindValue(id);
    // Deleting nothing (no such id) is no success either.
    return exec(q, "user delete") && q.numRowsAffected() == 1;
}

bool UserAccounts::modify(int id, const QString &name, const QString &password,
                          const QString &permission)
{
    // The built-in administrator stays one: without it nobody could manage the accounts.
    if (id == BuiltInAdministrator && permission != AdministratorPermission) {
        qCWarning(lcDatabase) << "account" << id << "cannot be demoted";
        return false;
    }
    QSqlQuery q;
    if (password.isEmpty()) {
        // A password field left empty keeps the password.
        q.prepare(QStringLiteral("update USERS set name = ?, permission = ? where id = ?"));
        q.addBindValue(name);
    } else {
        q.prepare(QStringLiteral(
            "update USERS set name = ?, password = ?, permission = ? where id = ?"));
        q.addBindValue(name);
        q.addBindValue(StationDatabase::passwordDigest(password));
    }
    // permission and id are bound after either branch, filling the last two placeholders of
    // whichever statement was prepared.
    q.addBindValue(permission);
    q.addBindValue(id);
    // Because id is the primary key, at most one row changes. A count of 1 means the account
    // existed; an unknown id gives 0 and false.
    return exec(q, "user update") && q.numRowsAffected() == 1;
}
