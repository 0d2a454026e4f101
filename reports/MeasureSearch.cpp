/*
 * Searches stored measurements by plate, VIN and date range, and either serves the matches to a
 * table view in cached blocks or writes them all to CSV. search() reads the first block and counts
 * the rest. After that, data() pulls blocks through block(), which fetches on a miss, records each
 * block's rowid range in m_bounds and evicts the least recently used blocks beyond
 * maxCachedBlocks. fetch() uses those ranges to start from the nearest known block or from either
 * end, so a jump deep into the results skips as few rows as it can. Every query binds
 * searchValues() into searchFilter() in the same order.
 */
#include "reports/MeasureSearch.h"

#include "reports/ReportsLog.h"

#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>

namespace reports {

QString searchFilter()
{
    // Has four placeholders, bound in order from searchValues(): plate pattern, VIN pattern, start
    // time and end time.
    return QStringLiteral("\"CARNUMBER\" like ? and \"VEHICLEID\" like ? and \"TIME\" >= ? and \"TIME\" <= ?");
}

QVariantList searchValues(const SearchCriteria &c)
{
    const QString percent = QStringLiteral("%");
    // Stored times ("yyyy-MMdd hh:mm") compare as text: "00:00" and "24:00" take in the
    // whole of both days. A missing day leaves that side open.
    const QString start = c.from.isValid() ? c.from.toString(QStringLiteral("yyyy-MMdd 00:00")) : QString(QLatin1String(""));
    // The end of a day sorts after every time stored on it: "2015-0608 24:00" is above "2015-0608
    // 23:59" because '4' > '3'. An empty start sorts below any text.
    const QString end = c.to.isValid() ? c.to.toString(QStringLiteral("yyyy-MMdd 24:00"))
                                       : QStringLiteral("9999-1231 24:00");
    // Plate and VIN match anywhere in the stored text: "AB1" becomes "%AB1%". An empty criterion
    // gives "%%", which matches any non-NULL value.
    return {percent + c.plate + percent, percent + c.vin + percent, start, end};
}

namespace {

bool runQuery(QSqlQuery &q, const QString &sql, const QVariantList &values)
{
    // Forward-only lets the driver stream rows without keeping them for moving backwards.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant &v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace

MeasureSearchModel::MeasureSearchModel(QObject *parent, const QString &connection)
    : QAbstractTableModel(parent), m_connection(connection)
{
}

bool MeasureSearchModel::search(const SearchCriteria &criteria)
{
    // The reset brackets every state change, so attached views drop the rows of the previous
    // search.
    beginResetModel();
    m_criteria = criteria;
    m_blocks.clear();
    m_bounds.clear();
    m_count = 0;

    // The first block and, past it, the count: one pass over the table in all, however
    // few rows match.
    Block first;
    bool ok = fetch(0, &first);
    if (ok && first.rows.size() == blockRows) {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        QVariantList values = searchValues(criteria);
        // Rows are read in rowid order, so counting rowid > lastRowid counts exactly the matches
        // the first block does not hold.
        values << first.lastRowid;
        ok = runQuery(q, QStringLiteral("select count(*) from MEASURE where ") + searchFilter()
                             + QStringLiteral(" and rowid > ?"),
                      values)
            && q.next();
        if (ok)
            m_count = blockRows + q.value(0).toInt();
        else
            qCWarning(lcBrowse) << "search count failed:" << q.lastError().text();
    } else if (ok) {
        // A short first block already holds every match, so its size is the count and no count
        // query runs.
        m_count = int(first.rows.size());
    }
    // An empty or failed result caches nothing and leaves m_count at 0, so the view shows no rows.
    if (ok && !first.rows.isEmpty()) {
        m_bounds[0] = {first.firstRowid, first.lastRowid};
        first.lastUse = ++m_useClock;
        m_blocks.emplace(0, std::move(first));
    }
    endResetModel();
    return ok;
}

// Reads block `index`. Before the count is known (the search's own first read) it reads
// the first rows.
bool MeasureSearchModel::fetch(int index, Block *out) const
{
    const int start = index * blockRows;
    // n is the block's row count, and the last block may be short: with a count of 250 and
    // blockRows of 100, block 2 has 50 rows. While the count is still 0, a full block is asked
    // for.
    const int n = m_count > 0 ? std::min(blockRows, m_count - start) : blockRows;
    // A block past the end has nothing to read, which counts as success.
    if (n <= 0)
        return true;

    // Where to read from: the start, the nearest block read before or after this one, or
    // the end; the one with the fewest rows to skip.
    enum class From { Start, After, Before, End } from = From::Start;
    qint64 skip = start;
    qint64 anchor = 0;
    if (m_count > 0) {
        // m_bounds keeps the range of every block ever read with rows, even after the block leaves
        // m_blocks, so evicted blocks still guide later reads.
        auto after = m_bounds.lower_bound(index); // first block at or past index
        if (after != m_bounds.begin()) {
            auto before = std::prev(after);
            // Reading upward from the end of an earlier block skips only the blocks in between:
            // going from block 2 to block 5 skips (5 − 2 − 1) = 2 blocks of rows.
            const qint64 s = qint64(index - before->first - 1) * blockRows;
            if (s < skip) {
                skip = s;
                from = From::After;
                anchor = before->second.second;
            }
        }
        // A known range for this very block is not used as an anchor; the earlier block or one of
        // the ends is used instead.
        if (after != m_bounds.end() && after->first > index) {
            const qint64 s = qint64(after->first - index - 1) * blockRows;
            if (s < skip) {
                skip = s;
                from = From::Before;
                // Reading downward takes rows below the later block's first rowid in descending
                // order, skipping the blocks in between.
                anchor = after->second.first;
            }
        }
        // Counts the rows after this block, which a descending read from the end skips: with a
        // count of 250 and block 2 holding rows 200 to 249, fromEnd is 0.
        const qint64 fromEnd = m_count - (start + n);
        if (fromEnd < skip) {
            skip = fromEnd;
            from = From::End;
        }
    }

    QString sql = QStringLiteral("select rowid, %1 from MEASURE where %2").arg(measureColumnList(), searchFilter());
    QVariantList values = searchValues(m_criteria);
    if (from == From::After) {
        sql += QStringLiteral(" and rowid > ?");
        values << anchor;
    } else if (from == From::Before) {
        sql += QStringLiteral(" and rowid < ?");
        values << anchor;
    }
    // A descending read returns the block's rows last-first; they are put back in order once read.
    const bool descending = from == From::Before || from == From::End;
    sql += descending ? QStringLiteral(" order by rowid desc") : QStringLiteral(" order by rowid");
    sql += QStringLiteral(" limit ? offset ?");
    // Binds LIMIT to the block's row count and OFFSET to the rows skipped from the chosen start.
    values << n << skip;

    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!runQuery(q, sql, values)) {
        qCWarning(lcBrowse) << "reading result rows failed:" << q.lastError().text();
        return false;
    }
    out->rows.reserve(n);
    while (q.next()) {
        // Query column 0 is the rowid, so stored columns start at query column 1.
        MeasureRow row(MeasureColumnCount);
        for (int c = 0; c < MeasureColumnCount; ++c)
            row[c] = q.value(c + 1);
        out->rows.append(std::move(row));
        const qint64 rowid = q.value(0).toLongLong();
        // The first row seeds both bounds, and min and max then widen them whichever way the read
        // ran.
        if (out->rows.size() == 1)
            out->firstRowid = out->lastRowid = rowid;
        out->firstRowid = std::min(out->firstRowid, rowid);
        out->lastRowid = std::max(out->lastRowid, rowid);
    }
    if (descending)
        std::reverse(out->rows.begin(), out->rows.end());
    return true;
}

const MeasureSearchModel::Block *MeasureSearchModel::block(int index) const
{
    auto it = m_blocks.find(index);
    if (it == m_blocks.end()) {
        Block b;
        // A failed read is kept as an empty block, so a broken database is not asked
        // again at every repaint; it leaves the cache like any other block.
        if (fetch(index, &b) && !b.rows.isEmpty())
            m_bounds[index] = {b.firstRowid, b.lastRowid};
        it = m_blocks.emplace(index, std::move(b)).first;
        it->second.lastUse = ++m_useClock;
        // The new block carries the newest use stamp, so it is the last one evict() would choose.
        evict();
    } else {
        it->second.lastUse = ++m_useClock;
    }
    return &it->second;
}

void MeasureSearchModel::evict() const
{
    while (int(m_blocks.size()) > maxCachedBlocks) {
        // A linear scan for the smallest lastUse; its cost grows with the cache size, which
        // maxCachedBlocks bounds.
        auto oldest = std::min_element(m_blocks.begin(), m_blocks.end(), [](const auto &a, const auto &b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_blocks.erase(oldest);
    }
}

int MeasureSearchModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count;
}

int MeasureSearchModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : MeasureColumnCount;
}

QVariant MeasureSearchModel::data(const QModelIndex &index, int role) const
{
    // Only display text is served, and rows past the count are empty.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_count)
        return {};
    // Row r of the results sits in block r / blockRows at offset r % blockRows.
    const Block *b = block(index.row() / blockRows);
    const int r = index.row() % blockRows;
    // A block shorter than expected, such as a failed read or rows removed since the count, yields
    // empty cells.
    if (r >= b->rows.size())
        return {};
    return shownText(b->rows[r].value(index.column()));
}

QVariant MeasureSearchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Row headers are numbered from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= MeasureColumnCount)
        return {};
    return measureColumns()[size_t(section)].header;
}

Qt::ItemFlags MeasureSearchModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString MeasureSearchModel::recordId(int row) const
{
    if (row < 0 || row >= m_count)
        return {};
    // Goes through data(), so it may fetch the row's block.
    return data(index(row, ColId)).toString();
}

namespace {

void appendCsvField(QByteArray &line, const QVariant &value)
{
    QString text = shownText(value);
    // Text (not a stored number) that a spreadsheet would take for a formula.
    if (value.typeId() == QMetaType::QString && !text.isEmpty()
        && (text[0] == QLatin1Char('=') || text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')
            || text[0] == QLatin1Char('@')))
        text.prepend(QLatin1Char('\''));
    // A field holding a comma, a quote or a line break is wrapped in quotes with each inner quote
    // doubled: a"b becomes "a""b".
    const bool quote = text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('"'))
        || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
    if (quote) {
        text.replace(QLatin1String("\""), QLatin1String("\"\""));
        line += '"';
        line += text.toUtf8();
        line += '"';
    } else {
        line += text.toUtf8();
    }
}

} // namespace

bool writeSearchCsv(const SearchCriteria &criteria, QIODevice &out, const QString &connection, QString *error)
{
    QStringList names;
    // Starts with the UTF-8 byte order mark, so spreadsheets read the text as UTF-8.
    QByteArray buffer("\xEF\xBB\xBF");
    bool firstField = true;
    // Writes the header row from the visible columns, while names collects the same columns in the
    // same order, so the select list lines up with the headers.
    for (const ColumnSpec &c : measureColumns()) {
        if (c.hidden)
            continue;
        names << QLatin1String(c.name);
        if (!firstField)
            buffer += ',';
        firstField = false;
        appendCsvField(buffer, c.header);
    }
    buffer += "\r\n";

    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!runQuery(q,
                  QStringLiteral("select %1 from MEASURE where %2 order by rowid")
                      .arg(names.join(QLatin1String(", ")), searchFilter()),
                  searchValues(criteria))) {
        if (error)
            *error = q.lastError().text();
        qCWarning(lcBrowse) << "CSV query failed:" << q.lastError().text();
        return false;
    }
    const int columns = int(names.size());
    while (q.next()) {
        for (int c = 0; c < columns; ++c) {
            if (c)
                buffer += ',';
            appendCsvField(buffer, q.value(c));
        }
        buffer += "\r\n";
        // Written out in chunks of about 1 MiB, so a large result is never held in memory whole.
        if (buffer.size() > (1 << 20)) {
            if (out.write(buffer) != buffer.size()) {
                if (error)
                    *error = out.errorString();
                return false;
            }
            buffer.clear();
        }
    }
    // A read error ends the loop just like the end of the rows, so it is checked here.
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    if (out.write(buffer) != buffer.size()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

bool writeSearchCsvFile(const SearchCriteria &criteria, const QString &path, const QString &connection,
                        QString *error)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves any earlier file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!writeSearchCsv(criteria, file, connection, error)) {
        // Discards the partial output.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace reports
