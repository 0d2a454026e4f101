/*
 * Shows one stored measurement in the form. statement() builds the SQL for a browse step, and
 * showStoredRecord binds the key, reads at most the first row and hands it to fillForm. Back and
 * Next use a subquery for the nearest id below or above the key. With no key, Select and Back take
 * the greatest id and Next takes the smallest.
 */
#include "reports/RecordBrowser.h"

#include "reports/MeasureRecord.h"
#include "reports/ReportsLog.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace reports {

namespace {

QString statement(BrowseStep step, bool keyed)
{
    const QString select = QStringLiteral("select %1 from MEASURE where id = ").arg(measureColumnList());
    switch (step) {
    case BrowseStep::Select:
        // Without a key the subquery yields the greatest id, so an empty table gives no row rather
        // than an error.
        return select + (keyed ? QStringLiteral("?") : QStringLiteral("(select max(id) from MEASURE)"));
    case BrowseStep::Back:
        return select + (keyed ? QStringLiteral("(select max(id) from MEASURE where id < ?)")
                               : QStringLiteral("(select max(id) from MEASURE)"));
    case BrowseStep::Next:
        return select + (keyed ? QStringLiteral("(select min(id) from MEASURE where id > ?)")
                               : QStringLiteral("(select min(id) from MEASURE)"));
    }
    return {};
}

} // namespace

BrowseResult showStoredRecord(VehicleForm &form, BrowseStep step, const QString &key, const QString &connection)
{
    const bool keyed = !key.isEmpty();
    // Passing false does not open the connection; a closed connection makes prepare or exec fail
    // and report QueryFailed.
    QSqlQuery q(QSqlDatabase::database(connection, false));
    q.setForwardOnly(true);
    // Record numbers are text: bound as text, compared in text order.
    if (!q.prepare(statement(step, keyed))) {
        qCWarning(lcBrowse) << "record query failed:" << q.lastError().text();
        return {BrowseResult::QueryFailed, {}};
    }
    if (keyed)
        q.addBindValue(key);
    if (!q.exec()) {
        qCWarning(lcBrowse) << "record query failed:" << q.lastError().text();
        return {BrowseResult::QueryFailed, {}};
    }
    // A step past either end makes max or min null, which matches no id, so the ends come back as
    // NoRecord and the form stays untouched.
    if (!q.next())
        return {BrowseResult::NoRecord, {}};

    MeasureRow row(MeasureColumnCount);
    for (int c = 0; c < MeasureColumnCount; ++c)
        row[c] = q.value(c);
    fillForm(form, row);
    return {BrowseResult::Shown, firstScanPath(shownText(row[ColPath]))};
}

} // namespace reports
