/*
 * Opens or creates the local SQLite database on the default connection, and holds its fixed schema
 * text and messages. open either probes an existing file or, for a missing one, creates the folder
 * and file and calls createSchema. createSchema runs the table statements and seed rows in one
 * transaction. passwordDigest serves both the seed users and the account code.
 * updateStationSetting edits the SETTING row that createSchema inserts with id '2014'.
 */
#include "station/database/StationDatabase.h"

#include "station/StationLog.h"
#include "config/StationSettings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>

// The USERS columns are id, name, password, permission, in that order. Inserts bind positionally
// against this order, and password holds the digest, not the text.
const char *const StationDatabase::createUsers =
    "create table USERS (id int primary key, name varchar(20), password varchar(50), "
    "permission varchar(10))";
const char *const StationDatabase::createCaliParameter =
    "create table CaliParameter (paraname varchar(30) primary key, paravalue varchar(40) )";
// MEASURE has 41 columns. The first-run insert builds exactly 41 placeholders and its value lists
// follow this column order, so adding a column here means extending both seed rows.
const char *const StationDatabase::createMeasure =
    "create table MEASURE (id varchar(20) primary key, carnumber varchar(20), carstyle "
    "varchar(30),length double, width double, height double, vehicleId varchar(20), time "
    "varchar(20),worker varchar(20),  department varchar(3), linecode varchar(20), path "
    "varchar(100), isupload varchar(10), length_man double, width_man double, height_man "
    "double,CapImg1 varchar(100),CapImg2 varchar(100),Leftfenderheight double, "
    "Rightfenderheight double,Leftfenderheight_man double, Rightfenderheight_man "
    "double,CargoBoxLength double,CargoBoxWidth double,CargoBoxLength_man "
    "double,CargoBoxWidth_man double,CapImg3 varchar(100),CapImg4 varchar(100), "
    "IsNewVehicle bool ,hpzl char(2),zbzl_man int,zbzl int,AxisDis1_man int,AxisDis1 "
    "int,AxisDis2_man int,AxisDis2 int,AxisDis3_man int,AxisDis3 int,AxisDis4_man "
    "int,AxisDis4 int,CheckNo int)";
const char *const StationDatabase::createMeasureQb =
    "create table MEASURE_QB (id varchar(20) primary key, carnumber varchar(20), carstyle "
    "varchar(30),length double, width double, height double, vehicleId varchar(20), time "
    "varchar(20),worker varchar(20),  department varchar(30), linecode varchar(20), path "
    "varchar(100), isupload varchar(10), length_man double, width_man double, height_man "
    "double)";
const char *const StationDatabase::createSetting =
    "create table SETTING (id varchar(20) primary key, dept varchar(2), linecode "
    "varchar(2), updatetime varchar(20))";
// Unlike the five first-run statements, this one carries "if not exists", because
// storeVerificationRun executes it on every stored run against old and new databases alike.
const char *const StationDatabase::createVerification =
    "create table if not exists VERIFICATION (id integer primary key autoincrement, time "
    "varchar(20), worker varchar(20), dept varchar(30), linecode varchar(20), IsNewVehicle bool, "
    "category int, passages int, length_man double, width_man double, height_man double, "
    "lengths text, widths text, heights text, length_mean double, length_sd double, "
    "length_max double, length_ok bool, width_mean double, width_sd double, width_max double, "
    "width_ok bool, height_mean double, height_sd double, height_max double, height_ok bool, "
    "passed bool)";

QString StationDatabase::openExistingFailedTitle()
{
    return QStringLiteral("Cannot open database");
}

QString StationDatabase::openExistingFailedText()
{
    return QStringLiteral(
        "Unable to establish a database connection.\nThis example needs SQLite support. "
        "Please read the Qt SQL driver documentation for information how to build it.\n\n"
        "Click Cancel to exit.");
}

QString StationDatabase::createFailedTitle()
{
    return QStringLiteral("无法打开数据库");
}

QString StationDatabase::createFailedText()
{
    return QStringLiteral("无法与数据库建立联系，可能是数据库文件被破坏，\n"
                          "系统尝试修复未成功，请与管理员联系。 点击取消按钮退出.");
}

QString StationDatabase::passwordDigest(const QString &password)
{
    // Passwords have always been hashed as 8-bit text in the local code page; for ASCII
    // passwords that is their ASCII bytes.
    static QTextCodec *const local = QTextCodec::codecForName("GB18030");
    // Without the codec, the UTF-8 bytes are hashed instead. Both give the same bytes for ASCII,
    // so only non-ASCII passwords would then digest differently.
    const QByteArray bytes = local ? local->fromUnicode(password) : password.toUtf8();
    // toHex yields lowercase hex: 32 characters for the 16-byte MD5. This is the form stored in
    // USERS and compared by checkLogin.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

namespace {

// One statement of the first-run schema; false (with the reason in `error`) on failure.
bool run(QSqlDatabase &db, const QString &statement, const QVariantList &values, QString *error)
{
    // `error` is written without a null check, so callers pass a valid pointer. Its first 40
    // characters of the statement tell which statement failed.
    QSqlQuery q(db);
    if (!q.prepare(statement)) {
        *error = statement.left(40) + QStringLiteral(": ") + q.lastError().text();
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        *error = statement.left(40) + QStringLiteral(": ") + q.lastError().text();
        return false;
    }
    return true;
}

// Builds comma-separated question marks for positional binding: placeholders(3) gives "?, ?, ?",
// and n of 0 or less gives an empty string.
QString placeholders(int n)
{
    QStringList marks;
    for (int i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return marks.join(QLatin1String(", "));
}

// A null QVariant of integer type, so addBindValue stores SQL NULL in integer columns such as zbzl
// and the AxisDis pairs.
QVariant null() { return QVariant(QMetaType(QMetaType::Int)); }

} // namespace

bool StationDatabase::createSchema(QSqlDatabase &db, QString *error)
{
    // Digests are computed before the transaction starts, from the first-run passwords in the
    // station settings. The accounts test and testg share the user digest.
    const QString adminDigest =
        passwordDigest(StationSettings::stringValue(keys::FirstRunAdminPassword));
    const QString userDigest =
        passwordDigest(StationSettings::stringValue(keys::FirstRunUserPassword));
    const QString insertUser = QStringLiteral("insert into USERS values(?, ?, ?, ?)");

    // All or nothing: a first run that fails part-way leaves no half-built database.
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    // Each step runs only while ok is still true, so `error` keeps the reason of the first failing
    // statement and nothing after it runs.
    bool ok = run(db, QString::fromLatin1(createUsers), {}, error);
    ok = ok && run(db, insertUser, {1001, QStringLiteral("admin"), adminDigest, QStringLiteral("管理员")}, error);
    ok = ok && run(db, insertUser, {1004, QStringLiteral("test"), userDigest, QStringLiteral("用户")}, error);
    ok = ok && run(db, insertUser, {1005, QStringLiteral("testg"), userDigest, QStringLiteral("用户")}, error);
    ok = ok && run(db, QString::fromLatin1(createCaliParameter), {}, error);
    ok = ok && run(db, QString::fromLatin1(createMeasure), {}, error);

    // Two demonstration records: a passenger car and a medium truck with side boards,
    // cargo box, curb mass and axle distances.
    const QString insertMeasure =
        QStringLiteral("insert into MEASURE values(%1)").arg(placeholders(41));
    // Each record path joins three file names with ';': the shared base followed by 0.rec, 1.rec
    // and F.rec.
    const QString car = QStringLiteral("Datas//0//R20140522_090000$");
    ok = ok && run(db, insertMeasure,
        {QStringLiteral("WW201405220900"), QStringLiteral("粤A12345"),
         QStringLiteral("K33 轿车"), 4625.0, 1805.0, 1465.0, QStringLiteral("LSVAB4187E2100001"),
         QStringLiteral("2014-0522 09:00"), QStringLiteral("admin"), QStringLiteral("张三"),
         QStringLiteral("01"),
         car + QStringLiteral("0.rec;") + car + QStringLiteral("1.rec;") + car
             + QStringLiteral("F.rec;"),
         QStringLiteral("否"), 4630.0, 1800.0, 1470.0, QString(), QString(), 0.0, 0.0, 0.0,
         0.0, 0.0, 0.0, 0.0, 0.0, QString(), QString(), false, QStringLiteral("02"), null(),
         null(), null(), null(), null(), null(), null(), null(), null(), null(), 1},
                       error);
    const QString truck = QStringLiteral("Datas//1//R20141102_090000$");
    // By column order, the truck's values are fender heights 600/600 with manual 598/603, and
    // cargo box 6200 by 2300 with manual 6190 by 2295. Then come zbzl_man 5600 and zbzl 5640, and
    // AxisDis1_man 5000 with AxisDis1 4995. The other three axle pairs are NULL.
    ok = ok && run(db, insertMeasure,
        {QStringLiteral("WW201411020900"), QStringLiteral("粤B67890"),
         QStringLiteral("H21 中型普通货车"), 8995.0, 2480.0, 3260.0,
         QStringLiteral("LGAX2C354E1000002"), QStringLiteral("2014-1102 09:00"),
         QStringLiteral("admin"), QStringLiteral("李四"), QStringLiteral("01"),
         truck + QStringLiteral("0.rec;") + truck + QStringLiteral("1.rec;") + truck
             + QStringLiteral("F.rec;"),
         QStringLiteral("否"), 9000.0, 2490.0, 3250.0, QString(), QString(), 600.0, 600.0,
         598.0, 603.0, 6200.0, 2300.0, 6190.0, 2295.0, QString(), QString(), true,
         QStringLiteral("01"), 5600, 5640, 5000, 4995, null(), null(), null(), null(), null(),
         null(), 1},
                       error);
    ok = ok && run(db, QString::fromLatin1(createMeasureQb), {}, error);
    ok = ok && run(db, QString::fromLatin1(createSetting), {}, error);
    // This single SETTING row with id '2014' is the one updateStationSetting changes. Without it,
    // that update affects no row and reports failure.
    ok = ok && run(db, QStringLiteral("insert into SETTING values(?, ?, ?, ?)"),
        {QStringLiteral("2014"), QStringLiteral("XX检测站"), QStringLiteral("01"),
         QStringLiteral("201407091010")},
                       error);
    if (ok && db.commit())
        return true;
    // A commit can fail even after every statement succeeded, and only then is the database's own
    // error taken. In every other case `error` already holds the failing statement's reason.
    if (ok)
        *error = db.lastError().text();
    // Rollback runs on both failure paths, so the file keeps no partial tables before open removes
    // it.
    db.rollback();
    return false;
}

bool StationDatabase::open(const CriticalNotice &notice)
{
    // A connection left from an earlier call is reused without opening it. Otherwise a QSQLITE
    // connection is added, and it becomes the default one.
    QSqlDatabase db = QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection))
        ? QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    // The relative path is resolved against the process's current working directory, both for the
    // exists check and for SQLite.
    const QString file = path();
    db.setDatabaseName(file);

    if (QFileInfo::exists(file)) {
        // SQLite opens lazily; read the schema once so that a damaged or unreadable file
        // is found here and not at the first save.
        bool ok = db.open();
        if (ok) {
            QSqlQuery probe(db);
            // The probe must both execute and yield a row, so an unreadable or non-database file
            // fails here.
            ok = probe.exec(QStringLiteral("select count(*) from sqlite_master")) && probe.next();
            if (!ok)
                qCWarning(lcDatabase) << "database unreadable:" << probe.lastError().text();
        } else {
            qCWarning(lcDatabase) << "cannot open database:" << db.lastError().text();
        }
        if (!ok) {
            // The connection is closed but stays registered, so a later open reuses it.
            db.close();
            if (notice)
                notice(openExistingFailedTitle(), openExistingFailedText());
            return false;
        }
        return true;
    }

    // A fresh station may not have the folder yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // For a missing file, opening makes SQLite create it empty.
    if (!db.open()) {
        qCWarning(lcDatabase) << "cannot create database:" << db.lastError().text();
        if (notice)
            notice(createFailedTitle(), createFailedText());
        return false;
    }
    QString error;
    if (!createSchema(db, &error)) {
        // The empty file would be taken as a database at the next start: it goes.
        qCWarning(lcDatabase) << "cannot create the database schema:" << error;
        db.close();
        QFile::remove(file);
        if (notice)
            notice(createFailedTitle(), createFailedText());
        return false;
    }
    return true;
}

void StationDatabase::close()
{
    // Nothing happens when no default connection exists, so close may be called twice or before
    // open.
    const QString name = QLatin1String(QSqlDatabase::defaultConnection);
    if (!QSqlDatabase::contains(name))
        return;
    // The handle returned by database() is a temporary that ends with this statement, so
    // removeDatabase finds no copy held by this function.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

bool StationDatabase::updateStationSetting(const QString &dept, const QString &linecode,
                                           const QDateTime &now)
{
    QSqlQuery q;
    q.prepare(QStringLiteral(
        "update SETTING set dept = ? , linecode = ? , updatetime = ? where id = '2014'"));
    // The binding order matches the placeholders: dept, linecode, then the time formatted as
    // yyyy-MM-dd hh:mm.
    q.addBindValue(dept);
    q.addBindValue(linecode);
    q.addBindValue(now.toString(QStringLiteral("yyyy-MM-dd hh:mm")));
    if (!q.exec()) {
        qCWarning(lcDatabase) << "SETTING update failed:" << q.lastError().text();
        return false;
    }
    // A database without the station's row changes nothing: that is no success either.
    if (q.numRowsAffected() != 1) {
        qCWarning(lcDatabase) << "SETTING update changed" << q.numRowsAffected() << "rows (no row '2014')";
        return false;
    }
    return true;
}
