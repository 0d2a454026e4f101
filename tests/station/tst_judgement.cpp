// Judgement of a measured form: the tolerances of both check types, curb mass, side
// boards and cargo box in per cent, the cargo order, and measured values that cannot be
// a pass (a real engine run whose right side has too few frames for the boards).
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "station/judgement/Judgement.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

// Only length varies: width 2500 and height 3000 are declared and measured alike, so both always
// pass and the overall dimensions verdict follows the length.
VehicleForm dimensionsForm(const QString &declared, const QString &measured, int checkType)
{
    VehicleForm f;
    f.cb_CheckType.index = checkType;
    f.le_length.text = declared;
    f.le_length_m.text = measured;
    for (FormField *d : {&f.le_width, &f.le_width_m})
        d->text = QStringLiteral("2500");
    for (FormField *d : {&f.le_height, &f.le_height_m})
        d->text = QStringLiteral("3000");
    return f;
}

// The switch order, curb mass then side boards then cargo box, is the one the single-item tests
// below use.
constexpr JudgementSwitches kAllOn{true, true, true};

} // namespace

class TestJudgement : public QObject
{
    Q_OBJECT
private slots:
    // Percent is (measured - declared) / declared times 100: 10000 to 10150 gives 1.5 % and 150
    // mm, a pass in use (type 0) and a failure new (type 1); 2045 of 2000 is 2.25 % but only 45
    // mm, which passes new.
    void length_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<int>("checkType");
        QTest::addColumn<bool>("pass");
        QTest::addColumn<double>("percent");
        QTest::newRow("10090 new: 0.9 %") << "10000" << "10090" << 1 << true << 0.9;
        QTest::newRow("10090 in use") << "10000" << "10090" << 0 << true << 0.9;
        QTest::newRow("10150 new: 1.5 %, 150 mm") << "10000" << "10150" << 1 << false << 1.5;
        QTest::newRow("10150 in use: 1.5 %") << "10000" << "10150" << 0 << true << 1.5;
        QTest::newRow("2060 new: 3 %, 60 mm") << "2000" << "2060" << 1 << false << 3.0;
        QTest::newRow("2045 new: 45 mm") << "2000" << "2045" << 1 << true << 2.25;
        QTest::newRow("short by 150 in use") << "6000" << "5850" << 0 << false << -2.5;
        QTest::newRow("short by 60 new, 1 %") << "6000" << "5940" << 1 << true << -1.0;
        // Nothing declared: only the absolute tolerance can pass, and only a measured
        // value within it, which is no vehicle.
        QTest::newRow("empty declared") << "" << "10000" << 0 << false << qQNaN();
        QTest::newRow("empty declared, tiny") << "" << "90" << 0 << true << qQNaN();
        // Measured values that are not a positive number are never a pass.
        QTest::newRow("empty measured") << "50" << "" << 0 << false << -100.0;
        QTest::newRow("zero measured") << "50" << "0" << 0 << false << -100.0;
        QTest::newRow("negative measured") << "10" << "-5" << 0 << false << -150.0;
        QTest::newRow("text measured") << "10" << "abc" << 0 << false << -100.0;
    }
    void length()
    {
        QFETCH(QString, declared);
        QFETCH(QString, measured);
        QFETCH(int, checkType);
        QFETCH(bool, pass);
        QFETCH(double, percent);
        const VehicleForm f = dimensionsForm(declared, measured, checkType);
        // Empty switches leave every optional item unjudged.
        const ResultVerdicts v = judgement::judge(f, {});
        QVERIFY(v.judged);
        QCOMPARE(v.lengthPass, pass);
        QVERIFY(v.widthPass && v.heightPass);
        QCOMPARE(v.dimensionsPass, pass);
        QCOMPARE(judgement::dimensionsPass(f), pass);
        if (std::isnan(percent))
            QVERIFY(std::isnan(v.lengthPercent));
        else
            QVERIFY2(std::fabs(v.lengthPercent - percent) < 1e-9, qPrintable(QString::number(v.lengthPercent)));
        QCOMPARE(v.widthPercent, 0.0);
        // The length is named invalid exactly when its measured value is not above 0.
        QCOMPARE(v.invalidItems.contains(QStringLiteral("车长")), !(judgement::fieldValue(f.le_length_m) > 0));
        // Optional items stay "not measured" with their switches off.
        QCOMPARE(v.curbMass, 0);
        QCOMPARE(v.sideBoards, 0);
        QCOMPARE(v.cargoBox, 0);
        QCOMPARE(judgement::resultText(v.dimensionsPass),
                 pass ? QStringLiteral("测量结果:合格") : QStringLiteral("测量结果:不合格"));
    }

    // Verdicts are 0 for not judged, 1 for pass and 2 for failure.
    void curbMass_data()
    {
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QString>("measured");
        QTest::addColumn<bool>("on");
        QTest::addColumn<int>("verdict");
        QTest::newRow("4 %, 400 kg") << "10000" << "10400" << true << 1;
        QTest::newRow("6 %, 600 kg") << "10000" << "10600" << true << 2;
        // 600 kg of 20000 is only 3 %, so it passes where 600 kg of 10000 fails.
        QTest::newRow("3 % of 20000") << "20000" << "20600" << true << 1;
        // 501 kg lighter is just over 5 % of 10000, a failure.
        QTest::newRow("lighter by 501") << "10000" << "9499" << true << 2;
        QTest::newRow("off") << "10000" << "20000" << false << 0;
        QTest::newRow("not weighed") << "10000" << "" << true << 2;
        // Neither declared nor read: no item to judge, and no invalid value to name.
        QTest::newRow("nothing at all") << "" << "" << true << 0;
        QTest::newRow("blank texts") << " " << " " << true << 0;
        QTest::newRow("nothing declared, 400 kg read") << "" << "400" << true << 1;
        QTest::newRow("nothing declared, 600 kg read") << "" << "600" << true << 2;
    }
    void curbMass()
    {
        QFETCH(QString, declared);
        QFETCH(QString, measured);
        QFETCH(bool, on);
        QFETCH(int, verdict);
        VehicleForm f = dimensionsForm(QStringLiteral("6000"), QStringLiteral("6000"), 0);
        f.le_TotalWeight.text = declared;
        f.le_TotalWeight_m.text = measured;
        // Both check types must give the same verdict.
        for (int check : {0, 1}) { // the same limits for both check types
            f.cb_CheckType.index = check;
            const ResultVerdicts v = judgement::judge(f, {on, false, false});
            QCOMPARE(v.curbMass, verdict);
            // The mass is named invalid only when the switch is on, nothing was weighed and
            // something was declared.
            QCOMPARE(v.invalidItems.contains(QStringLiteral("整备质量")),
                     on && measured.trimmed().isEmpty() && !declared.trimmed().isEmpty());
        }
    }

    // Boards in per cent: 1 % (new) or 2 % (in use), or 50 mm for both.
    void sideBoards_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("checkType");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("leftM");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("rightM");
        QTest::addColumn<int>("verdict");
        // 640 and 560 each differ by 40 mm from 600, inside 50 mm.
        QTest::newRow("both within 50 mm") << "H21" << 1 << "600" << "640" << "600" << "560" << 1;
        // 3000 declared, 3055 measured: 1.8 %, 55 mm. A fraction (0.018) against 1 would pass.
        QTest::newRow("1.8 % new fails") << "H21" << 1 << "3000" << "3055" << "3000" << "3000" << 2;
        QTest::newRow("1.8 % in use passes") << "H21" << 0 << "3000" << "3055" << "3000" << "3000" << 1;
        QTest::newRow("right 2.5 % in use fails") << "H21" << 0 << "3000" << "3000" << "3000" << "2925" << 2;
        // 60 mm of 600 is 10 % and over 50 mm, a failure.
        QTest::newRow("60 mm of 600") << "H17" << 0 << "600" << "600" << "600" << "660" << 2;
        // 0 − floor after too few frames: never a pass, though within 50 mm of nothing.
        QTest::newRow("negative board") << "H21" << 0 << "" << "-40" << "600" << "600" << 2;
        QTest::newRow("zero board") << "H21" << 0 << "30" << "0" << "600" << "600" << 2;
        // A side with nothing entered is left out; with neither side, no verdict.
        QTest::newRow("nothing entered") << "H21" << 0 << "" << "" << "" << "" << 0;
        QTest::newRow("left only, passes") << "H21" << 0 << "600" << "598" << "" << "" << 1;
        // 100 mm over on the only side entered decides the whole verdict.
        QTest::newRow("right only, fails") << "H21" << 0 << "" << "" << "600" << "700" << 2;
        // Types without boards are not judged for them.
        QTest::newRow("bus") << "K11" << 0 << "" << "" << "" << "" << 0;
        QTest::newRow("box van") << "H12" << 0 << "" << "" << "" << "" << 0;
    }
    void sideBoards()
    {
        QFETCH(QString, type);
        QFETCH(int, checkType);
        QFETCH(QString, left);
        QFETCH(QString, leftM);
        QFETCH(QString, right);
        QFETCH(QString, rightM);
        QFETCH(int, verdict);
        VehicleForm f = dimensionsForm(QStringLiteral("6000"), QStringLiteral("6000"), checkType);
        f.cb_VehicleType.text = type;
        f.le_LeftFender.text = left;
        f.le_LeftFender_m.text = leftM;
        f.le_RightFender.text = right;
        f.le_RightFender_m.text = rightM;
        QCOMPARE(judgement::judge(f, {false, true, false}).sideBoards, verdict);
        // With the switch off the boards are never judged, whatever is entered.
        QCOMPARE(judgement::judge(f, {false, false, false}).sideBoards, 0);
    }

    // Length first, then width, then height; the first failure ends the judging, and the
    // items after it keep their initial pass.
    void cargoBox_data()
    {
        // Verdicts use the same 0, 1 and 2 as the other items.
        QTest::addColumn<int>("checkType");
        QTest::addColumn<QStringList>("declared"); // length, width, height
        QTest::addColumn<QStringList>("measured");
        QTest::addColumn<QList<int>>("verdicts");  // length, width, height, overall
        QTest::newRow("all pass") << 0 << QStringList{"5000", "2300", "800"} << QStringList{"5080", "2300", "800"}
                                  << QList<int>{1, 1, 1, 1};
        // 5200 of 5000 is 4 % and 200 mm; the width and height would fail too but keep 1 because
        // judging stopped.
        QTest::newRow("length fails, rest unjudged")
            << 0 << QStringList{"5000", "2300", "800"} << QStringList{"5200", "2000", "100"} << QList<int>{2, 1, 1, 2};
        QTest::newRow("width fails") << 0 << QStringList{"5000", "2300", "800"}
                                     << QStringList{"5000", "2150", "100"} << QList<int>{1, 2, 1, 2};
        QTest::newRow("height fails") << 0 << QStringList{"5000", "2300", "800"}
                                      << QStringList{"5000", "2300", "650"} << QList<int>{1, 1, 2, 2};
        // 5000 → 5080: 1.6 % and 80 mm, a pass in use and a failure for a new vehicle.
        QTest::newRow("new vehicle strict") << 1 << QStringList{"5000", "2300", "800"}
                                            << QStringList{"5080", "2300", "800"} << QList<int>{2, 1, 1, 2};
        // 10000 → 10150: 1.5 %, 150 mm; a fraction (0.015) against 2 would pass even new.
        QTest::newRow("1.5 % in use") << 0 << QStringList{"10000", "2300", ""}
                                      << QStringList{"10150", "2300", ""} << QList<int>{1, 1, 0, 1};
        QTest::newRow("1.5 % new") << 1 << QStringList{"10000", "2300", ""}
                                   << QStringList{"10150", "2300", ""} << QList<int>{2, 1, 0, 2};
        // The box height is not measured by the lane: with nothing entered it is not judged.
        QTest::newRow("height not entered") << 0 << QStringList{"5000", "2300", ""}
                                            << QStringList{"5000", "2300", ""} << QList<int>{1, 1, 0, 1};
        // A declared height (an order's default "0" or the service's value) is no item the
        // lane measures.
        QTest::newRow("height declared only") << 0 << QStringList{"5000", "2300", "800"}
                                              << QStringList{"5000", "2300", ""} << QList<int>{1, 1, 0, 1};
        QTest::newRow("height declared 0") << 0 << QStringList{"5000", "2300", "0"}
                                           << QStringList{"5000", "2300", ""} << QList<int>{1, 1, 0, 1};
        QTest::newRow("nothing entered") << 0 << QStringList{"", "", "0"} << QStringList{"", "", ""}
                                         << QList<int>{0, 0, 0, 0};
        // A measured length of 0 fails, although a box is declared.
        QTest::newRow("length measured 0") << 0 << QStringList{"5000", "2300", "800"}
                                           << QStringList{"0", "2300", "800"} << QList<int>{2, 1, 1, 2};
    }
    void cargoBox()
    {
        QFETCH(int, checkType);
        QFETCH(QStringList, declared);
        QFETCH(QStringList, measured);
        QFETCH(QList<int>, verdicts);
        VehicleForm f = dimensionsForm(QStringLiteral("6000"), QStringLiteral("6000"), checkType);
        // The type text carries a description after its code; K11 below must give no cargo-box
        // verdict.
        f.cb_VehicleType.text = QStringLiteral("H22 中型厢式货车");
        FormField *dec[3] = {&f.le_CargoboxLength, &f.le_CargoboxWidth, &f.le_CargoboxHeight};
        FormField *mea[3] = {&f.le_CargoboxLength_m, &f.le_CargoboxWidth_m, &f.le_CargoboxHeight_m};
        for (int i = 0; i < 3; ++i) {
            dec[i]->text = declared[i];
            mea[i]->text = measured[i];
        }
        const ResultVerdicts v = judgement::judge(f, {false, false, true});
        QCOMPARE((QList<int>{v.cargoLength, v.cargoWidth, v.cargoHeight, v.cargoBox}), verdicts);
        // An empty measured height is never named as an invalid value.
        if (measured[2].isEmpty())
            QVERIFY(!v.invalidItems.contains(QStringLiteral("货箱高度")));
        const ResultVerdicts off = judgement::judge(f, {false, false, false});
        QCOMPARE((QList<int>{off.cargoLength, off.cargoWidth, off.cargoHeight, off.cargoBox}),
                 (QList<int>{0, 0, 0, 0}));
        f.cb_VehicleType.text = QStringLiteral("K11");
        QCOMPARE(judgement::judge(f, {false, false, true}).cargoBox, 0);
    }

    // verdictText is called with both bool and int arguments: true and 1 read as pass, false and 2
    // as failure, 0 as a slash.
    void texts()
    {
        QCOMPARE(judgement::verdictText(true), QStringLiteral("合格"));
        QCOMPARE(judgement::verdictText(false), QStringLiteral("不合格"));
        QCOMPARE(judgement::verdictText(0), QStringLiteral("/"));
        QCOMPARE(judgement::verdictText(1), QStringLiteral("合格"));
        QCOMPARE(judgement::verdictText(2), QStringLiteral("不合格"));
        ResultVerdicts v;
        QVERIFY(judgement::invalidItemsText(v).isEmpty());
        v.invalidItems = QStringList{QStringLiteral("左栏板高度"), QStringLiteral("右栏板高度")};
        // Items follow the fixed prefix, joined with the Chinese enumeration comma.
        QCOMPARE(judgement::invalidItemsText(v), QStringLiteral("测量值无效：左栏板高度、右栏板高度"));
    }

    // A cargo truck recorded as it drives through, its right record cut to 199 frames:
    // the boards cannot be found, the engine reports 0 − floor, and the judgement names both
    // boards instead of passing them.
    void engineTooFewRightFrames()
    {
        // Hides the engine's debug and warning logging for the run below.
        QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false\nengine.*.warning=false"));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Engine settings are read from a file in the temporary directory and reset to the default
        // at the end.
        StationSettings::setIniPath(dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
        const QString base = dir.filePath(QStringLiteral("R20260101_100000$"));
        const lanemodel::LaneGeometry lane;
        const lanemodel::Vehicle truck = lanemodel::catalogueVehicle(QStringLiteral("cargotruck"));
        lanemodel::PassageOptions options;
        options.speed = 1000;
        // Writes the passage's side records under base; the right record is base followed by
        // 0.rec.
        QVERIFY(lanemodel::writeSideRecords(base, lane, truck, options));

        QFile right(base + QStringLiteral("0.rec"));
        QVERIFY(right.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = right.readAll().split('\n');
        right.close();
        // The record must have more than two header lines plus 219 frames, so cutting to 199
        // really removes frames.
        QVERIFY2(lines.size() > 2 + 199 + 20, "the passage has enough frames to cut");
        // Keeps the two header lines and the first 199 frames.
        lines = lines.mid(0, 2 + 199);
        QVERIFY(right.open(QIODevice::WriteOnly | QIODevice::Truncate));
        right.write(lines.join('\n') + '\n');
        right.close();

        // Configuration for scanner set 0, with snapshot output turned off.
        AnalysisConfig config = AnalysisConfig::fromSettings(0);
        config.snapshots = false;
        const PassageResult r = PassageAnalysis::analyse(base.toLocal8Bit().toStdString(), config);
        // The analysis still completes; only the boards come out at 0 or below.
        QVERIFY(r.complete());
        const QList<int> values{r.length, r.width, r.height, r.leftBoard, r.rightBoard};
        QVERIFY2(values[3] <= 0 && values[4] <= 0,
                 qPrintable(QStringLiteral("boards %1 %2").arg(values[3]).arg(values[4])));

        VehicleForm f;
        f.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
        f.le_length.text = QString::number(truck.truth.length);
        f.le_width.text = QString::number(truck.truth.width);
        f.le_height.text = QString::number(truck.truth.height);
        f.le_length_m.text = QString::number(values[0]);
        f.le_width_m.text = QString::number(values[1]);
        f.le_height_m.text = QString::number(values[2]);
        // Declared boards come from the truck's truth, measured boards from the engine.
        f.le_LeftFender.text = QString::number(truck.truth.leftBoard);
        f.le_RightFender.text = QString::number(truck.truth.rightBoard);
        f.le_LeftFender_m.text = QString::number(values[3]);
        f.le_RightFender_m.text = QString::number(values[4]);
        const ResultVerdicts v = judgement::judge(f, kAllOn);
        // Boards at or below 0 fail and both are named invalid, rather than passing as within 50
        // mm of nothing.
        QCOMPARE(v.sideBoards, 2);
        QVERIFY(v.invalidItems.contains(QStringLiteral("左栏板高度")));
        QVERIFY(v.invalidItems.contains(QStringLiteral("右栏板高度")));
        QVERIFY(judgement::invalidItemsText(v).startsWith(QStringLiteral("测量值无效：")));
        StationSettings::setIniPath(QString());
    }
};

QTEST_GUILESS_MAIN(TestJudgement)
#include "tst_judgement.moc"
