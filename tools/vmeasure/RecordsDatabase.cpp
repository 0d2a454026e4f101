/*
 * Opens the station database read-only on Qt's default connection for the report and records
 * commands. Before connecting, it checks that the file exists, and after opening it runs a count
 * on MEASURE so that a damaged file fails here. openStoredRecord combines the open with loading
 * one record into a form. It turns each refusal into an exit code with a message on standard
 * error.
 */
#include "tools/vmeasure/RecordsDatabase.h"

#include "station/database/StationDatabase.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

bool openRecordsDatabase(QString *error)
{
    const QString path = StationDatabase::path();
    // A missing file is reported with its absolute path, before any connection is added.
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("no database at %1").arg(QFileInfo(path).absoluteFilePath());
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        *error = db.lastError().text();
        return false;
    }
    // SQLite opens lazily: read the table list so a damaged file is found here.
    QSqlQuery probe(db);
    // Fails too when the file has no MEASURE table or the count returns no row.
    if (!probe.exec(QStringLiteral("select count(*) from MEASURE")) || !probe.next()) {
        *error = probe.lastError().text();
        return false;
    }
    return true;
}

void closeRecordsDatabase()
{
    StationDatabase::close();
}

int openStoredRecord(const QString &id, VehicleForm *form, reports::BrowseResult *found)
{
    // Writes the reason and a newline to standard error and returns the given exit code, so each
    // refusal is one return.
    const auto refuse = [](const QString &text, int code) {
        std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
        return code;
    };
    QString error;
    if (!openRecordsDatabase(&error))
        return refuse(QStringLiteral("cannot read the station database: ") + error, 2);
    *found = reports::showStoredRecord(*form, reports::BrowseStep::Select, id);
    // The query failure is checked first, so a database fault gives 2 rather than 4.
    if (found->status == reports::BrowseResult::QueryFailed)
        return refuse(QStringLiteral("cannot read the station database"), 2);
    if (!found->shown())
        return refuse(QStringLiteral("no record %1").arg(id), 4);
    return 0;
}
