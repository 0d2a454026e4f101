#include "tools/vmeasure/RecordsDatabase.h"

#include "station/database/StationDatabase.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool openRecordsDatabase(QString *error)
{
    const QString path = StationDatabase::path();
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
