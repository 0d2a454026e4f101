// The vehicle-type catalogue, the category table, the type rules on the form and the
// item switches, and the record number of a new measurement.
#include "config/StationSettings.h"
#include "engine/Dimensor.h"
#include "station/form/MeasuredValues.h"
#include "station/state/RecordCounter.h"
#include "station/state/StationState.h"
#include "station/types/MeasuringItems.h"
#include "station/types/VehicleTypes.h"

#include "platform/ProfileIni.h"

#include "StationSandbox.h"

#include <QSet>
#include <QStringListModel>
#include <QtTest>

using vehicletypes::Category;

namespace {

// Checks only a sample of each group's fields: boards by the left declared and right measured
// fields, box by length, measured width and height.
bool groupShown(const VehicleForm &f, bool cargo)
{
    return cargo ? f.le_CargoboxLength.visible && f.le_CargoboxWidth_m.visible && f.le_CargoboxHeight.visible
                 : f.le_LeftFender.visible && f.le_RightFender_m.visible;
}

// Same sample idea for the enabled state, using the box's length and measured height.
bool groupEnabled(const VehicleForm &f, bool cargo)
{
    return cargo ? f.le_CargoboxLength.enabled && f.le_CargoboxHeight_m.enabled
                 : f.le_LeftFender.enabled && f.le_RightFender_m.enabled;
}

} // namespace

// Every case starts from a fresh sandbox with ReportToSupervision off, so switch values and the
// global flag come only from the test itself.
class TestVehicleTypes : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<StationSandbox> m_box;

    // Writes the four item switches straight to the store; the constructors and the type-change
    // code read them from there.
    void setSwitches(bool fender, bool cargo, bool axle = false, bool pin = false)
    {
        StationSettings::setValue(keys::MeasureFender, fender);
        StationSettings::setValue(keys::MeasureCargobox, cargo);
        StationSettings::setValue(keys::CheckAxisDisatnce, axle);
        StationSettings::setValue(keys::AxisMeasurePinPos, pin);
    }

private slots:
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(m_box->isValid());
        // A global flag that changes how VehicleTypeChange treats enabled states; reset here
        // because a failing check in reportingKeepsEnabledState would leave it set.
        ReportToSupervision = false;
    }
    void cleanup() { m_box.reset(); }

    // The catalogue has 256 entries, each a three-character code, a space and a name, with no code
    // repeated.
    void catalogue()
    {
        const QStringList &c = vehicletypes::catalogue();
        QCOMPARE(c.size(), 256);
        QCOMPARE(c.first(), QStringLiteral("X99 其他"));
        QCOMPARE(c[1], QStringLiteral("B3W 轻型中置轴普通挂车"));
        QCOMPARE(c.last(), QStringLiteral("K10 大型客车"));
        QSet<QString> codes;
        for (const QString &e : c) {
            // Position 3 must be the separator, so the code is always the first three characters.
            QCOMPARE(e.at(3), QLatin1Char(' '));
            QVERIFY2(e.size() > 4, qPrintable(e));
            codes.insert(e.left(3));
        }
        QCOMPARE(codes.size(), 256);

        QObject owner;
        // The model mirrors the catalogue row for row, checked at one row in the middle.
        QStringListModel *model = vehicletypes::createModel(&owner);
        QCOMPARE(model->rowCount(), 256);
        QCOMPARE(model->index(120, 0).data().toString(), c[120]);
        QCOMPARE(vehicletypes::completerSettings.maxVisibleItems, 80);
        QCOMPARE(vehicletypes::completerSettings.caseSensitivity, Qt::CaseInsensitive);
        QVERIFY(vehicletypes::completerSettings.autoCompletion);
    }

    // Category numbers by type code, including codes not in the catalogue and malformed input.
    void category_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("category");
        QTest::newRow("H21 open truck") << "H21 中型普通货车" << 0;
        QTest::newRow("H11") << "H11" << 0;
        QTest::newRow("H17 dump") << "H17 重型自卸货车" << 8;
        QTest::newRow("H37") << "H37" << 8;
        QTest::newRow("K11 large bus") << "K11 大型普通客车" << 6;
        QTest::newRow("K23") << "K23" << 6;
        QTest::newRow("K33 car") << "K33 小型轿车" << 1;
        QTest::newRow("K41") << "K41" << 2;
        QTest::newRow("B18 trailer row") << "B18" << 3;
        QTest::newRow("H47 listed trailer row") << "H47 微型仓栅式货车" << 3;
        QTest::newRow("G1E") << "G1E" << 3;
        QTest::newRow("B15 container") << "B15" << 15;
        QTest::newRow("G3A") << "G3A" << 15;
        QTest::newRow("G24 flatbed") << "G24" << 4;
        QTest::newRow("B2K low bed") << "B2K" << 10;
        QTest::newRow("H3D dump flatbed truck") << "H3D" << 10;
        QTest::newRow("B3W other B") << "B3W 轻型中置轴普通挂车" << 3;
        QTest::newRow("G10 other G") << "G10" << 3;
        QTest::newRow("Q11 tractor") << "Q11 重型半挂牵引车" << 7;
        QTest::newRow("Q30") << "Q30" << 7;
        // K10 is in the catalogue but maps to category 0, like any code the table does not list.
        QTest::newRow("K10 unlisted bus") << "K10" << 0;
        QTest::newRow("X99") << "X99 其他" << 0;
        // Text shorter than a full code gives category 0, as does empty text.
        QTest::newRow("short") << "H2" << 0;
        QTest::newRow("empty") << "" << 0;
        // Codes are matched with case, so "q11" is not Q11 and falls to 0.
        QTest::newRow("lower case is another code") << "q11" << 0;
    }
    // Checks categoryOf directly, then through VehicleTypeChange, which must give the form and the
    // engine the same number.
    void category()
    {
        QFETCH(QString, text);
        QFETCH(int, category);
        QCOMPARE(int(vehicletypes::categoryOf(vehicletypes::typeCode(text))), category);

        // The rules give the same category to the form and the engine.
        setSwitches(false, false);
        MeasuringItems items;
        VehicleForm form;
        // 99 is not a category in the table, so an unchanged form would fail the comparison.
        form.category = 99;
        Dimensor engine;
        items.VehicleTypeChange(text, form, &engine);
        QCOMPARE(form.category, category);
        QCOMPARE(engine.category(), category);
    }

    // The groups by type and switches.
    void itemGroups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fender");
        QTest::addColumn<bool>("cargo");
        QTest::addColumn<bool>("boardsShown");
        QTest::addColumn<bool>("cargoShown");
        QTest::newRow("H21 both on") << "H21 中型普通货车" << true << true << true << true;
        QTest::newRow("H17 both on") << "H17" << true << true << true << true;
        // H12 shows the box group but not the boards, while H45 is the reverse, with both switches
        // on.
        QTest::newRow("H12 boards not for box vans") << "H12" << true << true << false << true;
        QTest::newRow("H45 boards, no box") << "H45" << true << true << true << false;
        QTest::newRow("K11 neither") << "K11 大型普通客车" << true << true << false << false;
        QTest::newRow("short text") << "H2" << true << true << false << false;
        QTest::newRow("H21 switches off") << "H21" << false << false << false << false;
        QTest::newRow("H21 boards only") << "H21" << true << false << true << false;
    }
    // The shown and enabled states must agree for each group.
    void itemGroups()
    {
        QFETCH(QString, text);
        QFETCH(bool, fender);
        QFETCH(bool, cargo);
        QFETCH(bool, boardsShown);
        QFETCH(bool, cargoShown);
        setSwitches(fender, cargo);
        MeasuringItems items;
        VehicleForm form;
        // Seeded texts prove which fields a type change clears and which it leaves alone.
        form.le_LeftFender.text = QStringLiteral("600");
        form.le_CargoboxLength.text = QStringLiteral("5000");
        form.le_CargoboxHeight.text = QStringLiteral("800");
        items.VehicleTypeChange(text, form, nullptr);
        QCOMPARE(groupShown(form, false), boardsShown);
        QCOMPARE(groupEnabled(form, false), boardsShown);
        QCOMPARE(groupShown(form, true), cargoShown);
        QCOMPARE(groupEnabled(form, true), cargoShown);
        // Declared boards and box length and width are cleared by every type change; the
        // box height stays.
        QVERIFY(form.le_LeftFender.text.isEmpty());
        QVERIFY(form.le_CargoboxLength.text.isEmpty());
        QCOMPARE(form.le_CargoboxHeight.text, QStringLiteral("800"));
    }

    // With reporting on, a type change still sets visibility but leaves every enabled flag as it
    // was.
    void reportingKeepsEnabledState()
    {
        setSwitches(true, true);
        ReportToSupervision = true;
        MeasuringItems items;
        VehicleForm form;
        // Disabled before the change, so a reset to enabled would show up.
        form.le_CargoboxLength.enabled = false;
        form.le_LeftFender.enabled = false;
        items.VehicleTypeChange(QStringLiteral("H21"), form, nullptr);
        QVERIFY(groupShown(form, true));
        QVERIFY(groupShown(form, false));
        QVERIFY(!form.le_CargoboxLength.enabled);
        QVERIFY(!form.le_LeftFender.enabled);
        QVERIFY(form.le_CargoboxWidth.enabled); // untouched ones keep theirs too
        // Reset so later checks in this run see the default again; init resets it as well.
        ReportToSupervision = false;
    }

    // Showing a saved record disables the declared boards and box length and width, but not the
    // box height or the measured fields.
    void savedRecordLocksDeclaredBoards()
    {
        setSwitches(true, true);
        MeasuringItems items;
        VehicleForm form;
        form.SavedRecordShown = true;
        items.VehicleTypeChange(QStringLiteral("H21"), form, nullptr);
        QVERIFY(!form.le_LeftFender.enabled);
        QVERIFY(!form.le_RightFender.enabled);
        QVERIFY(!form.le_CargoboxLength.enabled);
        QVERIFY(!form.le_CargoboxWidth.enabled);
        // Box height stays editable even for a saved record, matching the type change that keeps
        // its text.
        QVERIFY(form.le_CargoboxHeight.enabled);
        QVERIFY(form.le_LeftFender_m.enabled);
    }

    // Start-axle selector and light curtain by type and switches.
    void trailerHandling_data()
    {
        // The start-axle selector follows the axle switch and the curtain the pin switch, each
        // only for the types the rows allow.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("axle");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<bool>("startAxis");
        QTest::addColumn<bool>("curtain");
        QTest::newRow("B18 both on") << "B18" << true << true << true << true;
        QTest::newRow("B18 axle only") << "B18" << true << false << true << false;
        QTest::newRow("B18 pin only") << "B18" << false << true << false << true;
        QTest::newRow("G24 flatbed: trailer by letter") << "G24" << true << true << true << true;
        QTest::newRow("B2K category 10 by letter") << "B2K" << true << true << true << true;
        // H3D is category 10 like B2K, yet with an H code it gets the start-axle selector but no
        // curtain; letter and category are checked apart.
        QTest::newRow("H3D category 10 truck") << "H3D" << true << true << true << false;
        QTest::newRow("H47 trailer row, truck letter") << "H47" << true << true << true << true;
        QTest::newRow("Q11 tractor") << "Q11" << true << true << false << false;
        QTest::newRow("H21 truck") << "H21" << true << true << false << false;
    }
    // The returned selection and the engine must agree on the curtain.
    void trailerHandling()
    {
        QFETCH(QString, text);
        QFETCH(bool, axle);
        QFETCH(bool, pin);
        QFETCH(bool, startAxis);
        QFETCH(bool, curtain);
        setSwitches(false, false, axle, pin);
        MeasuringItems items;
        VehicleForm form;
        // Set beforehand so that rows expecting false prove the change hides it again.
        form.cb_StartAxis.visible = true; // left over from an earlier trailer
        Dimensor engine;
        // Enabled beforehand so that rows expecting no curtain prove the type change switches it
        // off.
        engine.setLightCurtainEnabled(true);
        const auto sel = items.VehicleTypeChange(text, form, &engine);
        QCOMPARE(form.cb_StartAxis.visible, startAxis);
        QCOMPARE(sel.lightCurtain, curtain);
        QCOMPARE(engine.lightCurtainEnabled(), curtain);
    }

    // Each setter writes its key and updates the form at once, and a new MeasuringItems reads the
    // stored values back.
    void switches()
    {
        setSwitches(false, false);
        MeasuringItems items;
        VehicleForm form;
        form.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
        items.VehicleTypeChange(form.cb_VehicleType.text, form, nullptr);
        QVERIFY(!groupShown(form, false));

        // Turns the boards group on for the H21 already on the form and stores the switch in the
        // same call.
        items.setMeasureFender(true, form);
        QVERIFY(StationSettings::boolValue(keys::MeasureFender));
        QVERIFY(items.measureFender());
        QVERIFY(groupShown(form, false));
        items.setMeasureFender(false, form);
        QVERIFY(!groupShown(form, false));
        QVERIFY(!StationSettings::boolValue(keys::MeasureFender));

        // The cargo switch only shows the box group of box vans by itself.
        items.setMeasureCargobox(true, form);
        QVERIFY(StationSettings::boolValue(keys::MeasureCargobox));
        QVERIFY(!groupShown(form, true));
        // setMeasureCargobox takes the type from the form's combo text, so after the text changes
        // to a box van the same call shows the group.
        form.cb_VehicleType.text = QStringLiteral("H22 中型厢式货车");
        items.setMeasureCargobox(true, form);
        QVERIFY(groupShown(form, true));

        items.setMeasureAxisDistance(true, form);
        QVERIFY(StationSettings::boolValue(keys::CheckAxisDisatnce));
        QVERIFY(form.le_AxisDis1.visible && form.le_AxisDis4_m.visible);
        items.setMeasureAxisDistance(false, form);
        QVERIFY(!form.le_AxisDis1.visible && !form.le_AxisDis3_m.visible);

        Dimensor engine;
        // The pin switch turns the engine's light curtain on and off directly, besides storing the
        // key.
        items.setMeasurePinPos(true, &engine);
        QVERIFY(engine.lightCurtainEnabled());
        QVERIFY(StationSettings::boolValue(keys::AxisMeasurePinPos));
        items.setMeasurePinPos(false, &engine);
        QVERIFY(!engine.lightCurtainEnabled());

        // Text is parsed to an int before it is stored, e.g. "75" becomes 75.
        items.setOffsetWheelPin(QStringLiteral("75"));
        QCOMPARE(items.offsetWheelPin(), 75);
        QCOMPARE(StationSettings::intValue(keys::OffsetWheelPin), 75);
        // These static setters take text and store ints, without a form or instance.
        MeasuringItems::setAxisDistanceComPort(QStringLiteral("4"));
        MeasuringItems::setAxisDistanceBaud(QStringLiteral("19200"));
        MeasuringItems::setWeightComPort(QStringLiteral("6"));
        MeasuringItems::setWeigthBaud(QStringLiteral("9600"));
        QCOMPARE(StationSettings::intValue(keys::AxisDistancePort), 4);
        QCOMPARE(StationSettings::intValue(keys::AxisDistanceBaud), 19200);
        QCOMPARE(StationSettings::intValue(keys::WeightComPort), 6);
        QCOMPARE(StationSettings::intValue(keys::WeightBaud), 9600);

        // Weighing: the fields follow the switch, the automatic box is enabled only with it.
        items.setMeasureWeight(false, form, nullptr);
        QVERIFY(!form.le_TotalWeight.visible && !form.le_TotalWeight_m.visible);
        QVERIFY(!form.cb_MeasureWeightAuto.enabled);
        items.setMeasureWeight(true, form, nullptr);
        QVERIFY(form.le_TotalWeight.visible && form.edit_Weight.visible);
        QVERIFY(form.cb_MeasureWeightAuto.enabled);
        items.setMeasureWeightAuto(true, form, nullptr);
        QVERIFY(StationSettings::boolValue(keys::CheckWeight));
        // Stores the path and copies it into the form's file field.
        MeasuringItems::SetWeigthDataFile(QStringLiteral("../w/x.txt"), form);
        QCOMPARE(StationSettings::stringValue(keys::MeasureWeightFile), QStringLiteral("../w/x.txt"));
        QCOMPARE(form.edit_WeightFile.text, QStringLiteral("../w/x.txt"));

        // A fresh mirror reads what the setters stored.
        MeasuringItems again;
        // Built after the setters, so its getters reflect the stored switches, not defaults.
        QVERIFY(again.measureWeight() && again.measureWeightAuto() && again.measureCargobox());
        QVERIFY(!again.measureFender() && !again.measureAxisDistance());
    }

    // The completion's values on the form: which length, and the boards by category.
    void measuredValues_data()
    {
        // MeasureType and method pick which of the three lengths is shown, and the category
        // decides the boards.
        QTest::addColumn<int>("measureType");
        QTest::addColumn<int>("method");
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("length");
        // Method 1 is absolute, so the scanned 9000 is shown.
        QTest::newRow("absolute") << 0 << 1 << 0 << 9000;
        // MeasureType 1 shows the light-curtain length 9100 whatever the method.
        QTest::newRow("light curtain") << 1 << 2 << 0 << 9100;
        // Method 2 is relative and shows 9050, except for categories 3 and 10, which keep the
        // scanned 9000.
        QTest::newRow("relative") << 0 << 2 << 8 << 9050;
        QTest::newRow("relative, trailer") << 0 << 2 << 3 << 9000;
        QTest::newRow("relative, low bed") << 0 << 2 << 10 << 9000;
    }
    void measuredValues()
    {
        QFETCH(int, measureType);
        QFETCH(int, method);
        QFETCH(int, category);
        QFETCH(int, length);
        // MeasureType is written straight into the sandbox's ini file, not through
        // StationSettings.
        platform::ProfileIni::writeString("Calibration", "MeasureType", QString::number(measureType), m_box->ini());
        StationSettings::setValue(keys::MeasureMethod, method);
        // Arguments are the scanned length, the category, the curtain length and the relative
        // length.
        QCOMPARE(measuredvalues::shownLength(9000, category, 9100, 9050), length);

        VehicleForm f;
        f.category = category;
        f.le_LeftFender.text = QStringLiteral("600");
        // The length comes from the argument, not from the first scan value, so a shownLength
        // result reaches the form.
        measuredvalues::show(f, ScanValues{9000, 2500, 3000, 590, 610, 2300, 6000}, length);
        QCOMPARE(f.le_length_m.text, QString::number(length));
        QCOMPARE(f.le_height_m.text, QStringLiteral("3000"));
        // Only categories 0 and 8 keep boards and box values; for others those fields, the
        // declared left board included, are cleared.
        const bool boards = category == 0 || category == 8;
        QCOMPARE(f.le_RightFender_m.text, boards ? QStringLiteral("610") : QString());
        QCOMPARE(f.le_CargoboxLength_m.text, boards ? QStringLiteral("6000") : QString());
        QCOMPARE(f.le_LeftFender.text, boards ? QStringLiteral("600") : QString());
    }

    // A record number is the station code, the eight date digits and a four-digit serial; the
    // stored serial always holds the next one to issue.
    void recordNumber()
    {
        StationSettings::setValue(keys::CurrentDate, QDate(2015, 6, 8));
        StationSettings::setValue(keys::SerialNumber, 7);
        const QDate day(2015, 6, 8);
        // The stored serial 7 is issued as 0007 and the store moves on to 8.
        QCOMPARE(RecordCounter::nextRecordNumber(QStringLiteral("01"), day), QStringLiteral("01201506080007"));
        QCOMPARE(RecordCounter::nextRecordNumber(QStringLiteral("01"), day), QStringLiteral("01201506080008"));
        // After two numbers the stored next serial is 9.
        QCOMPARE(StationSettings::intValue(keys::SerialNumber), 9);
        // Past midnight without a restart: the new day starts at 1 …
        QCOMPARE(RecordCounter::nextRecordNumber(QStringLiteral("01"), day.addDays(1)),
                 QStringLiteral("01201506090001"));
        // … and a restart that day keeps counting instead of issuing 0001 again.
        QCOMPARE(RecordCounter::setUpForDay(day.addDays(1)), 2);
        // setUpForDay returned the next free serial, so this call issues 0002.
        QCOMPARE(RecordCounter::nextRecordNumber(QStringLiteral("01"), day.addDays(1)),
                 QStringLiteral("01201506090002"));
        // Clock set back: the counter goes on, the stored day stays.
        QTest::ignoreMessage(QtWarningMsg, "注册表时间错误");
        // An earlier day than the stored one logs a warning, keeps counting to 0003 and uses the
        // passed day in the number.
        QCOMPARE(RecordCounter::nextRecordNumber(QStringLiteral("01"), day), QStringLiteral("01201506080003"));
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), day.addDays(1));
    }
};

// Same headless runner as the settings tests.
QTEST_GUILESS_MAIN(TestVehicleTypes)
#include "tst_vehicletypes.moc"
