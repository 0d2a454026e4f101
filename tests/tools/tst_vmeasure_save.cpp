// vmeasure judge and save on a station folder: verdicts and exit codes, a save that
// runs out of disk (a child under a file-size limit) while copying the pictures or while
// writing the row: nothing stored, the old row and the pictures as they were, and the
// same form saved in full once there is room; and the stored record reported to the
// supervision service (the simulator's emulator) and the result database (a PostgreSQL
// server of the test's own) the way the station reports it.
#include "StationFolder.h"
#include "tools/lanesim/SupervisionEmulator.h"

#include "../integration/CarOutside.h"
#include "../integration/EmulatorThread.h"
#include "../integration/PgServer.h"

namespace {

const QString kDbPassword = QStringLiteral("Pa;ss{wo}rd=1");

} // namespace

class TestVmeasureSave : public QObject, public StationFolder
{
    Q_OBJECT
    std::unique_ptr<PgServer> m_pg; // started by the first test that needs it

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(station()));
        // A station that reports to no one unless a test says so.
        setStation("V1.0/ConnectNetmode", "0");
    }
    void cleanupTestCase() { m_pg.reset(); }
    void cleanup() { m_dir.reset(); }

    void judgeAndSave()
    {
        const QString form = writeForm("form.json", {{"le_length_m", "9200"}});
        Result j = run({"judge", "--form", form, "--json"});
        QCOMPARE(j.exitCode, 0);
        const QJsonObject v = j.json.value("verdicts").toObject();
        QCOMPARE(v.value("length").toBool(), false); // 200 mm, 2.2 %
        QCOMPARE(v.value("result").toString(), QStringLiteral("测量结果:不合格"));
        QCOMPARE(j.json.value("form").toObject().value("le_length_m").toString(), QStringLiteral("9200"));

        Result s = run({"save", "--form", form, "--json"});
        QCOMPARE(s.exitCode, 0);
        QCOMPARE(s.json.value("stored").toBool(), true);
        QCOMPARE(s.json.value("recordNumber").toString(), QStringLiteral("01202606010001"));
        QCOMPARE(s.json.value("dimensionsPass").toBool(), false);
        QCOMPARE(storedLength("01202606010001"), 9200.0);

        QCOMPARE(run({"save", "--form", form}).exitCode, 8); // stored already, no --replace
        QCOMPARE(run({"save", "--form", writeForm("bad.json", {{"le_VIN", ""}})}).exitCode, 7);
        QCOMPARE(run({"save", "--form", writeForm("typo.json", {{"le_lenght", "1"}})}).exitCode, 1);
        const QString other = writeForm("other.json", {{"le_length_m", "9010"}});
        QCOMPARE(run({"save", "--form", other, "--replace"}).exitCode, 0);
        QCOMPARE(storedLength("01202606010001"), 9010.0);
    }

    // Pictures of real size (400 KB) against a limit of 100 KB: the first copy fails.
    void diskFullWhileFilingPictures()
    {
        QCOMPARE(run({"save", "--form", writeForm("first.json", {})}).exitCode, 0);
        putPictures(400 * 1024);
        const QString form = writeForm("next.json", {{"le_length_m", "9100"}});
        const Result r = run({"save", "--form", form, "--replace", "--json"}, 100 * 1024);
        QCOMPARE(r.exitCode, 10);
        QVERIFY2(r.json.value("cause").toString().startsWith(QStringLiteral("无法保存图片")),
                 qPrintable(r.json.value("cause").toString()));
        QCOMPARE(storedLength("01202606010001"), 9030.0);
        QCOMPARE(sources().size(), 4);
        QVERIFY2(filed().isEmpty(), qPrintable(filed().join(", ")));

        const Result again = run({"save", "--form", form, "--replace", "--json"});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(storedLength("01202606010001"), 9100.0);
        QCOMPARE(filed().size(), 4);
        QCOMPARE(sources(), (QStringList{"1.jpg", "2.jpg"}));
    }

    // A database larger than the limit: the row's page cannot be written, the transaction
    // rolls back and the old row stays.
    void diskFullWhileWritingTheRow()
    {
        QCOMPARE(run({"save", "--form", writeForm("first.json", {})}).exitCode, 0);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
            db.setDatabaseName(database());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(db.transaction());
            q.prepare("insert into MEASURE (id, carnumber, carstyle, path) values (?, ?, ?, ?)");
            for (int i = 0; i < 4000; ++i) {
                q.addBindValue(QStringLiteral("FILL%1").arg(i, 6, 10, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("粤B%1").arg(i));
                q.addBindValue(QStringLiteral("H21 中型普通货车"));
                q.addBindValue(QString(80, QLatin1Char('p')));
                QVERIFY(q.exec());
            }
            QVERIFY(db.commit());
        }
        QSqlDatabase::removeDatabase("fill");
        const qint64 size = QFileInfo(database()).size();
        QVERIFY(size > 400 * 1024);

        putPictures(20 * 1024);
        const QString form = writeForm("next.json", {{"le_length_m", "9100"}});
        const Result r = run({"save", "--form", form, "--replace", "--json"}, rlim_t(size - 64 * 1024));
        QCOMPARE(r.exitCode, 10);
        // SQLite reports the failed page write as a full disk or an I/O error.
        QVERIFY2(r.json.value("cause").toString().contains(QStringLiteral("disk")),
                 qPrintable(r.json.value("cause").toString()));
        QCOMPARE(storedLength("01202606010001"), 9030.0);
        QCOMPARE(sources().size(), 4);
        QVERIFY2(filed().isEmpty(), qPrintable(filed().join(", ")));

        QCOMPARE(run({"save", "--form", form, "--replace"}).exitCode, 0);
        QCOMPARE(storedLength("01202606010001"), 9100.0);
        QCOMPARE(filed().size(), 4);
    }

    // After the commit the record goes to every configured party and save waits for their
    // answers: exit 4 tells a record stored but not reported (its report waits in the
    // outbox) from a failed save (10).
    void reportsTheStoredRecord_data()
    {
        QTest::addColumn<QString>("service");  // off | up | down
        QTest::addColumn<QString>("database"); // off | up | down
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<int>("waiting"); // outbox entries left
        QTest::newRow("nothing configured") << "off" << "off" << 0 << 0;
        QTest::newRow("both accept") << "up" << "up" << 0 << 0;
        QTest::newRow("service unreachable") << "down" << "off" << 4 << 2;
        QTest::newRow("database unreachable") << "off" << "down" << 4 << 1;
        QTest::newRow("database writes, service unreachable") << "down" << "up" << 4 << 2;
    }
    void reportsTheStoredRecord()
    {
        QFETCH(QString, service);
        QFETCH(QString, database);
        QFETCH(int, exitCode);
        QFETCH(int, waiting);
        setStation("V1.0/PeerConnectTimeout", "2");
        setStation("V1.0/PeerCallTimeout", "5");

        EmulatorThread<lanesim::SupervisionEmulator> emulator;
        if (service != "off") {
            QVERIFY(emulator.with([](lanesim::SupervisionEmulator &e) { return e.listen(QHostAddress::LocalHost, 0); }));
            const quint16 port = service == "up" ? emulator.with([](lanesim::SupervisionEmulator &e) { return e.port(); })
                                                 : closedPort();
            setStation("V1.0/ConnectNetmode", "1");
            setStation("V1.0/Endpoint", QString("http://127.0.0.1:%1/jcjklw/services/jcjkService").arg(port));
        }
        if (database != "off") {
            quint16 port = closedPort();
            if (database == "up") {
                if (!m_pg)
                    m_pg = std::make_unique<PgServer>(kDbPassword);
                QVERIFY2(m_pg->isValid(), qPrintable(m_pg->error()));
                // The row of the form's inspection, fresh for each row of the table.
                QVERIFY2(m_pg->sql("drop table if exists CarOutside;" + carOutsideTable()
                                   + "insert into CarOutside (JCLSH, CPHM, HMZL, IsNewCar, CLLX) values "
                                     "('01202606010001', '粤B12345', '01', '否', 'H21');"),
                         qPrintable(m_pg->error()));
                port = m_pg->port();
            }
            setIni("ResultDB/IP", "127.0.0.1");
            setIni("ResultDB/DBName", "inspection");
            setIni("ResultDB/Driver", "PostgreSQL Unicode");
            setIni("ResultDB/User", "sa");
            setIni("ResultDB/Password", kDbPassword);
            setIni("ResultDB/Options", QString("Port=%1").arg(port));
        }

        const Result r = run({"save", "--form", writeForm("form.json", {}), "--json"});
        QVERIFY2(r.exitCode == exitCode, r.err.constData());
        QCOMPARE(storedLength("01202606010001"), 9030.0); // stored in every case
        const QJsonObject report = r.json.value("report").toObject();
        QCOMPARE(report.value("configured").toBool(), service != "off" || database != "off");
        QCOMPARE(report.value("supervision").toString(),
                 service == "off" ? QString("off") : service == "up" ? QString("accepted") : QString("failed"));
        QCOMPARE(report.value("resultDatabase").toString(),
                 database == "off" ? QString("off") : database == "up" ? QString("written") : QString("failed"));
        QCOMPARE(r.err.contains("上报失败"), exitCode == 4);
        QVERIFY(!r.err.contains(kDbPassword.toUtf8()));
        QCOMPARE(outbox().size(), waiting);

        if (service == "up") {
            const QStringList asked = emulator.with([](lanesim::SupervisionEmulator &e) {
                QStringList ids;
                for (const QJsonObject &q : e.requests())
                    ids << q.value("jkid").toString();
                return ids;
            });
            QCOMPARE(asked, (QStringList{"18C81", "18C58"}));
        }
        if (database == "up")
            QVERIFY2(m_pg->sql("do $$ begin if not exists (select 1 from CarOutside where "
                               "JCLSH='01202606010001' and Readflag=1 and Length='9030') then "
                               "raise exception 'not written'; end if; end $$;"),
                     qPrintable(m_pg->error()));
    }
};

QTEST_GUILESS_MAIN(TestVmeasureSave)
#include "tst_vmeasure_save.moc"
