// The result database over ODBC against a real server: PostgreSQL started by the test,
// reached through unixODBC and the PostgreSQL ODBC driver, with CarOutside made of
// unquoted names and fixed-width columns as a SQL Server schema would have them.
#include "integration/outbox/StationReporter.h"
#include "integration/resultdb/ResultDatabase.h"

#include "station/state/StationState.h"

#include "CarOutside.h"
#include "IntegrationFixture.h"
#include "PgServer.h"

#include <QTemporaryDir>

#include <QSqlDatabase>
#include <QtTest>

using namespace resultdb;

namespace {

// The password holds the semicolon, brace and equals characters that structure an ODBC connection
// string, so it only connects if braced correctly, and the tests can look for it in boxes and
// outbox entries to prove it was masked.
const QString kPassword = QStringLiteral("Pa;ss{wo}rd=1");

// CarOutside's rows: two inspections and a serial number made to look like SQL.
const char *const kRows = R"(
insert into CarOutside (JCLSH, CPHM, HMZL, IsNewCar, CLLX, FDJH, CZDW, JCCS, CCLength, CCWidth, CCHeight,
  CCWeight, HXCCLength, HXCCWdith, HXCCHeight, ONETWO, TWOTHREE, TJREEFOUR, FOURFIVE)
values ('440100201605010001', '鄂A12345', '01', '否', 'H21 中型普通货车', 'LSVAU2180N2183456', '武汉市某运输公司',
  '2', '10000', '2500', '3500', '8000', '7000', '2300', '600', '4500', '1350', '', ''),
  ('440100201605010002', '粤B00002', '02', '是', 'K33', 'VIN2', '个人', '1', '4500', '1800', '1500', '1400',
  '', '', '', '2700', '', '', ''),
  ('x'' or ''1''=''1', 'INJ', '01', '是', 'K33', 'VIN3', 'o', '1', '1', '1', '1', '1', '', '', '', '', '', '', '');
)";

// The name goes into Config::driver and must match an ODBC driver installed for the driver manager
// on the test machine.
QString odbcDriver()
{
    // The Unicode driver passes Chinese texts as they are.
    return QStringLiteral("PostgreSQL Unicode");
}

// Gives a new-vehicle form whose measured figures differ from the declared ones in known ways. The
// serial lets the same figures hit the inserted row or no row at all.
VehicleForm measuredForm(const QString &serial)
{
    VehicleForm f;
    f.le_Serialnumber.text = serial;
    f.cb_CheckType.index = int(CheckType::NewVehicle);
    f.le_length.text = "10000";
    f.le_width.text = "2500";
    f.le_height.text = "3500";
    // Against the declared 10000, the measured 10090 gives (10090 − 10000) / 10000 × 100 = 0.90 %,
    // the LengthBFB that writeUpdatesTheRow expects.
    f.le_length_m.text = "10090";
    // Against the declared 2500, the measured 2600 is 100 mm or 4 % wide, judged not passing in
    // updateJudgesAfresh.
    f.le_width_m.text = "2600";
    f.le_height_m.text = "3480";
    // These two reach the row as ONETWOR 4510 and Weight 8120, as writeUpdatesTheRow checks.
    f.le_AxisDis1_m.text = "4510";
    f.le_TotalWeight_m.text = "8120";
    return f;
}

} // namespace

// Slots up to the server group need no server. The rest run against the PgServer started once in
// initTestCase, with CarOutside recreated and refilled before each test and dropped after it.
class TestResultDb : public QObject
{
    Q_OBJECT
    std::unique_ptr<PgServer> m_pg;
    // The service reads m_live through a lambda on each operation, so breakIt and repair take
    // effect on the next attempt without rebuilding the service.
    Config m_live; // what the reporter's service reads for each operation

    // The reporter of a stored record with the result database only; `check` runs once
    // the first attempt has been answered, then the outbox is resent and must drain.
    void reportAndRecover(const std::function<void()> &breakIt, const std::function<void()> &repair,
                          const QString &boxTitle)
    {
        QTemporaryDir dir;
        RecordingMessages messages;
        MessageGate gate(&messages);
        // A 2 second connect time-out keeps a failing first attempt, even against a frozen server,
        // well inside the 20 second wait for its box.
        m_live = config(2);
        ResultDbService db([this] { return m_live; }, &gate);
        auto box = std::make_shared<Outbox>(dir.path() + "/outbox");
        // No supervision service is given, so the record goes only to the result database and
        // leaves exactly one outbox entry.
        StationReporter reporter(nullptr, &db, box, &gate);
        // The fault is in place before the hand-over, so the first write fails and its entry stays
        // Pending.
        breakIt();
        reporter.recordStored(measuredForm("440100201605010001"), StationIdentity{}, true,
                              QDateTime(QDate(2016, 5, 1), QTime(10, 20, 30)));
        QTRY_COMPARE_WITH_TIMEOUT(messages.boxes.size(), 1, 20000);
        QCOMPARE(messages.boxes[0].kind, QString("critical"));
        QCOMPARE(messages.boxes[0].title, boxTitle);
        // Neither the box text nor the stored entry may carry the password.
        QVERIFY(!messages.boxes[0].text.contains(kPassword));
        QCOMPARE(box->entries().size(), 1);
        QVERIFY(box->entries()[0].state == OutboxEntry::State::Pending);
        QFile entry(box->folder() + "/" + box->entries()[0].id + ".json");
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray json = entry.readAll();
        // The entry keeps the measured length 10090, so the resend replays the stored document
        // rather than reading the form again.
        QVERIFY(json.contains("10090") && !json.contains("Pa;ss"));
        repair();
        bool done = false;
        outbox::SendSummary summary;
        // With false, the resend takes only Pending entries, the same ones the timer would take.
        reporter.resend(false, this, [&](outbox::SendSummary s) {
            summary = s;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(summary.sent, 1);
        QVERIFY(box->entries().isEmpty());
        // The block raises when the row is missing, which makes sql() return false and print the
        // server's error.
        QVERIFY2(m_pg->sql("do $$ begin if not exists (select 1 from CarOutside where JCLSH='440100201605010001' "
                           "and Readflag=1 and WriteTime='2016-05-01 10:20:30') then raise exception 'not written'; "
                           "end if; end $$;"),
                 qPrintable(m_pg->error()));
    }

    // The time-outs are in seconds (config(2) is reported as a 2 s time-out). The port reaches the
    // driver through the options text, which goes at the end of the connection string.
    Config config(int connectTimeout = 5) const
    {
        Config c;
        c.address = "127.0.0.1";
        c.name = m_pg->database();
        c.driver = odbcDriver();
        c.user = "sa";
        c.password = kPassword;
        c.options = QString("Port=%1").arg(m_pg->port());
        c.connectTimeout = connectTimeout;
        c.callTimeout = 5;
        return c;
    }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("integration.*.warning=false\nintegration.*.info=false");
        // Without the QODBC plugin nothing here can connect, so the whole test case stops before
        // starting a server.
        QVERIFY(QSqlDatabase::isDriverAvailable("QODBC"));
        m_pg = std::make_unique<PgServer>(kPassword);
        QVERIFY2(m_pg->isValid(), qPrintable(m_pg->error()));
    }
    // Recreating the table and rows before each test undoes the column changes some tests make,
    // such as dropping Weight or WriteTime.
    void init() { QVERIFY2(m_pg->sql(carOutsideTable() + QString::fromUtf8(kRows)), qPrintable(m_pg->error())); }
    void cleanup() { m_pg->sql("drop table if exists CarOutside"); }
    void cleanupTestCase() { m_pg.reset(); }

    // ---- without a server -----------------------------------------------------------
    void enableRule_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        // As the rows show, an address needs at least seven characters and the name must not be
        // empty.
        QTest::newRow("7 characters") << "1.2.3.4" << "db" << true;
        QTest::newRow("6 characters") << "1.2.3." << "db" << false;
        QTest::newRow("no name") << "10.0.0.1" << "" << false;
    }
    void enableRule()
    {
        QFETCH(QString, address);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        Config c;
        c.address = address;
        c.name = name;
        QCOMPARE(c.enabled(), enabled);
    }

    void connectionStringBracesWhatNeedsIt()
    {
        Config c;
        c.address = "10.0.0.1";
        c.name = "检测;库";
        c.driver = "sql server";
        c.user = "sa";
        c.password = "p}w;";
        c.options = "Port=1433";
        // Values containing a semicolon or a brace are wrapped in braces, and a closing brace
        // inside is doubled: p}w; becomes {p}}w;}. The plain user and address stay bare.
        QCOMPARE(c.connectionString(),
                 QString::fromUtf8("Driver={sql server};server=10.0.0.1;database={检测;库};UID=sa;PWD={p}}w;};Port=1433;"));
        // The log form must hide the password in its braced spelling too.
        QVERIFY(!c.connectionStringForLog().contains("p}}w"));
        QCOMPARE(c.withoutPassword("login failed for p}w;"), QString("login failed for ***"));
    }

    void relativeDeviation_data()
    {
        QTest::addColumn<QString>("measured");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("bfb");
        // The deviation is (measured − declared) / declared × 100 with two decimals: 9950 against
        // 10000 gives −0.50.
        QTest::newRow("+0.90") << "10090" << "10000" << "0.90";
        QTest::newRow("-0.50") << "9950" << "10000" << "-0.50";
        // An empty declared value gives the text inf, and both empty give nan, as a division by
        // zero would.
        QTest::newRow("empty declared") << "4530" << "" << "inf";
        QTest::newRow("both empty") << "" << "" << "nan";
    }
    void relativeDeviation()
    {
        QFETCH(QString, measured);
        QFETCH(QString, declared);
        QFETCH(QString, bfb);
        QCOMPARE(resultdb::relativeDeviation(measured, declared), bfb);
    }

    void updateJudgesAfresh()
    {
        const Update u = makeUpdate(measuredForm("S"), QDateTime(QDate(2016, 5, 1), QTime(10, 20, 30)));
        QCOMPARE(u.value("LengthPD"), QString::fromUtf8("合格"));     // 0.9 % on a new vehicle
        QCOMPARE(u.value("WidthPD"), QString::fromUtf8("不合格"));    // 100 mm, 4 %
        QCOMPARE(u.value("HeightPD"), QString::fromUtf8("合格"));
        QCOMPARE(u.value("WriteTime"), QString("2016-05-01 10:20:30"));
        QCOMPARE(u.values.size(), 15);
        // The statement has one placeholder more than the update's 15 values.
        QCOMPARE(updateStatement().count('?'), 16);
    }

    // ---- against the server ---------------------------------------------------------
    void fetchFillsTheFormTrimmed()
    {
        const Fetched row = fetch(config(), "440100201605010001");
        QCOMPARE(int(row.status), int(Fetched::Status::Found));
        VehicleForm f;
        // The preset index 1 shows that applyFetched overwrites the check type from IsNewCar.
        f.cb_CheckType.index = 1;
        applyFetched(row, f);
        QCOMPARE(f.le_plateNo.text, QString::fromUtf8("鄂A12345"));
        QCOMPARE(f.cb_VehicleType.text, QString::fromUtf8("H21 中型普通货车"));
        QCOMPARE(f.le_VehicleOwner.text, QString::fromUtf8("武汉市某运输公司"));
        QCOMPARE(f.le_length.text, QString("10000"));
        // HXCCWdith (2300) feeds the cargo box width and ONETWO (4500) the first axle distance.
        // The empty TJREEFOUR leaves AxisDis3 empty.
        QCOMPARE(f.le_CargoboxWidth.text, QString("2300"));
        QCOMPARE(f.le_AxisDis1.text, QString("4500"));
        QCOMPARE(f.le_AxisDis3.text, QString(""));
        QCOMPARE(f.cb_PlateNoType.text, QString("01"));
        // char(2) pads "否" with a blank: still a vehicle in use.
        QCOMPARE(row.isNewCar, QString::fromUtf8("否 "));
        QCOMPARE(f.cb_CheckType.index, int(CheckType::InUse));

        VehicleForm g;
        applyFetched(fetch(config(), "440100201605010002"), g);
        QCOMPARE(g.cb_CheckType.index, int(CheckType::NewVehicle));
    }

    void serialIsAValueNotSql()
    {
        // The stored serial x' or '1'='1 is found as a literal value.
        QCOMPARE(int(fetch(config(), "x' or '1'='1").status), int(Fetched::Status::Found));
        // This serial would match every row if pasted into SQL, but as a bound value it matches
        // none.
        const Fetched row = fetch(config(), "' or ''='");
        QCOMPARE(int(row.status), int(Fetched::Status::NotFound));
        QVERIFY(m_pg->sql("select count(*) from CarOutside"));
        // A serial written as a drop statement updates no row, and the table is still there
        // afterwards.
        const WriteResult w = write(config(), makeUpdate(measuredForm("'; drop table CarOutside; --"), QDateTime::currentDateTime()));
        QCOMPARE(int(w.status), int(WriteResult::Status::Written));
        QCOMPARE(w.rowsAffected, 0);
        QVERIFY(m_pg->sql("select 1 from CarOutside"));
    }

    void writeUpdatesTheRow()
    {
        const QDateTime t(QDate(2016, 5, 1), QTime(10, 20, 30));
        const WriteResult w = write(config(), makeUpdate(measuredForm("440100201605010001"), t));
        QCOMPARE(int(w.status), int(WriteResult::Status::Written));
        QCOMPARE(w.rowsAffected, 1);
        QVERIFY2(m_pg->sql("do $$ begin if not exists (select 1 from CarOutside where JCLSH='440100201605010001' "
                           "and Length='10090' and LengthBFB='0.90' and WidthPD='不合格' and LengthPD='合格' "
                           "and ONETWOR='4510' and Weight='8120' and Readflag=1 and WriteTime='2016-05-01 10:20:30') "
                           "then raise exception 'row not written as expected'; end if; end $$;"),
                 qPrintable(m_pg->error()));
    }

    void failuresCarryTheDriversText()
    {
        Config wrong = config();
        wrong.password = "wrong";
        const Fetched f = fetch(wrong, "440100201605010001");
        QCOMPARE(int(f.status), int(Fetched::Status::ConnectFailed));
        // The driver's connect error names the user, so the text is passed on rather than
        // replaced.
        QVERIFY2(f.error.contains("sa"), qPrintable(f.error));
        QCOMPARE(int(write(wrong, makeUpdate(measuredForm("1"), QDateTime::currentDateTime())).status),
                 int(WriteResult::Status::ConnectFailed));

        // Dropping Weight makes the update fail at the statement, and the driver's message names
        // the missing column.
        QVERIFY(m_pg->sql("alter table CarOutside drop column Weight"));
        const WriteResult w = write(config(), makeUpdate(measuredForm("440100201605010001"), QDateTime::currentDateTime()));
        QCOMPARE(int(w.status), int(WriteResult::Status::StatementFailed));
        QVERIFY2(w.error.contains("weight", Qt::CaseInsensitive), qPrintable(w.error));
    }

    void wrongPasswordThenRecovered()
    {
        // A wrong password and a frozen server both fail at connecting and share one box title.
        // The dropped WriteTime fails later, at the statement, under the title 保存数据.
        reportAndRecover([this] { m_live.password = "wrong"; }, [this] { m_live.password = kPassword; },
                         QString::fromUtf8("无法连接远程数据库，请通知管理员！"));
    }

    void stoppedServerThenRecovered()
    {
        reportAndRecover([this] { m_pg->freeze(); }, [this] { m_pg->thaw(); },
                         QString::fromUtf8("无法连接远程数据库，请通知管理员！"));
    }

    void droppedColumnThenRecovered()
    {
        reportAndRecover([this] { QVERIFY(m_pg->sql("alter table CarOutside drop column WriteTime")); },
                         [this] { QVERIFY(m_pg->sql("alter table CarOutside add column WriteTime varchar(20)")); },
                         QString::fromUtf8("保存数据"));
    }

    // A figure for the closing note: the GUI thread's longest stall while the database
    // does not answer (no assertion on time).
    void guiThreadNeverWaitsForTheDatabase()
    {
        RecordingMessages messages;
        MessageGate gate(&messages);
        m_live = config(3);
        ResultDbService db([this] { return m_live; }, &gate);
        // A zero-interval timer fires whenever the event loop turns, so the longest gap between
        // firings is the longest stall of this thread.
        QTimer beat;
        QElapsedTimer gap;
        qint64 worst = 0;
        connect(&beat, &QTimer::timeout, [&] {
            if (gap.isValid())
                worst = qMax(worst, gap.restart());
            else
                gap.start();
        });
        beat.start(0);
        m_pg->freeze();
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        // This fetch takes a context and a callback and returns at once. The QTRY wait spins the
        // event loop that the timer measures.
        db.fetch("440100201605010001", this, [&](Fetched) { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        m_pg->thaw();
        qInfo("stopped database: answer after %lld ms, longest GUI-thread stall %lld ms", clock.elapsed(), worst);
    }

    void stoppedServerTimesOut()
    {
        // The free function fetch blocks, so the elapsed time is how long the connect time-out
        // took to give up.
        m_pg->freeze();
        QElapsedTimer clock;
        clock.start();
        const Fetched f = fetch(config(2), "440100201605010001");
        const qint64 ms = clock.elapsed();
        m_pg->thaw();
        QCOMPARE(int(f.status), int(Fetched::Status::ConnectFailed));
        qInfo("connecting to a stopped server gave up after %lld ms (time-out 2 s)", ms);
        // After thaw the default config connects again, so the server is back for the tests that
        // follow.
        QCOMPARE(int(fetch(config(), "440100201605010001").status), int(Fetched::Status::Found));
    }
};

// No widgets are needed, so a QCoreApplication runs the tests.
QTEST_GUILESS_MAIN(TestResultDb)
#include "tst_resultdb.moc"
