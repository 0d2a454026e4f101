// Converting the beams of a recorded frame line into vehicle points, and repairing the
// positions at the ends of the frame lists.
#include "EngineFixture.h"
#include "engine/FrameConversion.h"

#include <QTest>
#include <cmath>

using Ranges = QList<QPair<int, int>>;

namespace {

// A scanner config covering count beams from start, with every background entry equal.
// geometryStraightDown flips side and offset to get the right-hand scanner.
SideScannerConfig leftScanner(int start, int count, int background)
{
    SideScannerConfig s;
    s.side = true;
    s.start = start;
    s.end = start + count;
    s.count = count;
    s.lateralOffset = -1708;
    s.mountingHeight = 3200;
    s.background.assign(size_t(count), background);
    return s;
}

using conversion::BeamColumns;

// A RecordedBeam list with all distances equal, used as input for convertFrame.
std::vector<RecordedBeam> beamsAt(int count, int distance)
{
    std::vector<RecordedBeam> b(static_cast<size_t>(count));
    for (RecordedBeam &r : b)
        r.distance = distance;
    return b;
}

// BeamColumns{} value-initialises every array and counter to zero. Only count and the first count
// distances are set.
BeamColumns columnsAt(int count, int distance)
{
    BeamColumns b{};
    b.count = count;
    for (int i = 0; i < count; ++i)
        b.distance[i] = distance;
    return b;
}

// Sets vehicle for each inclusive range. x, height and distance stay zero, as the group tests need
// only the flags.
BeamColumns flagged(int count, const Ranges &ranges)
{
    BeamColumns b{};
    b.count = count;
    for (const auto &r : ranges)
        for (int i = r.first; i <= r.second; ++i)
            b.vehicle[i] = 1;
    return b;
}

// Indices with vehicle set, in ascending order, so they can be compared with an expected list.
QList<int> flags(const BeamColumns &b)
{
    QList<int> out;
    for (int i = 0; i < b.count; ++i)
        if (b.vehicle[i])
            out << i;
    return out;
}

// Inclusive at both ends: range(100, 139) has 40 entries.
QList<int> range(int from, int to)
{
    QList<int> out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

} // namespace

class TestConversion : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;

private slots:
    void init() { fx = new EngineFixture; }
    void cleanup() { delete fx; }

    // With the list starting at 264, the test expects beam 0 to point straight down. Height is
    // 3200 - 1000 = 2200, and x is minus the lateral offset, 1708. Mirroring side and offset
    // mirrors x only.
    void geometryStraightDown()
    {
        SideScannerConfig s = leftScanner(264, 2, 5000);
        BeamColumns b = columnsAt(2, 1000);
        conversion::placeBeams(b, s);
        QCOMPARE(b.x[0], 1708);
        QCOMPARE(b.height[0], 2200);
        s.side = false;
        s.lateralOffset = 1708;
        conversion::placeBeams(b, s);
        QCOMPARE(b.x[0], -1708);
        QCOMPARE(b.height[0], 2200);
    }

    // Beam 50's background is 3000 + nearer against a distance of 3000. Exactly 100 mm nearer is
    // not a candidate; 101 mm is.
    void backgroundMargin_data()
    {
        QTest::addColumn<int>("nearer");
        QTest::addColumn<bool>("candidate");
        QTest::newRow("100 mm nearer") << 100 << false;
        QTest::newRow("101 mm nearer") << 101 << true;
    }
    void backgroundMargin()
    {
        // All beams on one arc (constant distance): every point is continuous with its
        // neighbours, so only the background decides.
        QFETCH(int, nearer);
        QFETCH(bool, candidate);
        SideScannerConfig s = leftScanner(265, 100, 3000);
        s.background[50] = 3000 + nearer;
        BeamColumns b = columnsAt(100, 3000);
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QCOMPARE(bool(b.vehicle[50]), candidate);
        QCOMPARE(flags(b).size(), candidate ? 1 : 0);
    }

    // Beams 0 and 99 have a neighbour on one side only, yet they are marked while on the same arc.
    // A 500 mm jump at beam 0 clears it.
    void endBeamsContinuity()
    {
        SideScannerConfig s = leftScanner(265, 100, 5000);
        BeamColumns b = columnsAt(100, 3000);
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QVERIFY(b.vehicle[0]);
        QVERIFY(b.vehicle[99]);
        // A jump larger than the beam spacing at that distance breaks the first beam.
        b.distance[0] = 2500;
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QVERIFY(!b.vehicle[0]);
    }

    // Every row uses 235 beams.
    void smallGroups_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QList<int>>("expected");
        using R = Ranges;
        QTest::newRow("five beams before a gap are cleared")
            << R{{100, 139}, {200, 204}} << range(100, 139);
        QTest::newRow("six beams stay")
            << R{{100, 139}, {199, 204}} << range(100, 139) + range(199, 204);
        // Gaps count as index differences. 186 to 200 is 14, so 186 joins 200..204 into six beams
        // that stay.
        QTest::newRow("gap of 14 joins the group")
            << R{{186, 186}, {200, 204}} << QList<int>{186, 200, 201, 202, 203, 204};
        // 185 to 200 is 15, so 200..204 form a group of five and are cleared. 185 stays.
        QTest::newRow("gap of 15 ends the group")
            << R{{185, 185}, {200, 204}} << QList<int>{185};
        QTest::newRow("group at beams 0 to 15 is not examined")
            << R{{5, 9}, {100, 139}} << range(5, 9) + range(100, 139);
        QTest::newRow("small groups in a row are cleared, the beams after their gaps stay")
            << R{{20, 20}, {40, 42}, {60, 63}, {200, 204}} << QList<int>{20, 42, 63};
        // 200..234 reaches the last beam and stays, and the single beams 100 and 150 are kept too.
        QTest::newRow("open group of one beam stays")
            << R{{100, 100}, {150, 150}, {200, 234}} << QList<int>{100, 150} + range(200, 234);
    }
    void smallGroups()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QList<int>, expected);
        BeamColumns b = flagged(235, ranges);
        conversion::clearSmallGroups(b);
        QCOMPARE(flags(b), expected);
        // The walk gathers exactly the beams it leaves flagged, in range order.
        QList<int> gathered;
        for (int k = 0; k < b.flagged; ++k)
            gathered << b.flaggedIndex[k];
        QCOMPARE(gathered, expected);
    }

    // With x = 0, 10, 20, 30, 40, a spread sums the distances to up to three following flagged
    // beams and always divides by 4. Beam 0 gets (10 + 20 + 30) / 4 = 15, beam 2 gets (10 + 20) /
    // 4 = 7, beam 3 gets 10 / 4 = 2, and the last beam 0.
    void spreads()
    {
        BeamColumns b = flagged(6, {{0, 4}});
        for (int i = 0; i < 5; ++i)
            b.x[i] = 10 * i;
        conversion::clearSmallGroups(b);
        QCOMPARE(b.flagged, 5);
        conversion::computeSpreads(b);
        QCOMPARE(b.flaggedSpread[0], 15); // (10 + 20 + 30) / 4
        QCOMPARE(b.flaggedSpread[1], 15);
        QCOMPARE(b.flaggedSpread[2], 7);  // two followers, still over 4
        QCOMPARE(b.flaggedSpread[3], 2);
        QCOMPARE(b.flaggedSpread[4], 0);
        // Far neighbours take the double-precision roots, also where the float squares
        // would round: 3001^2 and 4097^2 are not exact floats.
        for (int i = 0; i < 5; ++i)
            b.x[i] = 3001 * i;
        // clearSmallGroups runs again so flaggedIndex and flagged are rebuilt before each new
        // spread run.
        conversion::clearSmallGroups(b);
        conversion::computeSpreads(b);
        QCOMPARE(b.flaggedSpread[0], (3001 + 6002 + 9003) / 4);
        for (int i = 0; i < 5; ++i) {
            b.x[i] = 4097 * i;
            // Heights 1, 3, 5, ... make both dx and dy non-zero. The expected value is built from
            // the same double roots that the lambda takes.
            b.height[i] = 1 + 2 * i;
        }
        conversion::clearSmallGroups(b);
        conversion::computeSpreads(b);
        const auto root = [](int dx, int dy) { return int(std::sqrt(double(dx) * dx + double(dy) * dy)); };
        QCOMPARE(b.flaggedSpread[0], (root(4097, 2) + root(8194, 4) + root(12291, 6)) / 4);
    }

    void spreadOutliers_data()
    {
        QTest::addColumn<QList<int>>("spreads");
        QTest::addColumn<QList<int>>("kept");
        // The mean of {10, 10, 10, 10, 40} is 16. Twice that is 32, and 40 > 32 is dropped.
        QTest::newRow("more than twice the mean is dropped") << QList<int>{10, 10, 10, 10, 40} << QList<int>{0, 1, 2, 3};
        // The mean of {10, 10, 10, 30} is 15. Twice that is 30, and 30 is not above it, so it
        // stays.
        QTest::newRow("exactly twice stays") << QList<int>{10, 10, 10, 30} << QList<int>{0, 1, 2, 3};
    }
    void spreadOutliers()
    {
        QFETCH(QList<int>, spreads);
        QFETCH(QList<int>, kept);
        BeamColumns b{};
        // The flagged arrays are filled directly, without clearSmallGroups. The return value must
        // equal the number kept.
        b.count = b.flagged = int(spreads.size());
        for (int i = 0; i < spreads.size(); ++i) {
            b.vehicle[i] = 1;
            b.flaggedIndex[i] = i;
            b.flaggedSpread[i] = spreads[i];
        }
        QCOMPARE(conversion::dropSpreadOutliers(b), int(kept.size()));
        QList<int> keptBeams;
        for (int k = 0; k < b.flagged; ++k)
            if (b.flaggedKeep[k])
                keptBeams << b.flaggedIndex[k];
        QCOMPARE(keptBeams, kept);
    }

    void singlePrecisionRootsAreExactBelowTheLimit()
    {
        // The spread takes float roots of squared distances below 2^22; their integer parts
        // must equal the double ones for every integer square sum there.
        int differ = 0;
        // 2^22 iterations. Any value where the truncated float and double roots differ makes the
        // count non-zero.
        for (int v = 0; v < 4194304; ++v)
            differ += int32_t(std::sqrt(float(v))) != int32_t(std::sqrt(double(v)));
        QCOMPARE(differ, 0);
    }

    void beamListFilledLikeTheColumns()
    {
        // An arc with one beam far nearer: the steps on the columns and the beam list
        // that convertFrame fills agree beam by beam.
        PassageAnalysis d;
        SideScannerConfig s = leftScanner(265, 120, 5000);
        std::vector<RecordedBeam> list = beamsAt(120, 3000);
        list[70].distance = 1500;
        BeamColumns c = columnsAt(120, 3000);
        c.distance[70] = 1500;
        // The five column steps run by hand in this order, so their result can be compared with
        // what convertFrame gives for the same beams.
        conversion::placeBeams(c, s);
        conversion::markCandidates(c, s);
        conversion::clearSmallGroups(c);
        conversion::computeSpreads(c);
        const int kept = conversion::dropSpreadOutliers(c);
        ScanFrame f;
        d.convertFrame(list, &s, &f);
        QCOMPARE(int(f.points.size()), kept);
        QVERIFY(kept > 100);
        QVERIFY(!list[70].vehicle);
        int spread[120] = {};
        bool vehicle[120] = {};
        // Maps each flagged slot k back to its beam index. Beams never flagged keep spread 0 and
        // vehicle false, as the list must too.
        for (int k = 0; k < c.flagged; ++k) {
            spread[c.flaggedIndex[k]] = c.flaggedSpread[k];
            vehicle[c.flaggedIndex[k]] = c.flaggedKeep[k];
        }
        QVERIFY(spread[70] > 0); // the dropped beam keeps its spread
        for (int i = 0; i < 120; ++i) {
            QCOMPARE(list[size_t(i)].vehicle, vehicle[i]);
            QCOMPARE(list[size_t(i)].spread, spread[i]);
            QCOMPARE(list[size_t(i)].x, c.x[i]);
            QCOMPARE(list[size_t(i)].height, c.height[i]);
        }
    }

    // Only beam 50 lies 500 mm nearer than its background. Every other beam equals the background,
    // so it is no candidate.
    void onePointFrame()
    {
        PassageAnalysis d;
        SideScannerConfig s = leftScanner(265, 100, 3000);
        s.background[50] = 3500;
        std::vector<RecordedBeam> b = beamsAt(100, 3000);
        ScanFrame f;
        d.convertFrame(b, &s, &f);
        QCOMPARE(int(f.points.size()), 1);
        // The test expects meanHeight 0 for a single point, while maxHeight and extremeX take that
        // point's values.
        QCOMPARE(f.meanHeight, 0);
        QCOMPARE(f.maxHeight, int(f.points[0].height));
        QCOMPARE(f.extremeX, int(f.points[0].x));
    }

    void summaryOfPoints()
    {
        // Beams 0 and 2 are flagged. Beam 1's (900, 3000) must play no part in the summary.
        BeamColumns b = flagged(3, {{0, 0}, {2, 2}});
        const int x[] = {100, 900, -50};
        const int height[] = {1000, 3000, 1501};
        for (int i = 0; i < 3; ++i) {
            b.x[i] = x[i];
            b.height[i] = height[i];
        }
        conversion::clearSmallGroups(b);
        ScanFrame left;
        left.extremeX = -9999;
        conversion::collectPoints(b, true, left);
        QCOMPARE(int(left.points.size()), 2);
        QCOMPARE(left.maxHeight, 1501);
        // (1000 + 1501) / 2 = 1250 after integer truncation. The left side takes the largest x
        // (100) over the -9999 start, and the right side the smallest (-50) over 9999.
        QCOMPARE(left.meanHeight, 1250);
        QCOMPARE(left.extremeX, 100);
        ScanFrame right;
        right.extremeX = 9999;
        conversion::collectPoints(b, false, right);
        QCOMPARE(right.extremeX, -50);
    }

    void frameWithoutVehicle_data()
    {
        QTest::addColumn<bool>("left");
        QTest::newRow("left") << true;
        QTest::newRow("right") << false;
    }
    void frameWithoutVehicle()
    {
        QFETCH(bool, left);
        PassageAnalysis d;
        SideScannerConfig s = leftScanner(265, 235, 3000);
        s.side = left;
        // Every distance equals the background, so there is no candidate. extremeX keeps its start
        // value for the side: -9999 left, 9999 right.
        std::vector<RecordedBeam> b = beamsAt(235, 3000);
        ScanFrame f;
        f.side = left;
        d.convertFrame(b, &s, &f);
        QVERIFY(f.points.empty());
        QCOMPARE(f.maxHeight, 0);
        QCOMPARE(f.meanHeight, 0);
        QCOMPARE(f.extremeX, left ? -9999 : 9999);
    }

    void missingScannerOrFrame()
    {
        PassageAnalysis d;
        SideScannerConfig s = leftScanner(265, 10, 5000);
        std::vector<RecordedBeam> b = beamsAt(10, 1000);
        ScanFrame f;
        // With no scanner the frame stays empty. With no frame, convertFrame must return without
        // touching it.
        d.convertFrame(b, nullptr, &f);
        QVERIFY(f.points.empty());
        d.convertFrame(b, &s, nullptr); // must not crash
    }

    void shortBackgroundLimitsTheBeams()
    {
        // A background shorter than the beam list: only the covered beams are converted.
        PassageAnalysis d;
        SideScannerConfig s = leftScanner(265, 10, 5000);
        // Only 4 of the 10 beams have a background value.
        s.background.resize(4);
        std::vector<RecordedBeam> b = beamsAt(10, 1000);
        ScanFrame f;
        d.convertFrame(b, &s, &f);
        QVERIFY(f.points.size() <= 4);
    }

    void prepare_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QList<int>>("expected");
        // Leading zero positions take the first non-zero one, and trailing zeros the last. 0, 0,
        // 9000, 8000, 0 becomes 9000, 9000, 9000, 8000, 8000.
        QTest::newRow("both ends") << QList<int>{0, 0, 9000, 8000, 0} << QList<int>{9000, 9000, 9000, 8000, 8000};
        QTest::newRow("inner zero stays") << QList<int>{9000, 0, 8000} << QList<int>{9000, 0, 8000};
        QTest::newRow("all zero") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
    }
    void prepare()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, expected);
        PassageAnalysis d;
        for (int p : positions) {
            d.leftFrames().push_back(frameWith(p, {}));
            d.rightFrames().push_back(frameWith(p, {}, false));
        }
        d.prepareFrames();
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(d.leftFrames()[size_t(i)].position, expected[i]);
            QCOMPARE(d.rightFrames()[size_t(i)].position, expected[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestConversion)
#include "tst_conversion.moc"
