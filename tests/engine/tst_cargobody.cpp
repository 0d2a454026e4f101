// Side boards, floor and cargo box of open lorries on hand-made frame lists.
#include "AnalysisFixture.h"

#include <QTest>
#include <cmath>
#include <limits>

using analysistest::frame;

namespace {

// A forward passage of `n` frames 100 mm apart from 30000 on, every frame with the same
// mean and maximum height and the box outline at +-1200.
FrameList boardList(bool left, int n, int meanHeight, int maxHeight)
{
    FrameList list;
    for (int i = 0; i < n; ++i)
        list.push_back(frame(left, 30000 - 100 * i, meanHeight, maxHeight, left ? 1200 : -1200));
    return list;
}

// Board frames for window 1: frames 0 ... n - 1 at `positions`, mean heights `means`.
FrameList windowOneList(const std::vector<int> &positions, const std::vector<int> &means,
                        const std::vector<int> &maxima)
{
    FrameList list;
    for (size_t i = 0; i < positions.size(); ++i)
        list.push_back(frame(true, positions[i], means[i], maxima[i], 1200));
    return list;
}

} // namespace

class TestCargoBody : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<analysistest::SettingsSandbox> m_settings;

private Q_SLOTS:
    void init() { m_settings = std::make_unique<analysistest::SettingsSandbox>(); }
    void cleanup() { m_settings.reset(); }

    void sideBoardsMainPath()
    {
        PassageAnalysis d;
        d.leftFrames() = boardList(true, 200, 1500, 2000);
        d.rightFrames() = boardList(false, 220, 1500, 1900);
        QVERIFY(d.analyseSideBoards(20));
        // The left scanner's frames give the right board, and the other way round.
        QCOMPARE(d.rightBoardHeight(), 2000);
        QCOMPARE(d.leftBoardHeight(), 1900);
        // Front and rear exclusions: within 1500 of the first and below last + 500.
        const FrameList &l = d.leftFrames();
        QVERIFY(!l[0].valid);
        QVERIFY(!l[14].valid);  // 28600
        QVERIFY(l[15].valid);   // 28500 = first - 1500 is not excluded
        QVERIFY(l[194].valid);  // 10600 = last + 500 is not excluded
        QVERIFY(!l[195].valid); // 10500
        QCOMPARE(l[0].smoothedMeanHeight, 1500);
        QCOMPARE(l[179].smoothedMeanHeight, 1500);
        QCOMPARE(l[180].smoothedMeanHeight, 0); // the last b frames keep 0
    }

    void sideBoardsTooFewFrames_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("left 199") << 199 << 200;
        QTest::newRow("right 199") << 200 << 199;
        QTest::newRow("both empty") << 0 << 0;
        QTest::newRow("right empty") << 300 << 0;
    }

    // Too few frames: false, and the boards keep what an earlier step left.
    void sideBoardsTooFewFrames()
    {
        QFETCH(int, left);
        QFETCH(int, right);
        PassageAnalysis d;
        d.leftFrames() = boardList(true, 200, 1500, 2000);
        d.rightFrames() = boardList(false, 200, 1500, 1900);
        QVERIFY(d.analyseSideBoards(20));
        d.leftFrames() = boardList(true, left, 1500, 1000);
        d.rightFrames() = boardList(false, right, 1500, 1000);
        QVERIFY(!d.analyseSideBoards(20));
        QCOMPARE(d.rightBoardHeight(), 2000);
        QCOMPARE(d.leftBoardHeight(), 1900);
        QVERIFY(!d.analyseSideBoards(0)); // a window of no frames is no window
    }

    void sideBoardsSlopeLimit_data()
    {
        QTest::addColumn<int>("meanR");
        QTest::addColumn<int>("board");
        // Frame r at 18000 and r + 1 at 17900 with mean 880: (900 - 880) / 100 = 0.2 stays.
        QTest::newRow("slope 0.2 stays") << 900 << 1900;
        QTest::newRow("slope 0.21 goes") << 901 << 1800;
    }

    void sideBoardsSlopeLimit()
    {
        QFETCH(int, meanR);
        QFETCH(int, board);
        std::vector<int> pos, means, maxima;
        for (int i = 0; i < 40; ++i) {
            pos.push_back(20000 - 100 * i);
            means.push_back(1000);
            maxima.push_back(3000);
        }
        means[20] = meanR; // 18000
        maxima[20] = 2000;
        means[21] = 880;
        maxima[21] = 1800;
        PassageAnalysis d;
        d.leftFrames() = windowOneList(pos, means, maxima);
        d.rightFrames() = windowOneList(pos, means, maxima);
        QVERIFY(d.analyseSideBoards(1));
        // The frames at 1000 lie above the mean of the means and drop out.
        QCOMPARE(d.rightBoardHeight(), board);
        QCOMPARE(d.leftBoardHeight(), board);
    }

    // Three valid frames with means 1000, 1100, 1600: M = 1233, the 1600 frame drops out.
    void sideBoardsMeanOfMeans()
    {
        const std::vector<int> pos{20000, 19999, 19998, 19997, 19996, 18000, 17000, 16000, 10400, 10000};
        const std::vector<int> means{5000, 5000, 5000, 5000, 5000, 1000, 1100, 1600, 1600, 1600};
        const std::vector<int> maxima{9, 9, 9, 9, 9, 2000, 2100, 2600, 9, 9};
        PassageAnalysis d;
        d.leftFrames() = windowOneList(pos, means, maxima);
        d.rightFrames() = windowOneList(pos, means, maxima);
        QVERIFY(d.analyseSideBoards(1));
        const FrameList &l = d.leftFrames();
        QVERIFY(l[5].valid);
        QVERIFY(l[6].valid);
        QVERIFY(!l[7].valid);
        QCOMPARE(d.rightBoardHeight(), 2050);
    }

    // Equal positions b frames apart: +inf clears the frame, -inf and NaN leave it valid.
    void sideBoardsZeroDivisor_data()
    {
        QTest::addColumn<int>("meanAhead");
        QTest::addColumn<int>("sign"); // 1 +inf, -1 -inf, 0 NaN
        QTest::addColumn<bool>("valid");
        QTest::newRow("+inf") << 900 << 1 << false;
        QTest::newRow("-inf") << 1100 << -1 << true;
        QTest::newRow("nan") << 1000 << 0 << true;
    }

    void sideBoardsZeroDivisor()
    {
        QFETCH(int, meanAhead);
        QFETCH(int, sign);
        QFETCH(bool, valid);
        // Window 2: frame 20 at 18000, frame 21 at 17900, frame 22 back at 18000.
        std::vector<int> pos, means, maxima;
        for (int i = 0; i < 40; ++i) {
            pos.push_back(20000 - 100 * i);
            means.push_back(1000);
            maxima.push_back(2000);
        }
        pos[22] = 18000;
        // Smoothed means are pair sums / 2: frame 20 sees 20 and 21, frame 22 sees 22 and 23.
        means[22] = meanAhead;
        means[23] = meanAhead;
        PassageAnalysis d;
        d.leftFrames() = windowOneList(pos, means, maxima);
        d.rightFrames() = windowOneList(pos, means, maxima);
        d.analyseSideBoards(2);
        const float slope = d.leftFrames()[20].slope;
        if (sign == 0) {
            QVERIFY(std::isnan(slope));
        } else {
            QVERIFY(std::isinf(slope));
            QCOMPARE(slope > 0, sign > 0);
        }
        // Frame 20's mean 1000 is at most the mean of the means in every row.
        QCOMPARE(d.leftFrames()[20].valid, valid);
    }

    // Inner heights 200, 210, 1200, 1210: H1 = 705, floor 1205; width |Ro - Lo|.
    void floorFromUpperInnerPoints()
    {
        PassageAnalysis d;
        ScanFrame a = frame(true, 20000, 0, 1500, 1200);
        a.points.push_back(ProfilePoint{0, 200});
        a.points.push_back(ProfilePoint{500, 1200});
        ScanFrame b = frame(true, 19900, 0, 1500, 1200);
        b.points.push_back(ProfilePoint{-500, 210});
        ScanFrame r = frame(false, 20000, 0, 1500, -1250);
        r.points.push_back(ProfilePoint{0, 1210});
        r.points.push_back(ProfilePoint{-1050, 5000}); // beside the band: Ro + 200 is not inside
        d.leftFrames() = {a, b};
        d.rightFrames() = {r};
        QVERIFY(d.analyseFloor());
        QCOMPARE(d.floorHeight(), 1205);
        QCOMPARE(d.cargoBoxWidth(), 2450);
        QCOMPARE(d.cargoBoxLength(), 0); // no profile 1000 mm behind the first frame
    }

    void floorWithoutValidFrames()
    {
        PassageAnalysis d;
        ScanFrame a = frame(true, 20000, 0, 1500, 1200);
        a.points.push_back(ProfilePoint{0, 1000});
        a.points.push_back(ProfilePoint{0, 1200});
        ScanFrame r = frame(false, 20000, 0, 1500, -1200);
        d.leftFrames() = {a};
        d.rightFrames() = {r};
        QVERIFY(d.analyseFloor());
        QCOMPARE(d.floorHeight(), 1200);
        d.rightFrames()[0].valid = false;
        QVERIFY(!d.analyseFloor());
        QCOMPARE(d.floorHeight(), 0);
        QCOMPARE(d.cargoBoxWidth(), 0);
        // No inner point above the mean of the inner points.
        d.rightFrames()[0].valid = true;
        d.leftFrames()[0].points.resize(2);
        QVERIFY(!d.analyseFloor());
        QCOMPARE(d.floorHeight(), 0);
        // No inner point at all.
        d.leftFrames()[0].points.resize(1);
        QVERIFY(!d.analyseFloor());
        QCOMPARE(d.floorHeight(), 0);
    }

    void emptyListsNeverCrash()
    {
        PassageAnalysis d;
        QVERIFY(!d.analyseSideBoards(20));
        QVERIFY(!d.analyseFloor());
        QVERIFY(!d.computeCargoLength(-1200, 1200));
        QCOMPARE(d.floorHeight(), 0);
        QCOMPARE(d.cargoBoxLength(), 0);
    }

    // A floor profile: the first sample is high and goes, the last six stay even when high;
    // a steep sample is no floor.
    void cargoLengthProfile_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("length");
        QTest::newRow("level") << 1200 << 1200;
        QTest::newRow("steep second sample") << 3300 << 1100;
    }

    void cargoLengthProfile()
    {
        QFETCH(int, second);
        QFETCH(int, length);
        std::vector<int> heights(20, 1200);
        heights[0] = 1300;
        heights[1] = second;
        for (int i = 12; i < 20; ++i)
            heights[size_t(i)] = 1300;
        PassageAnalysis d;
        FrameList left;
        // The first frame lies within the 1000 mm profile start: no sample.
        ScanFrame head = frame(true, 20000, 0, 1500, 1200);
        head.points.push_back(ProfilePoint{0, 5000});
        left.push_back(head);
        for (int i = 0; i < 20; ++i) {
            ScanFrame f = frame(true, 19000 - 100 * i, 0, 1500, 1200);
            f.points.push_back(ProfilePoint{0, double(heights[size_t(i)])});
            left.push_back(f);
        }
        d.leftFrames() = left;
        QVERIFY(d.computeCargoLength(-1200, 1200));
        QCOMPARE(d.cargoBoxLength(), length);
    }

    void cargoLengthWithoutProfile()
    {
        PassageAnalysis d;
        FrameList left;
        for (int i = 0; i < 5; ++i)
            left.push_back(frame(true, 19000 - 100 * i, 0, 1500, 1200)); // points on the outline only
        d.leftFrames() = left;
        QVERIFY(!d.computeCargoLength(-1200, 1200));
        // Six samples: none has five samples after it.
        for (ScanFrame &f : d.leftFrames())
            f.points.push_back(ProfilePoint{0, 1200});
        QVERIFY(!d.computeCargoLength(-1200, 1200));
    }
};

QTEST_GUILESS_MAIN(TestCargoBody)
#include "tst_cargobody.moc"
