// Whole passages of generated vehicles through the end-of-vehicle pipeline: the category's
// analyses run where the pipeline orders them and the passage's result carries them.
#include "AnalysisFixture.h"
#include "tools/lanemodel/LightCurtain.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// Each size check below allows this many millimetres either side of the expected value; the
// kingpin checks use a tighter 50.
constexpr int kTolerance = 100; // mm, the in-use tolerance for these sizes

// The sizes the tests compare, copied from the result only once it is complete; every member
// starts at zero, so a measure that fails early leaves zeros.
struct Completion
{
    // leftFender and rightFender take the result's leftBoard and rightBoard, which cargoTruck
    // checks against board height minus floor height.
    int length = 0, width = 0, height = 0, leftFender = 0, rightFender = 0, boxWidth = 0, boxLength = 0;
};

} // namespace

class TestAnalysisPassages : public QObject
{
    Q_OBJECT

private:
    // Held by pointer so that init builds a fresh sandbox, with its own temporary folder and
    // settings path, for each test function, and cleanup destroys it and clears that path.
    std::unique_ptr<analysistest::SettingsSandbox> m_settings;
    lanemodel::LaneGeometry m_lane;
    // The same curtain geometry writes the curtain record and gives the expected kingpin position,
    // so both sides of each kingpin check share one layout.
    lanemodel::LightCurtainGeometry m_curtain;

    // Records the vehicle at 1000 mm/s and runs the offline pipeline on it.
    bool measure(const QString &name, int category, bool curtain, bool writeCurtain, PassageResult &d,
                 Completion *c, QStringList *texts)
    {
        const lanemodel::Vehicle v = lanemodel::catalogueVehicle(name);
        lanemodel::PassageOptions options;
        options.speed = 1000;
        // Side and curtain records are written under this base in the sandbox folder, and the
        // analysis reads them back from the same base.
        const QString base = m_settings->path(name + QStringLiteral("$"));
        // If the records cannot be written, measure returns false and the caller's QVERIFY fails
        // before any analysis runs.
        if (!lanemodel::writeSideRecords(base, m_lane, v, options))
            return false;
        // With writeCurtain false, no curtain record is written even when curtain is true;
        // missingLightCurtainRecord relies on this.
        if (writeCurtain && !lanemodel::writeLightCurtainRecord(base, m_curtain, m_lane, v, options))
            return false;
        // The config is read from the sandbox settings for this category and curtain flag.
        AnalysisConfig config = AnalysisConfig::fromSettings(category, curtain);
        config.snapshots = false;
        PassageAnalysis::Hooks hooks;
        // Progress texts are kept in arrival order, so the tests can check both that a step ran
        // and where it ran.
        hooks.progress = [texts](const QString &t) { texts->append(t); };
        d = PassageAnalysis::analyse(base.toLocal8Bit().toStdString(), config, hooks);
        // An incomplete result returns false and leaves c untouched.
        if (!d.complete())
            return false;
        *c = Completion{d.length, d.width, d.height, d.leftBoard, d.rightBoard, d.cargoBoxWidth, d.cargoBoxLength};
        return true;
    }

private Q_SLOTS:
    void init() { m_settings = std::make_unique<analysistest::SettingsSandbox>(); }
    void cleanup() { m_settings.reset(); }

    // Open cargo truck: boards 800 above a 1200 floor, inner box 2400 x 6500.
    void cargoTruck()
    {
        PassageResult d;
        Completion c;
        QStringList texts;
        // Category 0 with no curtain and no curtain record.
        QVERIFY(measure(QStringLiteral("cargotruck"), 0, false, false, d, &c, &texts));
        QVERIFY(texts.contains(QStringLiteral("分析挡板数据")));
        // If the floor text were missing, indexOf would return -1 and this check would fail, so it
        // also requires the floor step to have run.
        QVERIFY(texts.indexOf(QStringLiteral("分析挡板数据")) < texts.indexOf(QStringLiteral("分析货仓底板数据")));
        // Each board height is reported relative to the floor, not to the ground.
        QCOMPARE(c.leftFender, d.leftBoardHeight - d.floorHeight);
        QCOMPARE(c.rightFender, d.rightBoardHeight - d.floorHeight);
        QVERIFY2(std::abs(c.leftFender - 800) <= kTolerance, qPrintable(QString::number(c.leftFender)));
        QVERIFY2(std::abs(c.rightFender - 800) <= kTolerance, qPrintable(QString::number(c.rightFender)));
        QVERIFY2(std::abs(c.boxWidth - 2400) <= kTolerance, qPrintable(QString::number(c.boxWidth)));
        QVERIFY2(std::abs(c.boxLength - 6500) <= kTolerance, qPrintable(QString::number(c.boxLength)));
        // The overall length must match exactly, with no tolerance.
        QCOMPARE(c.length, 9000);
    }

    // Box semi-trailer behind a tractor, with the light curtain: the trailer's own size
    // replaces the overall one, and the kingpin is found.
    void boxSemiTrailerWithKingpin()
    {
        PassageResult d;
        Completion c;
        QStringList texts;
        // Category 3 with the curtain on and its record written.
        QVERIFY(measure(QStringLiteral("boxsemi"), 3, true, true, d, &c, &texts));
        QVERIFY(texts.contains(QStringLiteral("计算箱式挂车完成")));
        QVERIFY(!texts.contains(QStringLiteral("无法计算销轴位置！")));
        // The reported length and width are the cargo box's own, not the tractor-and-trailer
        // outline.
        QCOMPARE(c.length, d.cargoBoxLength);
        QCOMPARE(c.width, d.cargoBoxWidth);
        // The reported height is the higher of the two board values.
        QCOMPARE(c.height, std::max(c.leftFender, c.rightFender));
        QCOMPARE(c.boxLength, c.length);
        QVERIFY2(std::abs(c.length - 13000) <= kTolerance, qPrintable(QString::number(c.length)));
        QVERIFY2(std::abs(c.width - 2550) <= kTolerance, qPrintable(QString::number(c.width)));
        QVERIFY2(std::abs(c.height - 4000) <= kTolerance, qPrintable(QString::number(c.height)));
        const int kingpin = lanemodel::kingpinCrossingPosition(m_curtain, lanemodel::catalogueVehicle("boxsemi"));
        // The found kingpin must lie within 50 of the position the curtain model gives for this
        // vehicle.
        QVERIFY2(std::abs(d.kingpinPosition - kingpin) <= 50, qPrintable(QString::number(d.kingpinPosition)));
    }

    // The flatbed categories report the deck figures in the trailer form of the shown values.
    void flatbedCategories_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("deckWidth");
        // Each row pairs a catalogue vehicle with its category number, its completion text and its
        // expected deck width.
        QTest::newRow("flatbed") << QStringLiteral("flatbed") << 4 << QStringLiteral("计算平板挂车完成") << 2500;
        QTest::newRow("container") << QStringLiteral("container") << 15 << QStringLiteral("计算集装箱半挂车完成") << 2500;
        QTest::newRow("dump flatbed") << QStringLiteral("dumpflatbed") << 10 << QStringLiteral("计算自卸平板挂车完成")
                                      << 2500;
    }

    void flatbedCategories()
    {
        QFETCH(QString, vehicle);
        QFETCH(int, category);
        QFETCH(QString, text);
        QFETCH(int, deckWidth);
        PassageResult d;
        Completion c;
        QStringList texts;
        QVERIFY(measure(vehicle, category, false, false, d, &c, &texts));
        QVERIFY(texts.contains(text));
        // The completion text must be the last progress line, so no step reports after the flatbed
        // analysis.
        QCOMPARE(texts.last(), text);
        QCOMPARE(c.length, d.cargoBoxLength);
        QCOMPARE(c.boxWidth, d.cargoBoxWidth);
        // The height is taken from the higher board height, as for the box trailer.
        QCOMPARE(c.height, std::max(d.leftBoardHeight, d.rightBoardHeight));
        QVERIFY(c.length > 0);
        QVERIFY2(std::abs(c.width - deckWidth) <= kTolerance, qPrintable(QString::number(c.width)));
    }

    // Trailers coupled close behind the cab: the deck run lies on the trailer, whose own
    // length, width and height come out.
    void closeCoupledTrailers_data()
    {
        QTest::addColumn<QString>("vehicle");
        QTest::addColumn<int>("category");
        QTest::newRow("flatbed") << QStringLiteral("flatbedclose") << 4;
        QTest::newRow("container") << QStringLiteral("containerclose") << 15;
    }

    void closeCoupledTrailers()
    {
        QFETCH(QString, vehicle);
        QFETCH(int, category);
        // The expected deck sizes come from the catalogue entry that also generates the records.
        const lanemodel::Truth truth = lanemodel::catalogueVehicle(vehicle).truth;
        PassageResult d;
        Completion c;
        QStringList texts;
        QVERIFY(measure(vehicle, category, true, true, d, &c, &texts));
        QVERIFY2(std::abs(c.length - truth.deckLength) <= kTolerance, qPrintable(QString::number(c.length)));
        QVERIFY2(std::abs(c.width - truth.deckWidth) <= kTolerance, qPrintable(QString::number(c.width)));
        QVERIFY2(std::abs(c.height - truth.deckHeight) <= kTolerance, qPrintable(QString::number(c.height)));
        const int kingpin = lanemodel::kingpinCrossingPosition(m_curtain, lanemodel::catalogueVehicle(vehicle));
        QVERIFY2(std::abs(d.kingpinPosition - kingpin) <= 50, qPrintable(QString::number(d.kingpinPosition)));
    }

    // Light curtain on without a "Pin.rec": only the text; the dimensions still come.
    void missingLightCurtainRecord()
    {
        PassageResult d;
        Completion c;
        QStringList texts;
        // The curtain is on but no curtain record exists for the pipeline to read.
        QVERIFY(measure(QStringLiteral("boxsemi"), 3, true, false, d, &c, &texts));
        QVERIFY(texts.contains(QStringLiteral("无法计算销轴位置！")));
        // The kingpin stays at 0 while the passage still completes with its dimensions.
        QCOMPARE(d.kingpinPosition, 0);
        QVERIFY(c.length > 0);
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestAnalysisPassages)
#include "tst_analysispassages.moc"
