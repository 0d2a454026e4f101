// Box-trailer, dump-flatbed and flatbed analyses on hand-made frame lists.
#include "AnalysisFixture.h"

#include <QTest>

using analysistest::frame;

namespace {

// Forward passage: frame i at 30000 - 100 i.
int pos(int i)
{
    return 30000 - 100 * i;
}

// A tractor ahead of a higher box: mean height 1500 up to frame `jump` - 1, 3000 from it.
FrameList boxTrailerList(bool left, int n, int jump, int widthA, int widthB)
{
    FrameList list;
    for (int i = 0; i < n; ++i) {
        const bool trailer = i >= jump;
        // A wide frame ahead of the trailer (a mirror) must not count.
        int x = trailer ? (i % 2 ? widthA : widthB) : (i == 10 ? 1600 : 1250);
        list.push_back(frame(left, pos(i), trailer ? 3000 : 1500, trailer ? 4000 - (left ? 0 : 10) : 3800,
                             left ? x : -x));
    }
    return list;
}

// Flatbed: maximum heights rise steeply (no level run) except over frames a ... b, which
// rise by `step` per frame; frames from a on are 1250 wide, the ones before 1000.
FrameList flatbedList(bool left, int n, int a, int b, int step)
{
    FrameList list;
    for (int i = 0; i < n; ++i) {
        const bool level = i >= a && i <= b;
        const int height = level ? 2000 + step * (i - a) : 1000 + 50 * i;
        const int x = i >= a ? 1250 : 1000;
        list.push_back(frame(left, pos(i), height, height, left ? x : -x));
    }
    return list;
}

// Dump flatbed of 210 frames: the rear frames (140 on) are 1500 high, so the level is 1200;
// frames 1 ... 139 carry `high` points above it, except frames d0 - 1 ... d0 + 1 with
// `atStart` and the frames ahead of them with none.
FrameList dumpList(bool left, int d0, int atStart)
{
    FrameList list;
    for (int i = 0; i < 210; ++i) {
        const bool rear = i >= 140;
        ScanFrame f = frame(left, pos(i), 0, rear ? 1500 : 1000, left ? 1250 : -1250);
        int high = 30;
        if (i >= d0 - 1 && i <= d0 + 1)
            high = atStart;
        else if (i < d0 - 1)
            high = 0;
        if (!rear) {
            for (int k = 0; k < high; ++k)
                f.points.push_back(ProfilePoint{0, 1400});
        }
        list.push_back(f);
    }
    return list;
}

} // namespace

class TestTrailer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<analysistest::SettingsSandbox> m_settings;

private Q_SLOTS:
    void init() { m_settings = std::make_unique<analysistest::SettingsSandbox>(); }
    void cleanup() { m_settings.reset(); }

    void boxTrailer_data()
    {
        QTest::addColumn<int>("measureStr");
        QTest::addColumn<int>("width");
        // Largest extremes 1280 + 1270; robust means 1279 - (-1269).
        QTest::newRow("largest") << 1 << 2550;
        QTest::newRow("robust means") << 0 << 2548;
    }

    void boxTrailer()
    {
        QFETCH(int, measureStr);
        QFETCH(int, width);
        m_settings->setIni(QStringLiteral("Calibration/MeasureStr"), measureStr);
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = boxTrailerList(true, 201, 60, 1270, 1280);
        d.rightFrames() = boxTrailerList(false, 201, 55, 1260, 1270);
        d.setDimensions(0, 0, 20000);
        QVERIFY(d.analyseBoxTrailer(20));
        QCOMPARE(d.leftBoardHeight(), 4000);
        QCOMPARE(d.rightBoardHeight(), 3990);
        QCOMPARE(d.cargoBoxWidth(), width);
        // Left start 24000, right 24500: the larger length wins.
        QCOMPARE(d.cargoBoxLength(), 24500 - 10000);
        QVERIFY(!d.leftFrames()[59].valid);
        QVERIFY(d.leftFrames()[60].valid);
        QVERIFY(!d.rightFrames()[54].valid);
        QVERIFY(d.rightFrames()[55].valid);
    }

    // A pair with equal positions is passed over when looking for the next frame.
    void boxTrailerEqualPositions()
    {
        PassageAnalysis d(AnalysisConfig::fromSettings());
        FrameList left = boxTrailerList(true, 201, 60, 1275, 1275);
        left[60].meanHeight = 1500;
        left[60].position = left[59].position;
        for (int i = 61; i < 201; ++i)
            left[size_t(i)].position = pos(i - 1);
        d.leftFrames() = left;
        d.rightFrames() = boxTrailerList(false, 201, 60, 1275, 1275);
        d.setDimensions(0, 0, 20000);
        QVERIFY(d.analyseBoxTrailer(20));
        // Start at frame 60, which shares frame 59's position 24100; the left list ends at 10100.
        QCOMPARE(d.leftFrames()[60].position, 24100);
        QVERIFY(d.leftFrames()[60].valid);
        QVERIFY(!d.leftFrames()[59].valid);
        QCOMPARE(d.cargoBoxLength(), 24100 - 10100);
    }

    void trailerTooFewFrames_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("left 199") << 199 << 201;
        QTest::newRow("right 199") << 201 << 199;
        QTest::newRow("both empty") << 0 << 0;
    }

    // Too few frames: false, and boards and box keep what the earlier step left.
    void trailerTooFewFrames()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = boxTrailerList(true, 201, 60, 1275, 1275);
        d.rightFrames() = boxTrailerList(false, 201, 60, 1275, 1275);
        d.setDimensions(0, 0, 20000);
        QVERIFY(d.analyseBoxTrailer(20));
        d.leftFrames().resize(size_t(left));
        d.rightFrames().resize(size_t(right));
        QVERIFY(!d.analyseBoxTrailer(20));
        QVERIFY(!d.analyseFlatbed(20, 800));
        QVERIFY(!d.analyseFlatbed(0, 800));
        QCOMPARE(d.leftBoardHeight(), 4000);
        QCOMPARE(d.rightBoardHeight(), 3990);
        QCOMPARE(d.cargoBoxWidth(), 2550);
        QCOMPARE(d.cargoBoxLength(), 14000);
    }

    void flatbedRun_data()
    {
        QTest::addColumn<int>("levelEnd");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("found");
        // Look-ahead 400 mm: a run from frame 40 reaches frame b - 4, so b = 52 gives a run
        // of exactly 800 mm, b = 53 one of 900.
        QTest::newRow("run of D") << 52 << 0 << false;
        QTest::newRow("run beyond D") << 53 << 0 << true;
        // 40 mm over 400 mm is a slope of exactly 0.1: no run.
        QTest::newRow("slope 0.1") << 70 << 10 << false;
        QTest::newRow("slope 0.09") << 70 << 9 << true;
    }

    void flatbedRun()
    {
        QFETCH(int, levelEnd);
        QFETCH(int, step);
        QFETCH(bool, found);
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = flatbedList(true, 201, 40, levelEnd, step);
        d.rightFrames() = flatbedList(false, 201, 40, levelEnd, step);
        d.setDimensions(0, 0, 20000);
        QCOMPARE(d.analyseFlatbed(20, 800), found);
        if (found) {
            // The deck edge widens at frame 40 (26000).
            QCOMPARE(d.cargoBoxLength(), 26000 - 10000);
            QCOMPARE(d.cargoBoxWidth(), 2500);
            QVERIFY(!d.leftFrames()[39].valid);
            QVERIFY(d.leftFrames()[40].valid);
            QCOMPARE(d.leftBoardHeight(), 1000 + 50 * 200);
        } else {
            QCOMPARE(d.cargoBoxLength(), 0);
            QCOMPARE(d.cargoBoxWidth(), 0);
        }
    }

    void flatbedOneSide()
    {
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = flatbedList(true, 201, 40, 60, 0);
        d.rightFrames() = flatbedList(false, 201, 40, 40, 0); // never level long enough
        d.setDimensions(0, 0, 20000);
        QVERIFY(d.analyseFlatbed(20, 800));
        QCOMPARE(d.cargoBoxLength(), 16000);
        QCOMPARE(d.cargoBoxWidth(), 1250);
        QCOMPARE(d.rightBoardHeight(), 0);
    }

    void dumpFlatbedDeckStart_data()
    {
        QTest::addColumn<int>("atStart");
        QTest::addColumn<int>("deckStart");
        QTest::newRow("mean of exactly 20") << 20 << 60;
        QTest::newRow("mean of 21") << 21 << 59;
    }

    void dumpFlatbedDeckStart()
    {
        QFETCH(int, atStart);
        QFETCH(int, deckStart);
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = dumpList(true, 60, atStart);
        d.rightFrames() = dumpList(false, 60, atStart);
        d.setDimensions(0, 0, float(pos(0) - pos(209)));
        d.analyseDumpFlatbed();
        QCOMPARE(d.leftFrames()[139].highPointCount, 30);
        QCOMPARE(d.leftFrames()[60].highPointCount, atStart);
        QCOMPARE(d.cargoBoxLength(), pos(deckStart) - pos(209));
        QCOMPARE(d.cargoBoxWidth(), 2500);
        QVERIFY(!d.leftFrames()[size_t(deckStart - 1)].valid);
        QVERIFY(d.leftFrames()[size_t(deckStart)].valid);
        QVERIFY(!d.rightFrames()[size_t(deckStart - 1)].valid);
        QVERIFY(d.rightFrames()[size_t(deckStart)].valid);
        QCOMPARE(d.leftBoardHeight(), 1500);
    }

    void dumpFlatbedTooFewOrEmpty()
    {
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.analyseDumpFlatbed(); // both empty
        QCOMPARE(d.cargoBoxLength(), 0);
        d.leftFrames() = dumpList(true, 60, 20);
        d.leftFrames().resize(199);
        d.setDimensions(0, 0, 20900);
        d.analyseDumpFlatbed();
        QCOMPARE(d.cargoBoxLength(), 0);
        QVERIFY(d.leftFrames()[0].valid);
        // An empty right list: the left side alone gives the deck.
        d.leftFrames() = dumpList(true, 60, 20);
        d.analyseDumpFlatbed();
        QCOMPARE(d.cargoBoxLength(), pos(60) - pos(209));
        QCOMPARE(d.cargoBoxWidth(), 1250);
    }

    // No frame ahead of the rear third: the whole list is deck, never a negative length.
    void dumpFlatbedWithoutStartFrame()
    {
        PassageAnalysis d(AnalysisConfig::fromSettings());
        d.leftFrames() = dumpList(true, 60, 20);
        d.rightFrames() = dumpList(false, 60, 20);
        d.setDimensions(0, 0, 3.0f * float(pos(0) - pos(209)));
        d.analyseDumpFlatbed();
        QCOMPARE(d.cargoBoxLength(), pos(0) - pos(209));
        QVERIFY(d.leftFrames()[0].valid);
    }
};

QTEST_GUILESS_MAIN(TestTrailer)
#include "tst_trailer.moc"
