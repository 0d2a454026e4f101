// The search of stored measurements on a real SQLite file: bound criteria (typed
// wildcards still work; quotes, semicolons and SQL keywords change no statement), the
// date range, the result rows read in blocks from anywhere in the table with a bounded
// cache, and the CSV of a search.
#include "reports/MeasureSearch.h"
#include "station/database/StationDatabase.h"

#include "ReportFixtures.h"
#include "station/StationSandbox.h"

#include <QBuffer>
#include <QSqlQuery>
#include <QtTest>

using namespace reports;

namespace {

// At 100 rows a day, the 3000 rows span 2026-01-01 through 2026-01-30, the range the criteria rows
// use.
constexpr int rows = 3000;

// The plate is 粤A followed by i zero-padded to five digits, so i = 2345 gives 粤A02345.
QString plateOf(int i) { return QStringLiteral("粤A%1").arg(i, 5, 10, QLatin1Char('0')); }

// RFC 4180 records of a CSV text.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            record << field;
            field.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record << field;
            field.clear();
            records << record;
            record.clear();
            ++i;
        } else {
            field += c;
        }
    }
    return records;
}

} // namespace

class TestMeasureSearch : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    // Search rows are compared with this list, so the search must return rows in table order.
    QStringList m_ids; // in table (insertion) order

    // Empty plate and VIN with dates around every stored row.
    SearchCriteria all() const { return {{}, {}, QDate(2000, 1, 1), QDate(2100, 1, 1)}; }

private slots:
    void initTestCase()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
        QSqlDatabase db = QSqlDatabase::database();
        QSqlQuery q;
        // Removes any rows already in the sandbox database so the counts below are exact.
        QVERIFY(q.exec("delete from MEASURE"));
        QVERIFY(db.transaction());
        // Ids not in insertion order, one day per 100 records from 2026-01-01.
        for (int i = 0; i < rows; ++i) {
            VehicleForm f = truckForm();
            // 7919 shares no factor with 100000, so i·7919 mod 100000 is distinct for every i and
            // out of order. For example, i = 1 gives R07919, and i = 13 gives 102947 mod 100000,
            // so R02947.
            f.le_Serialnumber.text = QStringLiteral("R%1").arg((i * 7919) % 100000, 5, 10, QLatin1Char('0'));
            f.le_plateNo.text = plateOf(i);
            // VIN0 through VIN9 in turn, so each occurs 300 times.
            f.le_VIN.text = QStringLiteral("VIN%1").arg(i % 10);
            const QDate day = QDate(2026, 1, 1).addDays(i / 100);
            QString error;
            // The time text is "yyyy-MMdd 23:59", so i = 250 is stored as "2026-0103 23:59". The
            // late hour means an end date must cover its whole day.
            QVERIFY2(insertMeasure(measureValues(f, day.toString("yyyy-MMdd") + " 23:59", "", {}), &error),
                     qPrintable(error));
            m_ids << f.le_Serialnumber.text;
        }
        QVERIFY(db.commit());
    }
    void cleanupTestCase()
    {
        StationDatabase::close();
        m_box.reset();
    }

    void columnsAsTheTableShowsThem()
    {
        MeasureSearchModel model;
        QVERIFY(model.search(all()));
        QCOMPARE(model.columnCount(), 41);
        const QStringList headers{"流水号", "车牌号", "车型", "长", "宽", "高", "识别代码", "时间", "worker", "所属单位"};
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(model.headerData(c, Qt::Horizontal).toString(), headers[c]);
        QCOMPARE(model.headerData(26, Qt::Horizontal).toString(), QString("CapImg3"));
        QCOMPARE(model.headerData(40, Qt::Horizontal).toString(), QString("CheckNo"));
        const QList<int> widths{120, 80, 50, 50, 50, 60, 130, 110};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(measureColumns()[c].width, widths[c]);
        QCOMPARE(measureColumns()[9].width, 200);
        // Hidden are column 8 and columns 10 through 25, seventeen in all.
        for (int c = 0; c < 41; ++c)
            QCOMPARE(measureColumns()[c].hidden, c == 8 || (c >= 10 && c <= 25));
        QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsEditable));
        QCOMPARE(model.index(0, 3).data().toString(), QString("6060"));
        // Row 0 is the first row inserted, dated on the first day.
        QCOMPARE(model.index(0, 7).data().toString(), QString("2026-0101 23:59"));
    }

    void rowsFromAnywhereInTheTable()
    {
        MeasureSearchModel model;
        QVERIFY(model.search(all()));
        QCOMPARE(model.rowCount(), rows);
        // Right after the search only one block of rows is cached.
        QCOMPARE(model.cachedBlocks(), 1);
        // The end first (the scroll bar dragged down), then back and forth between anchors.
        const QList<int> visits{0, rows - 1, rows / 2, rows / 2 - 1, 300, 2999, 1200, 1199, 257, 2743, 1, 2048};
        for (int r : visits)
            QVERIFY2(model.recordId(r) == m_ids[r], qPrintable(QString::number(r)));
        // Every row, in order, with a bounded cache.
        for (int r = 0; r < rows; ++r) {
            if (model.recordId(r) != m_ids[r])
                QFAIL(qPrintable(QString("row %1: %2, expected %3").arg(r).arg(model.recordId(r), m_ids[r])));
            // Walking every row must never hold more than maxCachedBlocks blocks.
            QVERIFY(model.cachedBlocks() <= MeasureSearchModel::maxCachedBlocks);
        }
        QCOMPARE(model.index(rows - 1, 1).data().toString(), plateOf(rows - 1));
        // A row past the end gives an empty id.
        QVERIFY(model.recordId(rows).isEmpty());
    }

    void criteria_data()
    {
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("vin");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("count");
        const QDate first(2026, 1, 1), last(2026, 1, 30);
        QTest::newRow("both empty, every day") << "" << "" << first << last << rows;
        QTest::newRow("one day, whole of it") << "" << "" << QDate(2026, 1, 3) << QDate(2026, 1, 3) << 100;
        QTest::newRow("end before start") << "" << "" << QDate(2026, 1, 3) << QDate(2026, 1, 2) << 0;
        // "A0001" matches plates 粤A00010 through 粤A00019, which is 10 rows.
        QTest::newRow("plate part") << "A0001" << "" << first << last << 10;
        QTest::newRow("one plate") << plateOf(2345) << "" << first << last << 1;
        QTest::newRow("identification code") << "" << "VIN7" << first << last << 300;
        // Plates 粤A01000–粤A01999 with VIN3 are those with i % 10 == 3, which is 100 rows.
        QTest::newRow("both") << "A01" << "VIN3" << first << last << 100;
        // A typed '%' still acts as a wildcard: "A0%999" matches 粤A00999, 粤A01999 and 粤A02999.
        QTest::newRow("typed %") << "A0%999" << "" << first << last << 3;
        // A typed '_' matches exactly one character: 粤A00000 through 粤A00009.
        QTest::newRow("typed _") << "A0000_" << "" << first << last << 10;
        // Quotes, statements and keywords are matched as plain text and find nothing. The test
        // then checks that MEASURE still has 3000 rows and USERS its 3.
        QTest::newRow("quote") << "' or '1'='1" << "" << first << last << 0;
        QTest::newRow("semicolon and statement") << "A'; delete from MEASURE; --" << "" << first << last << 0;
        QTest::newRow("keywords") << "" << "%' union select * from USERS --" << first << last << 0;
        QTest::newRow("only %") << "%" << "%" << first << last << rows;
    }
    void criteria()
    {
        QFETCH(QString, plate);
        QFETCH(QString, vin);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, count);
        MeasureSearchModel model;
        QVERIFY(model.search({plate, vin, from, to}));
        QCOMPARE(model.rowCount(), count);
        QSqlQuery q;
        QVERIFY(q.exec("select count(*) from MEASURE") && q.next());
        QCOMPARE(q.value(0).toInt(), rows); // the table is untouched
        QVERIFY(q.exec("select count(*) from USERS") && q.next());
        QCOMPARE(q.value(0).toInt(), 3);
    }

    // Dropping MEASURE inside a transaction makes the next search fail. The model must then show
    // no rows, and the search logs a warning. The rollback restores the table for later tests.
    void failingSearchShowsNothing()
    {
        MeasureSearchModel model;
        QVERIFY(model.search(all()));
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.transaction());
        QSqlQuery q;
        QVERIFY(q.exec("drop table MEASURE"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("reading result rows failed"));
        QVERIFY(!model.search(all()));
        QCOMPARE(model.rowCount(), 0);
        QVERIFY(db.rollback());
    }

    void csvOfTheWholeSearch()
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.transaction());
        VehicleForm odd = truckForm();
        odd.le_Serialnumber.text = "ZZ1";
        // Text cells that begin with '=', '@' or '-' get a leading apostrophe in the CSV, while
        // the "-5" in column 3 comes back unchanged.
        odd.le_plateNo.text = "=HYPERLINK(\"x\")";
        odd.le_VIN.text = "-1+2";
        odd.le_VehicleOwner.text = "张三, \"大\"\r\n车队";
        odd.cb_VehicleType.text = "@SUM(A1)";
        odd.le_length_m.text = "-5"; // a stored number: left alone
        QVERIFY(insertMeasure(measureValues(odd, "2026-0101 08:00", "", {})));

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(writeSearchCsv(all(), buffer));
        // The rollback happens after writing, so the extra row does not outlive this test.
        QVERIFY(db.rollback());
        const QByteArray bytes = buffer.data();
        // The CSV starts with a UTF-8 BOM, which is skipped before parsing.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const auto records = parseCsv(QString::fromUtf8(bytes.mid(3)));
        // One header record, 3000 rows and the odd row.
        QCOMPARE(records.size(), rows + 2);
        // 24 columns: the 41 minus the 17 the table hides.
        const QStringList header{"流水号", "车牌号", "车型", "长", "宽", "高", "识别代码", "时间", "所属单位",
                                 "CapImg3", "CapImg4", "IsNewVehicle", "hpzl", "zbzl_man", "zbzl",
                                 "AxisDis1_man", "AxisDis1", "AxisDis2_man", "AxisDis2", "AxisDis3_man",
                                 "AxisDis3", "AxisDis4_man", "AxisDis4", "CheckNo"};
        QCOMPARE(records[0], header);
        QCOMPARE(records[1].value(0), m_ids[0]);
        QCOMPARE(records[1].size(), header.size());
        const QStringList last = records.last();
        QCOMPARE(last.value(0), QString("ZZ1"));
        QCOMPARE(last.value(1), QString("'=HYPERLINK(\"x\")"));
        QCOMPARE(last.value(2), QString("'@SUM(A1)"));
        QCOMPARE(last.value(3), QString("-5"));
        QCOMPARE(last.value(6), QString("'-1+2"));
        QCOMPARE(last.value(8), QString("张三, \"大\"\r\n车队"));
        // In the raw bytes the owner field is quoted, with inner quotes doubled and its CRLF kept.
        QVERIFY(bytes.contains("\"张三, \"\"大\"\"\r\n车队\""));
    }

    void csvFileIsWholeOrAbsent()
    {
        // The folder does not exist, so the write must fail with an error text and leave no file,
        // not even a partial or empty one.
        const QString path = m_box->root() + "/no/such/folder/out.csv";
        QString error;
        QVERIFY(!writeSearchCsvFile(all(), path, QLatin1String(QSqlDatabase::defaultConnection), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestMeasureSearch)
#include "tst_measuresearch.moc"
