/*
 * Keeps the REPORT_DUE table: one row per record serial and party, holding the stored time, the
 * dimension verdict and the form as compact JSON. addDueReports works on the caller's connection
 * inside its transaction and creates the table on first use. clearDueReport and dueReports look
 * their connection up by name and treat a missing table as nothing owed. Rows are keyed by (id,
 * party), so saving the same serial again overwrites its two rows instead of adding more.
 */
#include "station/store/ReportsDue.h"

#include "station/StationLog.h"
#include "station/form/FormJson.h"

#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace store {

namespace {

// The composite primary key is what lets "insert or replace" overwrite an earlier due row of the
// same serial and party.
const char *const kCreate = "create table if not exists REPORT_DUE (id varchar(20), party varchar(20), "
                            "storedAt varchar(30), pass int, form text, primary key (id, party))";

QSqlDatabase reportsConnection(const QString &name)
{
    // An empty name falls back to Qt's default connection name, so callers that pass nothing use
    // the default database.
    return QSqlDatabase::database(name.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection) : name);
}

QString partyName(ReportParty p)
{
    // These strings are what the party column holds, and what dueReports compares against when
    // reading rows back.
    return p == ReportParty::Supervision ? QStringLiteral("supervision") : QStringLiteral("resultdb");
}

} // namespace

bool addDueReports(QSqlDatabase &db, const VehicleForm &form, const QDateTime &storedAt, bool dimensionsPass,
                   QString *error)
{
    QSqlQuery q(db);
    // Runs on every save, so the first save creates the table and later ones leave it as it is.
    if (!q.exec(QString::fromLatin1(kCreate))) {
        *error = q.lastError().text().trimmed();
        return false;
    }
    // Serialized once; both parties' rows carry the same JSON.
    const QString json = QString::fromUtf8(QJsonDocument(formjson::toJson(form)).toJson(QJsonDocument::Compact));
    for (const ReportParty p : {ReportParty::Supervision, ReportParty::ResultDatabase}) {
        q.prepare(QStringLiteral("insert or replace into REPORT_DUE values(?, ?, ?, ?, ?)"));
        q.addBindValue(form.le_Serialnumber.text);
        q.addBindValue(partyName(p));
        q.addBindValue(storedAt.toString(Qt::ISODateWithMs));
        q.addBindValue(dimensionsPass ? 1 : 0);
        q.addBindValue(json);
        // Returns at the first failed insert; a row already inserted for the other party is left
        // to the caller's transaction.
        if (!q.exec()) {
            *error = q.lastError().text().trimmed();
            return false;
        }
    }
    return true;
}

bool clearDueReport(const QString &serial, ReportParty party, const QString &connectionName)
{
    QSqlDatabase db = reportsConnection(connectionName);
    // False here means the due row may still be there.
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("delete from REPORT_DUE where id = ? and party = ?"));
    q.addBindValue(serial);
    q.addBindValue(partyName(party));
    if (!q.exec()) {
        // No table: nothing was ever owed through it.
        if (!db.tables().contains(QStringLiteral("REPORT_DUE"), Qt::CaseInsensitive))
            return true;
        qCWarning(lcStore).noquote() << "report of" << serial << "to" << partyName(party)
                                     << "queued, but its due mark stays:" << q.lastError().text().trimmed();
        return false;
    }
    return true;
}

QList<DueReport> dueReports(const QString &connectionName, QString *error)
{
    QList<DueReport> out;
    QSqlDatabase db = reportsConnection(connectionName);
    if (!db.isOpen() || !db.tables().contains(QStringLiteral("REPORT_DUE"), Qt::CaseInsensitive))
        return out;
    QSqlQuery q(db);
    // The ISO text sorts in time order because every row is written with the same ISODateWithMs
    // format; the two rows of one serial share a time and sort together by id.
    if (!q.exec(QStringLiteral("select id, party, storedAt, pass, form from REPORT_DUE order by storedAt, id"))) {
        if (error)
            *error = q.lastError().text().trimmed();
        return out;
    }
    while (q.next()) {
        DueReport r;
        r.serial = q.value(0).toString();
        const QString party = q.value(1).toString();
        r.storedAt = QDateTime::fromString(q.value(2).toString(), Qt::ISODateWithMs);
        r.dimensionsPass = q.value(3).toInt() != 0;
        const QJsonDocument form = QJsonDocument::fromJson(q.value(4).toString().toUtf8());
        const bool known = party == partyName(ReportParty::Supervision) || party == partyName(ReportParty::ResultDatabase);
        // Any other name would map to ResultDatabase here, but the known check below skips such a
        // row first.
        r.party = party == partyName(ReportParty::Supervision) ? ReportParty::Supervision : ReportParty::ResultDatabase;
        // An unknown party, an unreadable time, JSON that is no object or a form formjson rejects
        // drops only that row; the rest are still returned.
        if (!known || !r.storedAt.isValid() || !form.isObject() || !formjson::fromJson(form.object(), &r.form)) {
            qCWarning(lcStore).noquote() << "due report of" << r.serial << "to" << party << "unreadable; skipped";
            continue;
        }
        out.append(r);
    }
    return out;
}

} // namespace store
