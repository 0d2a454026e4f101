// Storing a measurement into a real SQLite database made by the start-up code: the row
// read back column by column, the pictures and the front record's result line on disk,
// replacing and declining, validation, and each failure recovered without losing the old
// row or the pictures (a locked database, a plain file where the picture folder goes).
#include "config/StationSettings.h"
#include "platform/DrivePathMap.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "station/store/FiledPictures.h"
#include "station/store/MeasurementStore.h"
#include "station/store/ReportsDue.h"

#include "RecordingMessages.h"
#include "StationSandbox.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// A fixed save time, returned by every clock in options(), so the record time, the picture names
// and the result line come out the same on each run.
const QDateTime kSaveTime(QDate(2015, 6, 8), QTime(11, 7, 42));
// The file-name stamp of kSaveTime, written as date, underscore, time to the second, then a dollar
// sign; filed() builds the expected picture paths from it, so it must change if kSaveTime does.
const QString kStamp = QStringLiteral("20150608_110742$");
const QString kImage = QStringLiteral("{6f1c2d3e-0000-4000-8000-00000000abcd}");

// Builds distinct picture contents: four fixed leading bytes, then 1000 + n copies of the letter
// 'a' + n. For example, n = 1 gives 1005 bytes, mostly 'b'. Each n differs in both length and
// filler, so a comparison shows which source ended up in which filed file.
QByteArray pictureBytes(int n)
{
    return QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(1000 + n, char('a' + n));
}

// Returns an empty array when the file cannot be opened, so comparing a missing filed picture with
// pictureBytes fails instead of aborting.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the parent folders first, so sources under the sandbox's mapped drive folders can be
// written into empty folders. A failed open records a test failure and returns from this helper
// only; the caller carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads the row through the default connection, the one savedata writes with. "select *" returns
// the table's own column order, so the test indexes 16, 17, 26 and 27 are column positions. An
// empty list means no row or a failed query.
QVariantList row(const QString &id)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("select * from MEASURE where id = ?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return {};
    QVariantList values;
    for (int i = 0; i < q.record().count(); ++i)
        values << q.value(i);
    return values;
}

// Returns -1 when the query itself fails, so a broken database cannot pass as "no row" (0).
int rows(const QString &id)
{
    QSqlQuery q;
    q.prepare(QStringLiteral("select count(*) from MEASURE where id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

class TestMeasurementStore : public QObject
{
    Q_OBJECT
private:
    // Recreated in init() for every test function, so each test starts with a new data root and
    // database.
    std::unique_ptr<StationSandbox> m_box;
    // Records every message the store shows, with its kind, title and text. Its answer field is
    // what a question returns, which decides the replace-or-decline branch.
    RecordingMessages m_messages;

    // Maps a Windows-style path to its place under the sandbox; it relies on the data root set in
    // init().
    QString local(const QString &windowsPath) const { return platform::DrivePathMap::toLocal(windowsPath); }
    QString cameraSource(int n) const { return local(QStringLiteral("C:\\VMTemp\\%1.jpg").arg(n)); }
    // Result-picture sources are named after kImage, the form's imageName, plus the index; a
    // different imageName would not pick them up.
    QString resultSource(int n) const { return local(QStringLiteral("C:\\VMTemp\\%1_%2.jpg").arg(kImage).arg(n)); }
    // For example, filed("_1.jpg") is the mapped form of D:\DataImages\20150608_110742$_1.jpg.
    QString filed(const QString &suffix) const { return local(QStringLiteral("D:\\DataImages\\") + kStamp + suffix); }

    // Writes both camera pictures (bytes 1 and 2) and both result pictures (bytes 3 and 4). With
    // camera2 false, the rear camera's source is left out so its column stays empty.
    void putPictures(bool camera2 = true)
    {
        writeFile(cameraSource(1), pictureBytes(1));
        if (camera2)
            writeFile(cameraSource(2), pictureBytes(2));
        writeFile(resultSource(1), pictureBytes(3));
        writeFile(resultSource(2), pictureBytes(4));
    }

    // A complete form whose measured values differ from the declared ones by 30, 10 and 12 mm in
    // length, width and height. The stored-row test expects these to pass the dimension check.
    VehicleForm form() const
    {
        VehicleForm f;
        f.le_Serialnumber.text = QStringLiteral("01201506080007");
        f.le_plateNo.text = QStringLiteral("粤B12345");
        f.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
        f.le_VIN.text = QStringLiteral("LGAX2C354E1000002");
        f.le_VehicleOwner.text = QStringLiteral("某运输公司");
        f.cb_PlateNoType.text = QStringLiteral("01");
        f.cb_CheckType.index = 1;
        f.le_CheckNo.text = QStringLiteral("2");
        f.le_length.text = QStringLiteral("9000");
        f.le_width.text = QStringLiteral("2490");
        f.le_height.text = QStringLiteral("3250");
        f.le_length_m.text = QStringLiteral("9030");
        f.le_width_m.text = QStringLiteral("2480");
        f.le_height_m.text = QStringLiteral("3262");
        f.le_LeftFender.text = QStringLiteral("600");
        f.le_RightFender.text = QStringLiteral("601");
        f.le_LeftFender_m.text = QStringLiteral("598");
        f.le_RightFender_m.text = QStringLiteral("603");
        f.le_CargoboxLength.text = QStringLiteral("6200");
        f.le_CargoboxWidth.text = QStringLiteral("2300");
        f.le_CargoboxLength_m.text = QStringLiteral("6190");
        f.le_CargoboxWidth_m.text = QStringLiteral("2295");
        f.le_TotalWeight.text = QStringLiteral("5600");
        f.le_TotalWeight_m.text = QStringLiteral("5640");
        f.le_AxisDis1.text = QStringLiteral("5000");
        f.le_AxisDis1_m.text = QStringLiteral("4995");
        f.le_AxisDis2.text = QStringLiteral("1300");
        f.le_AxisDis2_m.text = QStringLiteral("1310");
        // Ties the form to the result-picture sources named by resultSource().
        f.imageName = kImage;
        // The record base that the saved row lists as its 0, 1 and F record files. The result line
        // is appended to the F file under the station's Datas/0 folder, which init() creates.
        f.recordBase = QStringLiteral("Datas//0//R20150608_110500$");
        return f;
    }

    // The const_cast is there only because this helper is const while the store takes a writable
    // message sink. The 50 ms busy timeout keeps the locked-database cases short.
    SaveOptions options(bool weight = false, bool axles = false) const
    {
        SaveOptions o;
        o.messages = const_cast<RecordingMessages *>(&m_messages);
        o.worker = QStringLiteral("admin");
        o.measureWeight = weight;
        o.measureAxisDistance = axles;
        o.clock = [] { return kSaveTime; };
        o.busyTimeoutMs = 50;
        return o;
    }

private slots:
    // Silences the store's warning category so expected failures do not flood the test log.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("station.store.warning=false")); }
    // The data root is set before StationDatabase::open, so the database and every mapped path
    // land inside this test's sandbox. The globals are reset because one test's status code or
    // mode would otherwise leak into the next.
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(m_box->isValid());
        platform::DrivePathMap::setDataRoot(m_box->root());
        QVERIFY(StationDatabase::open());
        QDir(m_box->station()).mkpath(QStringLiteral("Datas/0"));
        m_messages = RecordingMessages();
        NetworkControlMode = false;
        StationStatusCode = 0;
    }
    // Closes the database before the sandbox is removed and clears the data root, so nothing keeps
    // pointing into the deleted folder.
    void cleanup()
    {
        StationDatabase::close();
        platform::DrivePathMap::setDataRoot(QString());
        m_box.reset();
    }

    // A full save with all four pictures, checked in four places: the outcome, the 41 columns of
    // the row, the filed pictures and the line appended to the front record.
    void storedRowColumnByColumn()
    {
        putPictures();
        VehicleForm f = form();
        const SaveOutcome out = savedata(f, options());
        QVERIFY2(out.stored(), qPrintable(out.cause));
        // Status code 9 marks a stored record, both in the outcome and in the shared
        // StationStatusCode.
        QCOMPARE(out.statusCode, 9);
        QCOMPARE(StationStatusCode.load(), 9);
        // The record time keeps minutes but drops seconds: 11:07:42 becomes "11:07".
        QCOMPARE(out.recordTime, QStringLiteral("2015-0608 11:07"));
        QVERIFY(out.dimensionsPass); // new vehicle: 30, 10 and 12 mm
        QVERIFY(!out.replaced);
        // On success only the status label speaks; the next check shows that no dialog was raised.
        QCOMPARE(f.lb_InfoLabel.text, QStringLiteral("测量记录保存成功"));
        QVERIFY(m_messages.shown.isEmpty());

        const QString base = QStringLiteral("Datas//0//R20150608_110500$");
        const QString img = QStringLiteral("D:\\DataImages\\") + kStamp;
        const QVariantList expected = {
            "01201506080007", "粤B12345", "H21 中型普通货车", 9030.0, 2480.0, 3262.0,
            "LGAX2C354E1000002", "2015-0608 11:07", "admin", "某运输公司", "01",
            base + "0.rec;" + base + "1.rec;" + base + "F.rec;", "否",
            9000.0, 2490.0, 3250.0,                 // "_man": the declared values
            img + "_1.jpg", img + "_2.jpg",
            600.0, 601.0,                           // side boards: plain columns declared …
            598.0, 603.0,                           // … "_man" measured
            6200.0, 2300.0, 6190.0, 2295.0,
            img + "_111.jpg", img + "_222.jpg",
            1, "01",
            QVariant(), QVariant(),                 // weighing off
            QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
            2};
        // The table is expected to have exactly 41 columns. A schema change must update both this
        // count and the expected list.
        const QVariantList got = row(f.le_Serialnumber.text);
        QCOMPARE(got.size(), 41);
        // Used only to name a column in failure messages, such as "column 4 <name>: 9030".
        QSqlRecord names = QSqlDatabase::database().record(QStringLiteral("MEASURE"));
        for (int i = 0; i < 41; ++i) {
            const QVariant &e = expected[i];
            const QVariant &g = got[i];
            const QString where = QStringLiteral("column %1 %2: %3").arg(i + 1).arg(names.fieldName(i), g.toString());
            // An invalid expected value means the column must be SQL NULL. A double must match
            // numerically and must not be an empty string, so text "9030" and real 9030 both pass.
            // Anything else is compared as text.
            if (!e.isValid())
                QVERIFY2(g.isNull(), qPrintable(where));
            else if (e.typeId() == QMetaType::Double)
                QVERIFY2(g.toDouble() == e.toDouble() && !g.toString().isEmpty(), qPrintable(where));
            else
                QVERIFY2(g.toString() == e.toString(), qPrintable(where));
        }

        // The pictures: camera sources stay, result sources are gone, all four filed.
        QCOMPARE(readFile(filed("_1.jpg")), pictureBytes(1));
        // Compared by content, so a swapped camera picture would be caught through the distinct
        // byte patterns.
        QCOMPARE(readFile(filed("_2.jpg")), pictureBytes(2));
        QCOMPARE(readFile(filed("_111.jpg")), pictureBytes(3));
        QCOMPARE(readFile(filed("_222.jpg")), pictureBytes(4));
        QVERIFY(QFile::exists(cameraSource(1)) && QFile::exists(cameraSource(2)));
        QVERIFY(!QFile::exists(resultSource(1)) && !QFile::exists(resultSource(2)));

        // The form records the saved record for display. The time uses a different, year-month-day
        // format from the row's record time.
        QVERIFY(f.SavedRecordShown);
        QCOMPARE(f.SavedRecordTime, QStringLiteral("2015年06月08日11:07"));
        // Index 0 is the front camera picture and index 3 the second result picture, matching
        // columns 17 and 28.
        QCOMPARE(f.SavedRecordImages[0], img + "_1.jpg");
        QCOMPARE(f.SavedRecordImages[3], img + "_222.jpg");

        // The result line at the end of the front record.
        const QByteArray line = readFile(m_box->station() + "/Datas/0/R20150608_110500$F.rec");
        // A leading percent sign on the serial number, then tab-separated measured and declared
        // dimensions, worker, station name, plate type, record time and a final 1. That makes 12
        // fields ended by a single newline.
        QCOMPARE(QString::fromLocal8Bit(line),
                 QStringLiteral("%01201506080007\t9030\t2480\t3262\t9000\t2490\t3250\tadmin\tXX检测站\t01\t"
                                "2015-0608 11:07\t1\n"));
    }

    // Weighing and axle distances switched on, with no pictures written, so the picture columns
    // are exercised empty.
    void optionalColumns()
    {
        VehicleForm f = form();
        // The tab is kept verbatim in the row. Only the result line has such characters replaced.
        f.le_AxisDis3.text = QStringLiteral("1300\t");
        QVERIFY(savedata(f, options(true, true)).stored());
        const QVariantList got = row(f.le_Serialnumber.text);
        // Columns 31 to 40: weight declared and measured, axle distances 1 and 2 as declared and
        // measured pairs, then axle 3 as raw text and empty strings for fields the form leaves
        // unset.
        QCOMPARE(got.mid(30, 10), (QVariantList{5600, 5640, 5000, 4995, 1300, 1310, "1300\t", "", "", ""}));
        // No pictures at all: four empty paths.
        for (int i : {16, 17, 26, 27})
            QCOMPARE(got[i].toString(), QString());
    }

    // Only the rear camera's source is missing, so column 18 is an empty string while the other
    // three picture columns are filled.
    void missingCameraPicture()
    {
        putPictures(false);
        VehicleForm f = form();
        QVERIFY(savedata(f, options()).stored());
        const QVariantList got = row(f.le_Serialnumber.text);
        QVERIFY(!got[16].toString().isEmpty());
        QCOMPARE(got[17].toString(), QString());
        QVERIFY(!got[26].toString().isEmpty() && !got[27].toString().isEmpty());
    }

    // A camera picture left from an earlier vehicle (it could not be removed and no new one
    // replaced it) is never filed with this record; the other camera's is.
    void staleCameraPicturesAreNotFiled_data()
    {
        QTest::addColumn<bool>("stale1");
        QTest::addColumn<bool>("stale2");
        QTest::newRow("front camera's") << true << false;
        QTest::newRow("rear camera's") << false << true;
        QTest::newRow("both") << true << true;
    }
    void staleCameraPicturesAreNotFiled()
    {
        QFETCH(bool, stale1);
        QFETCH(bool, stale2);
        putPictures();
        VehicleForm f = form();
        SaveOptions o = options();
        // One flag per camera. The flagged camera's column is expected empty even though its
        // source file exists.
        o.staleCameraPictures = {stale1, stale2};
        QVERIFY(savedata(f, o).stored());
        const QVariantList got = row(f.le_Serialnumber.text);
        QCOMPARE(got[16].toString().isEmpty(), stale1);
        QCOMPARE(got[17].toString().isEmpty(), stale2);
        QVERIFY(!got[26].toString().isEmpty() && !got[27].toString().isEmpty());
    }

    // Tabs and line breaks inside fields must not split the result line.
    void textsWithTabsStayOnOneLine()
    {
        VehicleForm f = form();
        CurrentUser.name.clear();
        SaveOptions o = options();
        o.worker = QStringLiteral("张\t三\n");
        f.le_length_m.text = QStringLiteral("9030\r\n");
        QVERIFY(savedata(f, o).stored());
        const QByteArray line = readFile(m_box->station() + "/Datas/0/R20150608_110500$F.rec");
        // Only the terminating newline may remain, so the "\r\n" in the measured length was not
        // written through.
        QCOMPARE(line.count('\n'), 1);
        QCOMPARE(line.split('\t').size(), 12);
        // "张\t三\n" appears as "张 三 ": each tab or newline became a single space.
        QVERIFY(QString::fromLocal8Bit(line).contains(QStringLiteral("\t张 三 \t")));
    }

    // The eleven fields whose blank value must stop a save.
    void incomplete_data()
    {
        QTest::addColumn<QString>("field");
        for (const char *name : {"le_length", "le_width", "le_height", "le_length_m", "le_width_m", "le_height_m",
                                 "le_plateNo", "le_VehicleOwner", "le_VIN", "le_Serialnumber", "cb_VehicleType"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    // Two spaces stand in for a blank text field, so whitespace-only text must count as empty.
    // Choice fields are reached through choice() and simply cleared.
    void incomplete()
    {
        QFETCH(QString, field);
        VehicleForm f = form();
        if (FormField *t = f.textField(field))
            t->text = QStringLiteral("  ");
        else
            f.choice(field)->text.clear();
        const SaveOutcome out = savedata(f, options());
        QCOMPARE(int(out.result), int(SaveResult::Incomplete));
        // Status code 7 marks an incomplete form. No row is written and the form is not marked as
        // saved.
        QCOMPARE(StationStatusCode.load(), 7);
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("保存"));
        QCOMPARE(m_messages.shown[0].text, QStringLiteral("检测信息不全，无法保存，请检查！"));
        QCOMPARE(rows(f.le_Serialnumber.text), 0);
        QVERIFY(!f.SavedRecordShown);

        // In network control mode only the status line says it.
        m_messages.shown.clear();
        // The copy keeps the blanked field, so the same rejection is checked with only the mode
        // changed.
        VehicleForm g = f;
        SaveOptions o = options();
        o.networkControlMode = true;
        QCOMPARE(int(savedata(g, o).result), int(SaveResult::Incomplete));
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(g.lb_InfoLabel.text, QStringLiteral("检测信息不全，无法保存，请检查！"));
    }

    // Saving the same form again asks; No keeps the row, Yes replaces it and keeps the
    // pictures already filed (the result pictures' sources are gone by then).
    void replaceAndDecline()
    {
        // The first save files the four pictures. Later saves write no new result sources.
        putPictures();
        VehicleForm f = form();
        QVERIFY(savedata(f, options()).stored());
        const QVariantList first = row(f.le_Serialnumber.text);

        f.le_length_m.text = QStringLiteral("9100");
        m_messages.answer = false;
        // Answering no keeps the row as it was and sets status code 8.
        const SaveOutcome no = savedata(f, options());
        QCOMPARE(int(no.result), int(SaveResult::Declined));
        QCOMPARE(StationStatusCode.load(), 8);
        QCOMPARE(m_messages.count("question"), 1);
        QCOMPARE(m_messages.shown[0].title, QStringLiteral("请确认"));
        QCOMPARE(m_messages.shown[0].text, QStringLiteral("流水号已经存在，是否移除该记录？"));
        QCOMPARE(row(f.le_Serialnumber.text), first);

        m_messages.answer = true;
        SaveOptions later = options();
        // One minute later, so the replaced row's record time must move to 11:08.
        later.clock = [] { return kSaveTime.addSecs(60); };
        const SaveOutcome yes = savedata(f, later);
        QVERIFY(yes.stored());
        QVERIFY(yes.replaced);
        QCOMPARE(rows(f.le_Serialnumber.text), 1);
        const QVariantList second = row(f.le_Serialnumber.text);
        QCOMPARE(second[3].toDouble(), 9100.0);
        QCOMPARE(second[7].toString(), QStringLiteral("2015-0608 11:08"));
        // The replaced row keeps the same four picture paths, and the picture folder still holds
        // exactly four files.
        for (int i : {16, 17, 26, 27})
            QCOMPARE(second[i], first[i]);
        QCOMPARE(QDir(local(QStringLiteral("D:\\DataImages"))).entryList(QDir::Files).size(), 4);

        // In network control mode the row is replaced without asking.
        m_messages.shown.clear();
        // Copies the later clock, so only the mode and the new length differ from the accepted
        // replacement.
        SaveOptions net = later;
        net.networkControlMode = true;
        f.le_length_m.text = QStringLiteral("9200");
        QVERIFY(savedata(f, net).stored());
        QVERIFY(m_messages.shown.isEmpty());
        QCOMPARE(row(f.le_Serialnumber.text)[3].toDouble(), 9200.0);
    }

    // A second connection holds the database; the save waits a bounded time, fails, says
    // why, and leaves the old row and the pictures as they were. Once the lock is gone the
    // same form is saved in full.
    void lockedDatabase_data()
    {
        QTest::addColumn<QString>("begin");
        QTest::newRow("exclusive") << "BEGIN EXCLUSIVE";   // no reading either
        QTest::newRow("immediate") << "BEGIN IMMEDIATE";   // reading, no writing
    }
    // The first save has no pictures, so after the failed attempt the picture folder must be
    // empty. Pictures written before the attempt belong to the second measurement.
    void lockedDatabase()
    {
        QFETCH(QString, begin);
        VehicleForm f = form();
        QVERIFY(savedata(f, options()).stored());
        const QVariantList old = row(f.le_Serialnumber.text);
        // The next measurement on the same number, with its pictures.
        putPictures();
        f.le_length_m.text = QStringLiteral("9100");
        f.SavedRecordShown = false;
        f.SavedRecordImages = {};

        {
            // A separate named connection, so its transaction does not share state with the
            // default connection that savedata uses.
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(m_box->database());
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY2(lock.exec(begin), qPrintable(lock.lastError().text()));

            m_messages.shown.clear();
            const SaveOutcome out = savedata(f, options());
            QCOMPARE(int(out.result), int(SaveResult::Failed));
            // Status code 10 marks a failed save. The warning text, the status label and the
            // outcome all carry the driver's "locked" message after the fixed prefix.
            QCOMPARE(out.statusCode, 10);
            QCOMPARE(StationStatusCode.load(), 10);
            QVERIFY(!f.SavedRecordShown);
            QCOMPARE(m_messages.count("warning"), 1);
            const auto warning = m_messages.shown.last();
            QCOMPARE(warning.title, QStringLiteral("保存"));
            QVERIFY2(warning.text.startsWith(QStringLiteral("测量记录保存失败：")), qPrintable(warning.text));
            QVERIFY2(warning.text.contains(QStringLiteral("locked")), qPrintable(warning.text));
            QCOMPARE(f.lb_InfoLabel.text, warning.text);
            // Sources intact, no copies left behind.
            QVERIFY(QFile::exists(resultSource(1)) && QFile::exists(resultSource(2)));
            QVERIFY(QDir(local(QStringLiteral("D:\\DataImages"))).entryList(QDir::Files).isEmpty());
            // Releases the lock before the old row is read back and the save is retried.
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        QCOMPARE(row(f.le_Serialnumber.text), old);

        // The retry files the second result picture from the sources the failed attempt left in
        // place, then removes those sources.
        const SaveOutcome again = savedata(f, options());
        QVERIFY2(again.stored(), qPrintable(again.cause));
        QCOMPARE(StationStatusCode.load(), 9);
        QCOMPARE(row(f.le_Serialnumber.text)[3].toDouble(), 9100.0);
        QCOMPARE(readFile(filed("_111.jpg")), pictureBytes(3));
        QVERIFY(!QFile::exists(resultSource(1)));
    }

    // The reports a stored record owes are committed with it, one per party, with the form
    // as stored; a save that does not store owes nothing.
    void storedRecordOwesItsReports()
    {
        // No pictures are needed here; the test checks only the due reports.
        VehicleForm f = form();
        QVERIFY(savedata(f, options()).stored());
        const QList<store::DueReport> due = store::dueReports();
        QCOMPARE(due.size(), 2);
        for (const store::DueReport &d : due) {
            QCOMPARE(d.serial, f.le_Serialnumber.text);
            // Each due report carries the clock time of the save, not the wall time.
            QCOMPARE(d.storedAt, kSaveTime);
            QCOMPARE(d.form.le_length_m.text, QStringLiteral("9030"));
            QCOMPARE(d.form.cb_PlateNoType.text, QStringLiteral("01"));
        }
        QVERIFY(due[0].party != due[1].party);
        // Clearing one party's report leaves the other party's report still owed.
        QVERIFY(store::clearDueReport(f.le_Serialnumber.text, store::ReportParty::Supervision));
        QCOMPARE(store::dueReports().size(), 1);

        VehicleForm other = form();
        other.le_Serialnumber.text = QStringLiteral("01201506080008");
        other.le_VIN.text.clear();
        // A blank VIN makes this save incomplete, so it must add no report.
        QCOMPARE(int(savedata(other, options()).result), int(SaveResult::Incomplete));
        QCOMPARE(store::dueReports().size(), 1);
    }

    // A record saved again with new pictures: the old ones go after the commit, unless
    // another row names them too (two saves in one second share the same picture files).
    void replacedPicturesGoUnlessAnotherRowNamesThem()
    {
        // Two saves in the same second with identical picture bytes file under the same names and
        // both rows name them. sameSecondNeverOverwrites shows that different bytes are refused
        // instead.
        putPictures();
        VehicleForm a = form();
        QVERIFY(savedata(a, options()).stored());
        putPictures();
        VehicleForm b = form();
        b.le_Serialnumber.text = QStringLiteral("01201506080008");
        QVERIFY(savedata(b, options()).stored()); // the same second, the same pictures: shared
        const QString shared = filed(QStringLiteral("_111.jpg"));
        QCOMPARE(row(b.le_Serialnumber.text)[26].toString(), row(a.le_Serialnumber.text)[26].toString());

        // Writes four new sources with bytes picture to picture + 3, accepts the replace question
        // and saves at a later clock, so the new pictures get a new stamp.
        auto remeasure = [this](VehicleForm &f, int picture, int secondsLater) {
            writeFile(cameraSource(1), pictureBytes(picture));
            writeFile(cameraSource(2), pictureBytes(picture + 1));
            writeFile(resultSource(1), pictureBytes(picture + 2));
            writeFile(resultSource(2), pictureBytes(picture + 3));
            f.SavedRecordShown = false;
            f.SavedRecordImages = {};
            m_messages.answer = true;
            SaveOptions o = options();
            o.clock = [secondsLater] { return kSaveTime.addSecs(secondsLater); };
            return savedata(f, o).stored();
        };
        QVERIFY(remeasure(a, 10, 60));
        QVERIFY(QFile::exists(shared)); // b still names it
        QVERIFY(remeasure(b, 20, 120));
        QVERIFY(!QFile::exists(shared));
        const QStringList left = QDir(local(QStringLiteral("D:\\DataImages"))).entryList(QDir::Files);
        // Four pictures for each of the two rows; the shared set is gone once neither row names
        // it.
        QCOMPARE(left.size(), 8); // the two rows' four each
        // A cutoff in the future makes every file old enough to sweep, so the eight kept files
        // show that files named by a row survive.
        const store::PictureSweep sweep = store::sweepUnnamedPictures(QDateTime::currentDateTime().addSecs(60));
        QVERIFY(sweep.ok);
        QCOMPARE(sweep.kept, 8);
        QVERIFY(sweep.removed.isEmpty());

        // A picture no row names (a save that died before its commit) goes once it is old.
        writeFile(filed(QStringLiteral("_9.jpg")), pictureBytes(9));
        // Files modified after the cutoff are listed as young and left alone; a minute ago makes
        // the new file young.
        QCOMPARE(store::sweepUnnamedPictures(QDateTime::currentDateTime().addSecs(-60)).young.size(), 1);
        QCOMPARE(store::sweepUnnamedPictures(QDateTime::currentDateTime().addSecs(60)).removed.size(), 1);
        QVERIFY(!QFile::exists(filed(QStringLiteral("_9.jpg"))));
    }

    // Saved, then a save of the same form that fails (the form then counts as unsaved),
    // then saved again: the row keeps the result pictures whose sources went with the first
    // save.
    void failedResaveKeepsFiledPictures()
    {
        putPictures();
        VehicleForm f = form();
        QVERIFY(savedata(f, options()).stored());
        const QVariantList first = row(f.le_Serialnumber.text);
        QVERIFY(!first[26].toString().isEmpty());
        {
            QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            locker.setDatabaseName(m_box->database());
            QVERIFY(locker.open());
            QSqlQuery lock(locker);
            QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
            QCOMPARE(int(savedata(f, options()).result), int(SaveResult::Failed));
            QVERIFY(!f.SavedRecordShown);
            QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        QVERIFY(savedata(f, options()).stored());
        const QVariantList again = row(f.le_Serialnumber.text);
        QCOMPARE(again[26], first[26]);
        QCOMPARE(again[27], first[27]);
        // The stored path is in Windows form; local() maps it to check that the file is still on
        // disk.
        QVERIFY(QFile::exists(local(again[26].toString())));
    }

    // Two records in the same second would file under the same names: the second never
    // overwrites the first's pictures, and goes through a second later.
    void sameSecondNeverOverwrites()
    {
        putPictures();
        VehicleForm a = form();
        QVERIFY(savedata(a, options()).stored());
        writeFile(cameraSource(1), pictureBytes(7));
        VehicleForm b = form();
        b.le_Serialnumber.text = QStringLiteral("01201506080008");
        const SaveOutcome out = savedata(b, options());
        QCOMPARE(int(out.result), int(SaveResult::Failed));
        // The cause names the first file that already exists. The first record's pictures keep
        // their bytes.
        QCOMPARE(out.cause, QStringLiteral("图片文件已存在 D:\\DataImages\\") + kStamp + QStringLiteral("_1.jpg"));
        QCOMPARE(readFile(filed("_1.jpg")), pictureBytes(1));
        QCOMPARE(readFile(filed("_111.jpg")), pictureBytes(3));
        SaveOptions later = options();
        // One second later the stamp ends in 110743$, so the names no longer collide and the save
        // goes through.
        later.clock = [] { return kSaveTime.addSecs(1); };
        QVERIFY(savedata(b, later).stored());
        QCOMPARE(rows(b.le_Serialnumber.text), 1);
    }

    // A plain file sits where the picture folder should be created.
    void plainFileWherePicturesGo()
    {
        putPictures();
        const QString folder = local(QStringLiteral("D:\\DataImages"));
        writeFile(folder, "not a folder");
        VehicleForm f = form();
        SaveOptions net = options();
        net.networkControlMode = true;
        const SaveOutcome out = savedata(f, net);
        QCOMPARE(int(out.result), int(SaveResult::Failed));
        QCOMPARE(StationStatusCode.load(), 10);
        // The save fails before any row is written, and every source is left in place for a retry.
        QCOMPARE(f.lb_InfoLabel.text, QStringLiteral("测量记录保存失败：无法创建图片目录 D:\\DataImages"));
        QVERIFY(m_messages.shown.isEmpty()); // network control mode: the status line only
        QCOMPARE(rows(f.le_Serialnumber.text), 0);
        for (int n : {1, 2})
            QVERIFY(QFile::exists(cameraSource(n)) && QFile::exists(resultSource(n)));

        // Once the file is removed the folder can be created, and the same form stores in full.
        QVERIFY(QFile::remove(folder));
        QVERIFY(savedata(f, net).stored());
        QCOMPARE(rows(f.le_Serialnumber.text), 1);
        QCOMPARE(readFile(filed("_222.jpg")), pictureBytes(4));
    }
};

// Runs without a GUI application object. The moc include is needed because this Q_OBJECT class
// lives in the .cpp file.
QTEST_GUILESS_MAIN(TestMeasurementStore)
#include "tst_measurementstore.moc"
