#pragma once
// The search of stored measurements and its result table. Criteria are bound values
// (plate and identification code as "%"+text+"%", so typed "%" and "_" still match as
// wildcards), never pasted into SQL.
//
// The table is read-only and large tables stay quick: a search reads the first block of
// rows and the number of matches in one pass, so the scroll bar is right at once; other
// rows are read in blocks when the view asks for them, from the nearest block already
// read (or from the end), and only a bounded number of blocks is kept.
#include "reports/MeasureRecord.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVector>
#include <map>

class QIODevice;

namespace reports {

struct SearchCriteria
{
    QString plate; // part of carnumber
    QString vin;   // part of vehicleId
    QDate from;    // first measuring day
    QDate to;      // last measuring day (whole day)
};

class MeasureSearchModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int blockRows = 256;
    static constexpr int maxCachedBlocks = 24;

    explicit MeasureSearchModel(QObject *parent = nullptr,
                                const QString &connection = QLatin1String(QSqlDatabase::defaultConnection));

    // Runs the search; false (and an empty table) when the query fails.
    bool search(const SearchCriteria &criteria);
    const SearchCriteria &criteria() const { return m_criteria; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Record number of a row; empty when out of range.
    QString recordId(int row) const;
    // Blocks held now (for tests and the benchmark).
    int cachedBlocks() const { return int(m_blocks.size()); }

private:
    struct Block
    {
        QVector<MeasureRow> rows;
        qint64 firstRowid = 0, lastRowid = 0;
        quint64 lastUse = 0;
    };

    const Block *block(int index) const;
    bool fetch(int index, Block *out) const;
    void evict() const;

    QString m_connection;
    SearchCriteria m_criteria;
    int m_count = 0;
    mutable std::map<int, Block> m_blocks;
    // Rowid bounds of every block read so far, kept after the rows are dropped: the anchors
    // that make a later read of a nearby block short.
    mutable std::map<int, std::pair<qint64, qint64>> m_bounds;
    mutable quint64 m_useClock = 0;
};

// The WHERE clause of a search (with "?" marks) and its bound values in order.
QString searchFilter();
QVariantList searchValues(const SearchCriteria &criteria);

// Writes every row of the search as CSV: the table's visible columns with their headers,
// UTF-8 with a byte-order mark, RFC 4180 quoting, CRLF line ends; text that a
// spreadsheet would run as a formula (starting with =, +, - or @) gets a leading
// apostrophe. False when the query or a write fails.
bool writeSearchCsv(const SearchCriteria &criteria, QIODevice &out,
                    const QString &connection = QLatin1String(QSqlDatabase::defaultConnection),
                    QString *error = nullptr);
// The same into a file, written whole or not at all.
bool writeSearchCsvFile(const SearchCriteria &criteria, const QString &path,
                        const QString &connection = QLatin1String(QSqlDatabase::defaultConnection),
                        QString *error = nullptr);

} // namespace reports
