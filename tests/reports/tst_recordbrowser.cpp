// Bringing stored records back into the form on a real SQLite file: the three browse
// steps in the text order of the record numbers, both ends, a failing query, every column
// to its field, and a saved form printing the same page as the same record browsed back.
#include "platform/DrivePathMap.h"
#include "reports/MeasureRecord.h"
#include "reports/RecordBrowser.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "station/database/StationDatabase.h"
#include "station/store/MeasurementStore.h"

#include "PdfTools.h"
#include "ReportFixtures.h"
#include "station/StationSandbox.h"

#include <QDir>
#include <QSqlQuery>
#include <QtTest>

using namespace reports;

// Test object for browsing stored records. The sandbox in m_box lives from initTestCase to
// cleanupTestCase, so every slot shares one station database and one MEASURE table. Qt runs the
// slots in declaration order, and later slots add rows to that table.
class TestRecordBrowser : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;

    // Builds a truck form with only the record number and plate replaced. initTestCase uses it to
    // insert the three browse rows, and steps uses it again to rebuild the plate it expects for a
    // shown record.
    static VehicleForm record(const QString &id, const QString &plate)
    {
        VehicleForm f = truckForm();
        f.le_Serialnumber.text = id;
        f.le_plateNo.text = plate;
        return f;
    }

    // Every field a MEASURE row holds reads back as it was saved.
    static void compareStoredFields(const VehicleForm &saved, VehicleForm browsed)
    {
        // Walks every text field of the saved form and requires the browsed form to hold the same
        // text. The skipped names are fields that have no MEASURE column, so browsing cannot bring
        // them back.
        for (const auto &field : saved.textFields()) {
            if (field.first == "le_CargoboxHeight_m" || field.first == "le_CargoboxHeight"
                || field.first.startsWith("edit_") || field.first == "lb_InfoLabel" || field.first == "le_surveyor")
                continue; // not stored
            QVERIFY2(browsed.textField(field.first)->text == field.second->text,
                     qPrintable(field.first + ": " + browsed.textField(field.first)->text));
        }
        // The three choices are checked in different ways: vehicle type and plate type by their
        // text, check type by its index.
        QCOMPARE(browsed.cb_VehicleType.text, saved.cb_VehicleType.text);
        QCOMPARE(browsed.cb_CheckType.index, saved.cb_CheckType.index);
        QCOMPARE(browsed.cb_PlateNoType.text, saved.cb_PlateNoType.text);
        QCOMPARE(browsed.SavedRecordShown, true);
    }

private slots:
    // Creates the sandbox before opening the database, then empties MEASURE. After this, exactly
    // the three rows below exist when steps runs; its expected neighbours depend on that.
    void initTestCase()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
        QSqlQuery q;
        QVERIFY(q.exec("delete from MEASURE"));
        // Record numbers of different lengths: as text, "10" < "9" < "A1".
        QVERIFY(insertMeasure(measureValues(record("9", "粤A00009"), "2026-0101 09:00", "", {})));
        QVERIFY(insertMeasure(measureValues(record("10", "粤A00010"), "2026-0101 10:00", "", {})));
        QVERIFY(insertMeasure(measureValues(record("A1", "粤A000A1"), "2026-0101 11:00", "", {})));
    }
    // Tears down in the reverse order of initTestCase: the database is closed before the sandbox
    // holding its file is destroyed.
    void cleanupTestCase()
    {
        StationDatabase::close();
        m_box.reset();
    }

    // Each row gives a browse step, the key typed in the form, and the record number expected on
    // screen. All neighbours follow text order, "10" < "9" < "A1". For example, "95" sorts between
    // "9" and "A1", so stepping back from it shows "9".
    void steps_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("shown"); // empty: nothing shown
        // The data column holds ints, so the enum values are cast here and cast back to BrowseStep
        // in steps.
        const int select = int(BrowseStep::Select), back = int(BrowseStep::Back), next = int(BrowseStep::Next);
        QTest::newRow("back, empty form: greatest") << back << "" << "A1";
        QTest::newRow("next, empty form: smallest") << next << "" << "10";
        // Select with an empty key behaves like Back from an empty form and shows the greatest
        // number.
        QTest::newRow("select, no row: greatest") << select << "" << "A1";
        QTest::newRow("select a row") << select << "9" << "9";
        QTest::newRow("9 comes after 10") << next << "10" << "9";
        QTest::newRow("back from 9 is 10") << back << "9" << "10";
        QTest::newRow("back past the smallest") << back << "10" << "";
        QTest::newRow("next past the greatest") << next << "A1" << "";
        QTest::newRow("select a missing number") << select << "11" << "";
        QTest::newRow("back from a number not stored") << back << "95" << "9";
        // A key containing quotes must find no row. The quote is matched as part of the record
        // number rather than widening the query to all rows.
        QTest::newRow("key with a quote") << select << "9' or '1'='1" << "";
    }
    // The key goes both into the serial field and into the call. The plate "粤B99999" matches no
    // stored row, so any plate seen afterwards must have come from the database.
    void steps()
    {
        QFETCH(int, step);
        QFETCH(QString, key);
        QFETCH(QString, shown);
        VehicleForm form; // a measurement in progress, not saved
        form.le_Serialnumber.text = key;
        form.le_plateNo.text = "粤B99999";
        // Snapshot used to prove that a NoRecord result leaves every field of the form untouched.
        const VehicleForm before = form;
        const BrowseResult r = showStoredRecord(form, BrowseStep(step), key);
        if (shown.isEmpty()) {
            QCOMPARE(r.status, BrowseResult::NoRecord);
            // Nothing changes: no saved time or pictures for a form that is not a record.
            QVERIFY(form == before);
            QVERIFY(!form.SavedRecordShown);
            QVERIFY(!form.fieldsLocked);
            return;
        }
        QCOMPARE(r.status, BrowseResult::Shown);
        QCOMPARE(form.le_Serialnumber.text, shown);
        // Rebuilds the expected plate with the same id-to-plate pairs that initTestCase inserted.
        QCOMPARE(form.le_plateNo.text, record(shown, shown == "A1" ? "粤A000A1" : shown == "9" ? "粤A00009" : "粤A00010")
                                           .le_plateNo.text);
        QVERIFY(form.SavedRecordShown);
        // A shown record locks the typed input fields (plate, declared length, vehicle type). The
        // measured fields such as le_length_m stay enabled.
        QVERIFY(form.fieldsLocked);
        QVERIFY(!form.le_plateNo.enabled && !form.le_length.enabled && !form.cb_VehicleType.enabled);
        QVERIFY(form.le_length_m.enabled); // measured values are not input fields
    }

    // Drops MEASURE inside a transaction so the query fails. The rollback at the end restores the
    // table and its rows for the slots that follow.
    void failingQueryChangesNothing()
    {
        QSqlDatabase db = QSqlDatabase::database();
        QVERIFY(db.transaction());
        QSqlQuery q;
        QVERIFY(q.exec("drop table MEASURE"));
        VehicleForm form = truckForm();
        const VehicleForm before = form;
        // The warning is announced in advance; otherwise QtTest would report it as unexpected
        // output.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("record query failed"));
        QCOMPARE(showStoredRecord(form, BrowseStep::Back, "9").status, BrowseResult::QueryFailed);
        QVERIFY(form == before);
        QVERIFY(db.rollback());
    }

    // Fills a full-width row by column index, so each value lands in a known column independent of
    // the column names used in SQL.
    void everyColumnToItsField()
    {
        // One row written column by column: swapped side-board and cargo-box columns, NULL
        // weight and axles, a padded plate type, text where numbers belong.
        QVariantList v(MeasureColumnCount);
        v[ColId] = "X1";
        v[ColCarNumber] = "粤C1";
        v[ColCarStyle] = "H21 中型普通货车";
        v[ColLength] = 8995.0;
        v[ColWidth] = "abc";
        v[ColHeight] = 3260.5;
        v[ColVehicleId] = "VIN1";
        v[ColTime] = "2015-0608 11:07";
        v[ColDepartment] = "李四";
        v[ColPath] = "Datas//1//R20150608_110700$0.rec;Datas//1//R20150608_110700$1.rec;";
        v[ColLengthMan] = 9000;
        v[ColWidthMan] = 2490;
        v[ColHeightMan] = 3250;
        v[ColCapImg1] = "D:\\DataImages\\a$_1.jpg";
        v[ColCapImg2] = "";
        v[ColLeftFender] = 600;
        v[ColRightFender] = 601;
        v[ColLeftFenderMan] = 598;
        v[ColRightFenderMan] = 603;
        v[ColCargoBoxLength] = 6200;
        v[ColCargoBoxWidth] = 2300;
        v[ColCargoBoxLengthMan] = 6190;
        v[ColCargoBoxWidthMan] = 2295;
        v[ColCapImg3] = "D:\\DataImages\\a$_111.jpg";
        v[ColCapImg4] = "D:\\DataImages\\a$_222.jpg";
        v[ColIsNewVehicle] = true;
        v[ColHpzl] = "02 ";
        // Every column from ColZbzlMan through ColAxisDis4 becomes a typed NULL int. Only
        // ColAxisDis1 is then overwritten, so the other weight and axle fields must come back
        // empty.
        for (int c = ColZbzlMan; c <= ColAxisDis4; ++c)
            v[c] = QVariant(QMetaType(QMetaType::Int));
        v[ColAxisDis1] = 4500;
        v[ColCheckNo] = 2;
        QVERIFY(insertMeasure(v));

        VehicleForm form;
        // A value left over from an earlier measurement. It is expected to be empty after
        // browsing, so fields without a column are cleared, not kept.
        form.le_CargoboxHeight_m.text = "1500"; // from the measurement shown before
        const BrowseResult r = showStoredRecord(form, BrowseStep::Select, "X1");
        QVERIFY(r.shown());
        // scanPath is the first entry of the semicolon-separated path list; the second .rec file
        // is ignored.
        QCOMPARE(r.scanPath, QString("Datas//1//R20150608_110700$0.rec"));
        // Shows the column mapping. ColLength 8995.0 lands in le_length_m as "8995", and
        // ColLengthMan 9000 lands in le_length. For the side boards and cargo box it is reversed:
        // ColLeftFender 600 goes to le_LeftFender and ColLeftFenderMan 598 to le_LeftFender_m. The
        // NULL ColAxisDis1 counterpart leaves le_AxisDis1 empty while 4500 lands in le_AxisDis1_m.
        const QMap<QString, QString> expected{
            {"le_Serialnumber", "X1"}, {"le_plateNo", "粤C1"}, {"le_length_m", "8995"}, {"le_width_m", "abc"},
            {"le_height_m", "3260.5"}, {"le_VIN", "VIN1"}, {"le_VehicleOwner", "李四"}, {"le_length", "9000"},
            {"le_width", "2490"}, {"le_height", "3250"}, {"le_LeftFender", "600"}, {"le_RightFender", "601"},
            {"le_LeftFender_m", "598"}, {"le_RightFender_m", "603"}, {"le_CargoboxLength", "6200"},
            {"le_CargoboxWidth", "2300"}, {"le_CargoboxLength_m", "6190"}, {"le_CargoboxWidth_m", "2295"},
            {"le_CargoboxHeight_m", ""}, {"le_TotalWeight", ""}, {"le_TotalWeight_m", ""}, {"le_AxisDis1", ""},
            {"le_AxisDis1_m", "4500"}, {"le_AxisDis4_m", ""}, {"le_CheckNo", "2"}};
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(form.textField(it.key())->text == it.value(),
                     qPrintable(it.key() + ": " + form.textField(it.key())->text));
        QCOMPARE(form.cb_VehicleType.text, QString("H21 中型普通货车"));
        // IsNewVehicle true selects check type index 1. The padded hpzl "02 " is trimmed to "02",
        // which is index 1 of the plate-type choice.
        QCOMPARE(form.cb_CheckType.index, 1);
        QCOMPARE(form.cb_PlateNoType.text, QString("02"));
        QCOMPARE(form.cb_PlateNoType.index, 1);
        // The stored "2015-0608 11:07" is rewritten into the year/month/day display form used on
        // the report.
        QCOMPARE(form.SavedRecordTime, QString("2015年06月08日11:07"));
        // Images come from CapImg1..4 in order. The empty CapImg2 stays an empty slot rather than
        // shifting the later pictures forward.
        QCOMPARE(form.SavedRecordImages[0], QString("D:\\DataImages\\a$_1.jpg"));
        QCOMPARE(form.SavedRecordImages[1], QString());
        QCOMPARE(form.SavedRecordImages[3], QString("D:\\DataImages\\a$_222.jpg"));

        QSqlQuery q;
        // A time that does not parse is kept verbatim. IsNewVehicle 0 gives check type index 0,
        // and a NULL hpzl leaves the plate type empty.
        QVERIFY(q.exec("update MEASURE set time = 'gestern', IsNewVehicle = 0, hpzl = NULL where id = 'X1'"));
        QVERIFY(showStoredRecord(form, BrowseStep::Select, "X1").shown());
        QCOMPARE(form.SavedRecordTime, QString("gestern")); // kept as stored
        QCOMPARE(form.cb_CheckType.index, 0);
        QCOMPARE(form.cb_PlateNoType.text, QString());
        // Removes the row so it cannot show up as a neighbour when later slots browse.
        QVERIFY(q.exec("delete from MEASURE where id = 'X1'"));
    }

    // Compares two routes to one record. The first is the form as saving leaves it, with the saved
    // flag, time and pictures set by hand. The second is that record browsed into a form that
    // still held other values. Both must produce byte-identical report HTML.
    void savedThenBrowsedPrintsTheSamePage()
    {
        // The form as the store leaves it after saving...
        VehicleForm saved = truckForm();
        saved.le_Serialnumber.text = "01202601020003";
        saved.cb_PlateNoType.text = "02";
        saved.cb_PlateNoType.index = 1;
        saved.cb_CheckType = {1, "新车检测"};
        const std::array<QString, 4> pictures{"D:\\DataImages\\20260102_100500$_1.jpg", "",
                                              "D:\\DataImages\\20260102_100500$_111.jpg",
                                              "D:\\DataImages\\20260102_100500$_222.jpg"};
        // The third picture slot is empty on purpose, so the comparison also covers a missing
        // camera.
        QVERIFY(insertMeasure(measureValues(saved, "2026-0102 10:05", "", pictures)));
        saved.SavedRecordShown = true;
        saved.SavedRecordTime = "2026年01月02日10:05";
        saved.SavedRecordImages = pictures;
        // ...and the same record browsed back into a form that showed something else.
        VehicleForm browsed = truckForm();
        // Stale values that browsing must overwrite. le_AxisDis4_m "999" must end up matching the
        // saved form's value.
        browsed.le_plateNo.text = "粤Z00000";
        browsed.le_AxisDis4_m.text = "999";
        QVERIFY(showStoredRecord(browsed, BrowseStep::Select, "01202601020003").shown());

        compareStoredFields(saved, browsed);
        QCOMPARE(browsed.cb_CheckType.index, 1);
        QCOMPARE(browsed.cb_PlateNoType.text, QString("02"));

        ReportContext ctx;
        // All four options are switched on so every optional section of the template is filled and
        // compared.
        ctx.options.axleDistance = ctx.options.sideBoards = ctx.options.cargoBox = ctx.options.weight = true;
        ctx.templatePath = QStringLiteral(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm");
        const ReportPage a = buildReportHtml(saved, ctx);
        const ReportPage b = buildReportHtml(browsed, ctx);
        QVERIFY(a.ok() && b.ok());
        QCOMPARE(b.html, a.html);
    }

    // Runs a real save through savedata into a sandboxed drive layout, then browses the same
    // record back. Both forms are printed to PDF and their extracted text is compared. The clock
    // is fixed so the saved time is known in advance.
    void storedByTheStoreThenBrowsedPrintsTheSameText()
    {
        platform::DrivePathMap::setDataRoot(m_box->root());
        QVERIFY(QDir().mkpath(m_box->root() + "/C/VMTemp"));
        QVERIFY(QDir().mkpath(m_box->root() + "/D/DataImages"));
        QVERIFY(QDir().mkpath(m_box->station() + "/Datas/1"));
        VehicleForm form = truckForm();
        form.le_Serialnumber.text = "01202601020009";
        form.recordBase = "Datas/1/R20260102_100500$";
        // Writes cached pictures for camera 1 and for the "_1" and "_2" names. No picture is
        // written for camera 2, which is why each PDF is expected to embed three images.
        for (const QString &name : {QString("1.jpg"), form.imageName + "_1.jpg", form.imageName + "_2.jpg"}) {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor(40, 90, 160));
            QVERIFY(picture.save(m_box->root() + "/C/VMTemp/" + name));
        }
        RecordedMessages boxes;
        SaveOptions options;
        options.messages = &boxes;
        options.worker = "admin";
        options.measureWeight = options.measureAxisDistance = true;
        // Fixed clock: 2026-01-02 10:05 is saved as the record time and is printed as
        // "2026年01月02日10:05".
        options.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(10, 5)); };
        const SaveOutcome saved = savedata(form, options);
        QVERIFY2(saved.stored(), qPrintable(saved.cause));
        QVERIFY(form.SavedRecordShown);

        VehicleForm browsed;
        QVERIFY(showStoredRecord(browsed, BrowseStep::Select, "01202601020009").shown());
        compareStoredFields(form, browsed);
        QCOMPARE(browsed.SavedRecordTime, form.SavedRecordTime);
        QCOMPARE(browsed.SavedRecordImages, form.SavedRecordImages);

        ReportContext ctx;
        ctx.options.axleDistance = ctx.options.sideBoards = ctx.options.cargoBox = ctx.options.weight = true;
        ctx.templatePath = QStringLiteral(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm");
        QStringList texts;
        // Each form is printed to its own file. texts.size() is read before the append, so the
        // files are named page0.pdf and page1.pdf.
        for (const VehicleForm *f : {&form, &browsed}) {
            const ReportPage page = buildReportHtml(*f, ctx);
            QVERIFY(page.ok());
            ReportDocument doc;
            doc.setReportHtml(page.html);
            const QString file = m_box->root() + QString("/page%1.pdf").arg(texts.size());
            QVERIFY(doc.writePdf(file));
            QCOMPARE(pdf::images(file), 3); // camera 2 was missing at the save
            texts << pdf::text(file);
        }
        QVERIFY(texts[0].contains("01202601020009"));
        QVERIFY(texts[0].contains("2026年01月02日10:05"));
        // The browsed record's page text must match the freshly saved one exactly, serial number
        // and time included.
        QCOMPARE(texts[1], texts[0]);
        platform::DrivePathMap::setDataRoot(QString());
    }
};

QTEST_MAIN(TestRecordBrowser)
#include "tst_recordbrowser.moc"
