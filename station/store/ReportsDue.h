#pragma once
// The reports a stored record still owes, kept in the local database beside the record:
// the save writes one row per party in the same transaction as the MEASURE row, and the
// reporter removes a party's row once that party's report is safely in the outbox (or the
// party is off). A crash between the commit and the outbox therefore leaves a row behind,
// and the next start queues what it names. The row holds the form as saved, so the
// report is made from exactly what was stored.
#include "station/form/VehicleForm.h"

#include <QDateTime>
#include <QList>
#include <QString>

class QSqlDatabase;

namespace store {

enum class ReportParty { Supervision, ResultDatabase };

struct DueReport
{
    QString serial;
    ReportParty party = ReportParty::Supervision;
    QDateTime storedAt;
    bool dimensionsPass = false;
    VehicleForm form;
};

// Inside the caller's transaction: one row per party for the stored form.
bool addDueReports(QSqlDatabase &db, const VehicleForm &form, const QDateTime &storedAt, bool dimensionsPass,
                   QString *error);
// The party's report of `serial` is queued (or owed to nobody); false when the row
// could not be removed.
bool clearDueReport(const QString &serial, ReportParty party, const QString &connectionName = QString());
// Every row left, oldest first; rows that do not read back are logged and skipped.
QList<DueReport> dueReports(const QString &connectionName = QString(), QString *error = nullptr);

} // namespace store
