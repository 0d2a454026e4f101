/*
 * Implements "vmeasure records": it reads plate, VIN and day-range filters, opens the station
 * database read-only and writes the search result as CSV to a file or to standard output. The
 * database is closed before any write error is reported. Exit codes: 0 listed, 1 bad usage, 2
 * database or output unusable.
 */
#include "tools/vmeasure/RecordsCommand.h"

#include "reports/MeasureSearch.h"
#include "tools/vmeasure/RecordsDatabase.h"

#include <QFile>
#include <cstdio>

namespace {

enum ExitCode { Listed = 0, BadUsage = 1, CannotRead = 2 };

void err(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

int usage()
{
    err(QStringLiteral("usage: vmeasure records [--plate T] [--vin T] [--from yyyy-MM-dd] [--to yyyy-MM-dd]\n"
                       "                        [--csv FILE]\n"
                       "  run in the station's working directory; CSV to FILE or standard output;\n"
                       "  exit 0 listed, 1 bad usage, 2 database or output unusable"));
    return BadUsage;
}

// The text must match yyyy-MM-dd exactly; a month or day without its leading zero gives an invalid
// date.
bool parseDay(const QString &text, QDate *day)
{
    *day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    return day->isValid();
}

} // namespace

int runRecords(const QStringList &args)
{
    reports::SearchCriteria criteria;
    QString csv;
    // Every option takes a value, so an option given as the last argument gives usage. A --from or
    // --to value that is not a valid day falls through to the final else, which also gives usage.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (i + 1 >= args.size())
            return usage();
        const QString &v = args[++i];
        if (a == QLatin1String("--plate"))
            criteria.plate = v;
        else if (a == QLatin1String("--vin"))
            criteria.vin = v;
        else if (a == QLatin1String("--from") && parseDay(v, &criteria.from))
            continue;
        else if (a == QLatin1String("--to") && parseDay(v, &criteria.to))
            continue;
        else if (a == QLatin1String("--csv"))
            csv = v;
        else
            return usage();
    }

    QString error;
    if (!openRecordsDatabase(&error)) {
        err(QStringLiteral("cannot read the station database: ") + error);
        return CannotRead;
    }
    bool ok = false;
    if (csv.isEmpty()) {
        QFile out;
        // If stdout cannot be opened, the CSV write is skipped and `error` stays empty, so the
        // message ends without a reason.
        ok = out.open(stdout, QIODevice::WriteOnly) && reports::writeSearchCsv(criteria, out, QLatin1String(QSqlDatabase::defaultConnection), &error);
    } else {
        ok = reports::writeSearchCsvFile(criteria, csv, QLatin1String(QSqlDatabase::defaultConnection), &error);
    }
    // Closed on both paths, before the outcome is reported.
    closeRecordsDatabase();
    if (!ok) {
        err(QStringLiteral("cannot list the records: ") + error);
        return CannotRead;
    }
    return Listed;
}
