// The local database on a real SQLite file: first run, second start, broken files,
// the SETTING update, user accounts and the daily record counter.
#include "config/StationSettings.h"
#include "station/database/CaliParameters.h"
#include "station/database/StationDatabase.h"
#include "station/database/UserAccounts.h"
#include "station/state/RecordCounter.h"

#include "StationSandbox.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {
// Collects what StationDatabase reports through its critical-notice callback: how often it was
// called, and the last title and text.
struct Notice
{
    int count = 0;
    QString title, text;
    StationDatabase::CriticalNotice sink()
    {
        // The lambda holds this, so the Notice must outlive every use of the returned callback;
        // each test keeps it for the whole function.
        return [this](const QString &t, const QString &x) {
            ++count;
            title = t;
            text = x;
        };
    }
};

QString md5(const QByteArray &b)
{
    // Lower-case hex MD5, the form the seeded passwords take in USERS.
    return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex());
}

// Runs on the default connection the tests query after open. It returns -1 when the statement
// fails, for example on a dropped table, so a failure is never mistaken for an empty table.
int count(const QString &sql)
{
    QSqlQuery q;
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toInt();
}

QByteArray fileHash(const QString &path)
{
    // An empty result marks an unreadable file. A SHA-256 digest is never empty, and the test
    // checks for that before comparing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}
} // namespace

class TestStationDatabase : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<StationSandbox> m_box;

private slots:
    void init()
    {
        // A fresh sandbox per test, so each test starts without a database file.
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(m_box->isValid());
    }
    void cleanup()
    {
        // The connection is closed before the sandbox goes, so its files are not held open while
        // they are removed.
        StationDatabase::close();
        m_box.reset();
    }

    void freshDatabase()
    {
        Notice n;
        // The first run must create the file itself.
        QVERIFY(!QFile::exists(m_box->database()));
        QVERIFY(StationDatabase::open(n.sink()));
        QCOMPARE(n.count, 0);
        QVERIFY(QFile::exists(m_box->database()));
        // Five tables: USERS, MEASURE, MEASURE_QB, CaliParameter and SETTING, each checked below.
        QCOMPARE(QSqlDatabase::database().tables().size(), 5);
        QCOMPARE(count("select count(*) from USERS"), 3);
        QCOMPARE(count("select count(*) from MEASURE"), 2);
        QCOMPARE(count("select count(*) from MEASURE_QB"), 0);
        QCOMPARE(count("select count(*) from CaliParameter"), 0);
        QCOMPARE(count("select count(*) from SETTING"), 1);

        QSqlQuery q("select id, name, password, permission from USERS order by id");
        // With no first-run passwords in the settings, the seeded passwords are the MD5 of these
        // texts.
        const QString admin = md5("Dimensor1001"), user = md5("Dimensor1004");
        const QList<QStringList> users = {{"1001", "admin", admin, "管理员"},
                                          {"1004", "test", user, "用户"},
                                          {"1005", "testg", user, "用户"}};
        for (const QStringList &u : users) {
            QVERIFY(q.next());
            // Checks id, name, password and permission, in that order, for each of the three
            // seeded users.
            for (int c = 0; c < 4; ++c)
                QCOMPARE(q.value(c).toString(), u.at(c));
        }
        QSqlQuery m("select id, carstyle, time, isupload from MEASURE order by id");
        QVERIFY(m.next());
        QCOMPARE(m.value(0).toString(), QString("WW201405220900"));
        QVERIFY(m.next());
        QCOMPARE(m.value(0).toString(), QString("WW201411020900"));
        QCOMPARE(m.value(1).toString(), QString("H21 中型普通货车"));
        QCOMPARE(m.value(2).toString(), QString("2014-1102 09:00"));
        QSqlQuery s("select * from SETTING");
        QVERIFY(s.next());
        QCOMPARE(s.value(0).toString(), QString("2014"));
        QCOMPARE(s.value(1).toString(), QString("XX检测站"));
        QCOMPARE(s.value(2).toString(), QString("01"));
        QCOMPARE(s.value(3).toString(), QString("201407091010"));
        // The column counts fix the width of both measurement tables; the exact statements are
        // checked in schemaStatementsAreExact.
        QCOMPARE(QSqlDatabase::database().record("MEASURE").count(), 41);
        QCOMPARE(QSqlDatabase::database().record("MEASURE_QB").count(), 16);
    }

    void schemaStatementsAreExact_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("statement");
        QTest::newRow("USERS") << "USERS" << "create table USERS (id int primary key, name varchar(20), password varchar(50), permission varchar(10))";
        QTest::newRow("CaliParameter") << "CaliParameter" << "create table CaliParameter (paraname varchar(30) primary key, paravalue varchar(40) )";
        QTest::newRow("MEASURE") << "MEASURE" << "create table MEASURE (id varchar(20) primary key, carnumber varchar(20), carstyle varchar(30),length double, width double, height double, vehicleId varchar(20), time varchar(20),worker varchar(20),  department varchar(3), linecode varchar(20), path varchar(100), isupload varchar(10), length_man double, width_man double, height_man double,CapImg1 varchar(100),CapImg2 varchar(100),Leftfenderheight double, Rightfenderheight double,Leftfenderheight_man double, Rightfenderheight_man double,CargoBoxLength double,CargoBoxWidth double,CargoBoxLength_man double,CargoBoxWidth_man double,CapImg3 varchar(100),CapImg4 varchar(100), IsNewVehicle bool ,hpzl char(2),zbzl_man int,zbzl int,AxisDis1_man int,AxisDis1 int,AxisDis2_man int,AxisDis2 int,AxisDis3_man int,AxisDis3 int,AxisDis4_man int,AxisDis4 int,CheckNo int)";
        QTest::newRow("MEASURE_QB") << "MEASURE_QB" << "create table MEASURE_QB (id varchar(20) primary key, carnumber varchar(20), carstyle varchar(30),length double, width double, height double, vehicleId varchar(20), time varchar(20),worker varchar(20),  department varchar(30), linecode varchar(20), path varchar(100), isupload varchar(10), length_man double, width_man double, height_man double)";
        QTest::newRow("SETTING") << "SETTING" << "create table SETTING (id varchar(20) primary key, dept varchar(2), linecode varchar(2), updatetime varchar(20))";
    }
    void schemaStatementsAreExact()
    {
        QFETCH(QString, table);
        QFETCH(QString, statement);
        QVERIFY(StationDatabase::open());
        QSqlQuery q;
        // sqlite_master holds each table's creation text. "create table" is twelve characters, so
        // the replace below swaps just those.
        q.prepare("select sql from sqlite_master where type = 'table' and name = ?");
        q.addBindValue(table);
        QVERIFY(q.exec() && q.next());
        // SQLite keeps the creation text, except that it capitalises the leading keywords.
        QCOMPARE(q.value(0).toString(), QString(statement).replace(0, 12, "CREATE TABLE"));
    }

    void firstRunPasswordsComeFromTheSettings()
    {
        // A password with a quote and a semicolon must be stored exactly as given.
        StationSettings::setValue(keys::FirstRunAdminPassword, "Lane'Admin;1");
        StationSettings::setValue(keys::FirstRunUserPassword, "op");
        QVERIFY(StationDatabase::open());
        QCOMPARE(UserAccounts::checkLogin("admin", "Lane'Admin;1"), UserAccounts::Check::Accepted);
        // Once a first-run password is set, the built-in admin password no longer works.
        QCOMPARE(UserAccounts::checkLogin("admin", "Dimensor1001"), UserAccounts::Check::WrongPassword);
        QCOMPARE(UserAccounts::checkLogin("testg", "op"), UserAccounts::Check::Accepted);
    }

    void secondStartLeavesTheFileAlone()
    {
        QVERIFY(StationDatabase::open());
        // An added user plus a deleted seed row would make any second seeding visible in the
        // counts.
        QVERIFY(UserAccounts::add(2001, "night", "pw", "用户"));
        // A QSqlQuery built with text runs it at once.
        QSqlQuery("delete from MEASURE where id = 'WW201405220900'");
        StationDatabase::close();
        // The hash is taken with the connection closed, so the file on disk is complete.
        const QByteArray before = fileHash(m_box->database());
        QVERIFY(!before.isEmpty());

        Notice n;
        QVERIFY(StationDatabase::open(n.sink()));
        QCOMPARE(n.count, 0);
        QCOMPARE(count("select count(*) from USERS"), 4);
        QCOMPARE(count("select count(*) from MEASURE"), 1);
        StationDatabase::close();
        // The reopen and close changed no byte, so the second start writes nothing.
        QCOMPARE(fileHash(m_box->database()), before);
    }

    void existingFileWithoutTablesIsNotRepaired()
    {
        QDir().mkpath(m_box->root() + "/database");
        QFile f(m_box->database());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // An existing empty file counts as an existing database: open succeeds and no tables are
        // created.
        QVERIFY(StationDatabase::open());
        QCOMPARE(QSqlDatabase::database().tables().size(), 0);
    }

    void brokenFiles_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString en = "Unable to establish a database connection.\nThis example needs SQLite support. Please read the Qt SQL driver documentation for information how to build it.\n\nClick Cancel to exit.";
        const QString zh = "无法与数据库建立联系，可能是数据库文件被破坏，\n系统尝试修复未成功，请与管理员联系。 点击取消按钮退出.";
        QTest::newRow("corrupt file") << 0 << "Cannot open database" << en;
        QTest::newRow("unreadable (a folder)") << 1 << "Cannot open database" << en;
        QTest::newRow("cannot create") << 2 << "无法打开数据库" << zh;
    }
    void brokenFiles()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (kind == 0) {
            QDir().mkpath(m_box->root() + "/database");
            QFile f(m_box->database());
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 8192 bytes of one value are not a SQLite file, so opening it fails.
            f.write(QByteArray(8192, '\x5a'));
        } else if (kind == 1) {
            // A folder stands at the database path.
            QVERIFY(QDir().mkpath(m_box->database()));
        } else {
            QFile blocker(m_box->root() + "/database"); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // ignoreMessage also makes the test fail unless a warning matching "database" is logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("database"));
        Notice n;
        QVERIFY(!StationDatabase::open(n.sink()));
        // Each failure is reported exactly once. Corrupt and unreadable files get the English
        // title and text; a path that cannot be created gets the Chinese ones.
        QCOMPARE(n.count, 1);
        QCOMPARE(n.title, title);
        QCOMPARE(n.text, text);
    }

    void failedSchemaCreationLeavesNoDatabase()
    {
        // SQLite cannot write its rollback journal where a folder of that name stands: the
        // first statement of the first run fails.
        const QString journal = m_box->database() + "-journal";
        QVERIFY(QDir().mkpath(journal));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the database schema"));
        Notice n;
        QVERIFY(!StationDatabase::open(n.sink()));
        QCOMPARE(n.count, 1);
        QCOMPARE(n.title, QString("无法打开数据库"));
        // The failed first run removes the new file, so the next start is again a first run.
        QVERIFY(!QFile::exists(m_box->database()));
        StationDatabase::close();

        // The next start builds the whole database.
        QVERIFY(QDir(journal).removeRecursively());
        QVERIFY(StationDatabase::open(n.sink()));
        // The successful open adds no notice; the count still holds the one from the failure.
        QCOMPARE(n.count, 1);
        QCOMPARE(QSqlDatabase::database().tables().size(), 5);
        QCOMPARE(count("select count(*) from USERS"), 3);
    }

    void stationSettingUpdateWithoutItsRowFails()
    {
        QVERIFY(StationDatabase::open());
        // Without the SETTING row, the update has nothing to change.
        QSqlQuery("delete from SETTING");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("changed 0 rows"));
        // Zero changed rows count as failure and are logged as a warning.
        QVERIFY(!StationDatabase::updateStationSetting("x", "01"));
    }

    void stationSettingUpdateBindsItsValues()
    {
        QVERIFY(StationDatabase::open());
        // Quotes and a statement in the station name must be stored as text; the USERS count
        // afterwards shows that nothing was run.
        const QString name = "某某'检测站\"; drop table USERS; --";
        QVERIFY(StationDatabase::updateStationSetting(name, "07", QDateTime(QDate(2026, 12, 13), QTime(9, 5))));
        QSqlQuery s("select dept, linecode, updatetime from SETTING where id = '2014'");
        QVERIFY(s.next());
        QCOMPARE(s.value(0).toString(), name);
        QCOMPARE(s.value(1).toString(), QString("07"));
        // The update time is stored as year-month-day hour:minute with zero-padded fields.
        QCOMPARE(s.value(2).toString(), QString("2026-12-13 09:05"));
        QCOMPARE(count("select count(*) from USERS"), 3);
    }

    void loginChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        const int ok = int(UserAccounts::Check::Accepted), unknown = int(UserAccounts::Check::UnknownName),
                  wrong = int(UserAccounts::Check::WrongPassword);
        QTest::newRow("right") << "admin" << "Dimensor1001" << ok;
        // The password match is case-sensitive.
        QTest::newRow("wrong password") << "admin" << "dimensor1001" << wrong;
        QTest::newRow("empty password") << "admin" << "" << wrong;
        QTest::newRow("unknown") << "nobody" << "x" << unknown;
        // The name match is case-sensitive too.
        QTest::newRow("name case") << "ADMIN" << "Dimensor1001" << unknown;
        // Injection-like names and passwords must simply fail to match.
        QTest::newRow("injection name") << "' or '1'='1" << "x" << unknown;
        QTest::newRow("injection name 2") << "admin' --" << "" << unknown;
        QTest::newRow("injection password") << "admin" << "' or '1'='1" << wrong;
        QTest::newRow("statement in name") << "x'; delete from USERS; --" << "x" << unknown;
    }
    void loginChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(int, expected);
        QVERIFY(StationDatabase::open());
        // Filled only for an accepted login: id 1001 and the admin permission.
        UserRow row;
        QCOMPARE(int(UserAccounts::checkLogin(name, password, &row)), expected);
        if (expected == int(UserAccounts::Check::Accepted)) {
            QCOMPARE(row.id, 1001);
            QCOMPARE(row.permission, QString("管理员"));
        }
        // A login check never adds or removes a row.
        QCOMPARE(count("select count(*) from USERS"), 3);
    }

    void accounts()
    {
        QVERIFY(StationDatabase::open());
        QVERIFY(UserAccounts::exists(1004));
        QVERIFY(!UserAccounts::exists(1006));
        // The admin account 1001 cannot be removed and still exists afterwards.
        QVERIFY(!UserAccounts::remove(1001));
        QVERIFY(UserAccounts::exists(1001));
        // Quotes and a SQL comment in the name, and a non-ASCII password, go through unchanged.
        QVERIFY(UserAccounts::add(1006, "o'neil\"; --", "中文密码", "用户"));
        QCOMPARE(UserAccounts::checkLogin("o'neil\"; --", "中文密码"), UserAccounts::Check::Accepted);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("user insert failed"));
        // A second account with id 1006 is refused with a warning, so ids stay unique.
        QVERIFY(!UserAccounts::add(1006, "again", "x", "用户"));
        // modify replaces name, password and permission together, and the new pair logs in.
        QVERIFY(UserAccounts::modify(1006, "renamed", "new", "管理员"));
        QCOMPARE(UserAccounts::checkLogin("renamed", "new"), UserAccounts::Check::Accepted);
        QVERIFY(UserAccounts::remove(1006));
        QVERIFY(!UserAccounts::exists(1006));
        // Nothing to change is no success.
        QVERIFY(!UserAccounts::remove(1006));
        QVERIFY(!UserAccounts::modify(1006, "ghost", "x", "用户"));
        // This is the MD5 of "abc", which pins passwordDigest to lower-case MD5 hex.
        QCOMPARE(StationDatabase::passwordDigest("abc"), QString("9098b617171e5464c43a69093fed6963"));
    }

    void recordCounter()
    {
        // No database is opened: the counter and its day live in the station settings.
        const QDate today(2026, 12, 13);
        // No stored day: a new day.
        QCOMPARE(RecordCounter::setUpForDay(today), 1);
        // The day is stored so later calls can compare against it.
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), today);
        // Same day: the stored counter stays.
        StationSettings::setValue(keys::SerialNumber, 17);
        // A stored counter is only kept when the stored day matches.
        QCOMPARE(RecordCounter::setUpForDay(today), 17);
        // Next day starts again.
        QCOMPARE(RecordCounter::setUpForDay(today.addDays(1)), 1);
        // A new day also writes the reset counter back to the settings.
        QCOMPARE(StationSettings::intValue(keys::SerialNumber), 1);
        // Clock set back: keys untouched.
        StationSettings::setValue(keys::SerialNumber, 9);
        // A day earlier than the stored one logs this exact warning.
        QTest::ignoreMessage(QtWarningMsg, "注册表时间错误");
        // The stored counter is returned, and CurrentDate keeps the later day.
        QCOMPARE(RecordCounter::setUpForDay(today), 9);
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), today.addDays(1));
    }

    // Calibration values by name: a missing one is stored with its default; names and
    // values reach the database only as bound values.
    void caliParameters()
    {
        QVERIFY(StationDatabase::open());
        // A missing name is inserted with the given default, which is also returned.
        QCOMPARE(CaliParameters::getParameterDB("LeftGain", "1.5"), QString("1.5"));
        QCOMPARE(count("select count(*) from CaliParameter"), 1);
        // Once a value is stored, the default passed in is ignored.
        QCOMPARE(CaliParameters::getParameterDB("LeftGain", "9"), QString("1.5"));
        // Setting an existing name updates it in place, so the row count stays 1.
        QVERIFY(CaliParameters::setParameterDB("LeftGain", "2.25"));
        QCOMPARE(CaliParameters::getParameterDB("LeftGain", "9"), QString("2.25"));
        QCOMPARE(count("select count(*) from CaliParameter"), 1);

        const QString odd = "x' or '1'='1";
        // A name and a value with quotes are stored and read back exactly as written, and LeftGain
        // is untouched.
        QVERIFY(CaliParameters::setParameterDB(odd, "a'b"));
        QCOMPARE(CaliParameters::getParameterDB(odd, ""), QString("a'b"));
        QCOMPARE(CaliParameters::getParameterDB("LeftGain", ""), QString("2.25"));
        QCOMPARE(count("select count(*) from CaliParameter"), 2);

        // Without the table: the default comes back, nothing is claimed stored.
        QSqlQuery("drop table CaliParameter");
        // The select failure is expected to be logged twice; QTest fails if either message is
        // missing.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CaliParameter select failed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("CaliParameter select failed"));
        QCOMPARE(CaliParameters::getParameterDB("RightGain", "7"), QString("7"));
        // Without the table, set reports failure rather than success.
        QVERIFY(!CaliParameters::setParameterDB("RightGain", "8"));
    }
};

QTEST_GUILESS_MAIN(TestStationDatabase)
#include "tst_stationdatabase.moc"
