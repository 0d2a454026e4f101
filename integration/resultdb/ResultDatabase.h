#pragma once
// The inspection line's result database (table CarOutside) over ODBC: reading the
// declared data of an inspection into the form and writing the measured result back.
// The functions block; they run on the result database's worker thread (or in a
// headless tool). Each operation opens its own connection "SQLSERVER2000" and removes it.
#include "station/form/VehicleForm.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace resultdb {

// "ResultDB/…" of "DIR4azezAduzed.ini", read afresh at every use.
struct Config
{
    QString address, name, driver, user, password, options;
    int connectTimeout = 10; // seconds
    int callTimeout = 30;    // seconds

    static Config fromStation();
    // The feature is on only with an address longer than 6 characters and a database name.
    bool enabled() const { return address.size() > 6 && !name.isEmpty(); }
    // The ODBC connection string; every value braced where ODBC needs it.
    QString connectionString() const;
    // The same with the password hidden, for the log.
    QString connectionStringForLog() const;
    // `text` with the password hidden (drivers may quote the connection string).
    QString withoutPassword(const QString &text) const;
};

// A value of a connection-string attribute: as it is when harmless, else between braces
// with every '}' doubled.
QString odbcValue(const QString &value);

// ---- reading ----------------------------------------------------------------------
struct Fetched
{
    enum class Status { Found, NotFound, ConnectFailed, QueryFailed };
    Status status = Status::NotFound;
    QString error;                  // the driver's text (connection or statement)
    QMap<QString, QString> values;  // column name as listed → value as text, trimmed
    QString isNewCar;               // IsNewCar as stored (fixed-width: maybe padded)
};

// The columns read, in the order their values go into the form.
const QStringList &fetchedColumns();

Fetched fetch(const Config &config, const QString &serial);
// Writes a found row into the form; the vehicle type comes first so that its rules run
// before the declared values arrive.
void applyFetched(const Fetched &row, VehicleForm &form);

// ---- writing ----------------------------------------------------------------------
// The update of one inspection's row: the values bound to the statement in order.
struct Update
{
    QString serial;
    QList<QPair<QString, QString>> values; // column → value, the statement's order (Readflag excluded)

    QString value(const QString &column) const;
};

// Judges length, width and height afresh, computes the relative deviations and takes the
// measured values from the form; WriteTime is `storedAt` "yyyy-MM-dd hh:mm:ss".
Update makeUpdate(const VehicleForm &form, const QDateTime &storedAt);
// "update CarOutside set Length =?,…,Readflag = 1,WriteTime = ? where JCLSH=?;"
QString updateStatement();

struct WriteResult
{
    enum class Status { Written, ConnectFailed, StatementFailed };
    Status status = Status::Written;
    QString error;
    int rowsAffected = 0;
};
WriteResult write(const Config &config, const Update &update);

// Relative deviation in per cent, single precision, two decimals ("0.90", "-0.50"; an
// empty or zero declared value gives what the formatting makes of inf or nan).
QString relativeDeviation(const QString &measured, const QString &declared);

} // namespace resultdb
