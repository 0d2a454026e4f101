// Converting the beams of a recorded frame line into vehicle points, and repairing the
// positions at the ends of the frame lists.
#include "EngineFixture.h"
#include "engine/FrameConversion.h"

#include <QTest>
#include <cmath>

using Ranges = QList<QPair<int, int>>;

namespace {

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

std::vector<RecordedBeam> beamsAt(int count, int distance)
{
    std::vector<RecordedBeam> b(static_cast<size_t>(count));
    for (RecordedBeam &r : b)
        r.distance = distance;
    return b;
}

std::vector<RecordedBeam> flagged(int count, const Ranges &ranges)
{
    std::vector<RecordedBeam> b(static_cast<size_t>(count));
    for (const auto &r : ranges)
        for (int i = r.first; i <= r.second; ++i)
            b[size_t(i)].vehicle = true;
    return b;
}

QList<int> flags(const std::vector<RecordedBeam> &b)
{
    QList<int> out;
    for (size_t i = 0; i < b.size(); ++i)
        if (b[i].vehicle)
            out << int(i);
    return out;
}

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

    void geometryStraightDown()
    {
        SideScannerConfig s = leftScanner(264, 2, 5000);
        std::vector<RecordedBeam> b = beamsAt(2, 1000);
        conversion::placeBeams(b, s);
        QCOMPARE(b[0].x, 1708);
        QCOMPARE(b[0].height, 2200);
        s.side = false;
        s.lateralOffset = 1708;
        conversion::placeBeams(b, s);
        QCOMPARE(b[0].x, -1708);
        QCOMPARE(b[0].height, 2200);
    }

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
        std::vector<RecordedBeam> b = beamsAt(100, 3000);
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QCOMPARE(b[50].vehicle, candidate);
        QCOMPARE(flags(b).size(), candidate ? 1 : 0);
    }

    void endBeamsContinuity()
    {
        SideScannerConfig s = leftScanner(265, 100, 5000);
        std::vector<RecordedBeam> b = beamsAt(100, 3000);
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QVERIFY(b[0].vehicle);
        QVERIFY(b[99].vehicle);
        // A jump larger than the beam spacing at that distance breaks the first beam.
        b[0].distance = 2500;
        conversion::placeBeams(b, s);
        conversion::markCandidates(b, s);
        QVERIFY(!b[0].vehicle);
    }

    void smallGroups_data()
    {
        QTest::addColumn<Ranges>("ranges");
        QTest::addColumn<QList<int>>("expected");
        using R = Ranges;
        QTest::newRow("five beams before a gap are cleared")
            << R{{100, 139}, {200, 204}} << range(100, 139);
        QTest::newRow("six beams stay")
            << R{{100, 139}, {199, 204}} << range(100, 139) + range(199, 204);
        QTest::newRow("gap of 14 joins the group")
            << R{{186, 186}, {200, 204}} << QList<int>{186, 200, 201, 202, 203, 204};
        QTest::newRow("gap of 15 ends the group")
            << R{{185, 185}, {200, 204}} << QList<int>{185};
        QTest::newRow("group at beams 0 to 15 is not examined")
            << R{{5, 9}, {100, 139}} << range(5, 9) + range(100, 139);
        QTest::newRow("open group of one beam stays")
            << R{{100, 100}, {150, 150}, {200, 234}} << QList<int>{100, 150} + range(200, 234);
    }
    void smallGroups()
    {
        QFETCH(Ranges, ranges);
        QFETCH(QList<int>, expected);
        std::vector<RecordedBeam> b = flagged(235, ranges);
        conversion::clearSmallGroups(b);
        QCOMPARE(flags(b), expected);
    }

    void spreads()
    {
        std::vector<RecordedBeam> b = flagged(6, {{0, 4}});
        for (int i = 0; i < 5; ++i)
            b[size_t(i)].x = 10 * i;
        conversion::computeSpreads(b);
        QCOMPARE(b[0].spread, 15); // (10 + 20 + 30) / 4
        QCOMPARE(b[1].spread, 15);
        QCOMPARE(b[2].spread, 7);  // two followers, still over 4
        QCOMPARE(b[3].spread, 2);
        QCOMPARE(b[4].spread, 0);
        // Far neighbours take the double-precision roots.
        for (int i = 0; i < 5; ++i)
            b[size_t(i)].x = 3001 * i;
        conversion::computeSpreads(b);
        QCOMPARE(b[0].spread, (3001 + 6002 + 9003) / 4);
    }

    void spreadOutliers_data()
    {
        QTest::addColumn<QList<int>>("spreads");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("more than twice the mean is dropped") << QList<int>{10, 10, 10, 10, 40} << QList<int>{0, 1, 2, 3};
        QTest::newRow("exactly twice stays") << QList<int>{10, 10, 10, 30} << QList<int>{0, 1, 2, 3};
    }
    void spreadOutliers()
    {
        QFETCH(QList<int>, spreads);
        QFETCH(QList<int>, kept);
        std::vector<RecordedBeam> b(static_cast<size_t>(spreads.size()));
        for (int i = 0; i < spreads.size(); ++i) {
            b[size_t(i)].vehicle = true;
            b[size_t(i)].spread = spreads[i];
        }
        conversion::dropSpreadOutliers(b);
        QCOMPARE(flags(b), kept);
    }

    void singlePrecisionRootsAreExactBelowTheLimit()
    {
        // The spread takes float roots of squared distances below 2^22; their integer parts
        // must equal the double ones for every integer square sum there.
        int differ = 0;
        for (int v = 0; v < 4194304; ++v)
            differ += int32_t(std::sqrt(float(v))) != int32_t(std::sqrt(double(v)));
        QCOMPARE(differ, 0);
    }

    void filterEqualsSpreadsThenOutliers()
    {
        // An arc with a far outlier beam: the one-pass filter and the two steps agree.
        SideScannerConfig s = leftScanner(265, 120, 5000);
        std::vector<RecordedBeam> a = beamsAt(120, 3000);
        a[70].distance = 1500;
        conversion::placeBeams(a, s);
        conversion::markCandidates(a, s);
        std::vector<RecordedBeam> b = a;
        conversion::computeSpreads(a);
        conversion::dropSpreadOutliers(a);
        const int kept = conversion::filterSpreads(b);
        QCOMPARE(flags(a), flags(b));
        QCOMPARE(kept, flags(b).size());
        for (size_t i = 0; i < a.size(); ++i)
            QCOMPARE(a[i].spread, b[i].spread);
        QVERIFY(flags(a).size() > 100);
    }

    void onePointFrame()
    {
        Dimensor d;
        SideScannerConfig s = leftScanner(265, 100, 3000);
        s.background[50] = 3500;
        std::vector<RecordedBeam> b = beamsAt(100, 3000);
        ScanFrame f;
        d.convertFrame(b, &s, &f);
        QCOMPARE(int(f.points.size()), 1);
        QCOMPARE(f.meanHeight, 0);
        QCOMPARE(f.maxHeight, int(f.points[0].height));
        QCOMPARE(f.extremeX, int(f.points[0].x));
    }

    void summaryOfPoints()
    {
        std::vector<RecordedBeam> b(3);
        b[0] = {0, true, 100, 1000, 0};
        b[1] = {0, false, 900, 3000, 0};
        b[2] = {0, true, -50, 1501, 0};
        ScanFrame left;
        left.extremeX = -9999;
        conversion::collectPoints(b, true, left);
        QCOMPARE(int(left.points.size()), 2);
        QCOMPARE(left.maxHeight, 1501);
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
        Dimensor d;
        SideScannerConfig s = leftScanner(265, 235, 3000);
        s.side = left;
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
        Dimensor d;
        SideScannerConfig s = leftScanner(265, 10, 5000);
        std::vector<RecordedBeam> b = beamsAt(10, 1000);
        ScanFrame f;
        d.convertFrame(b, nullptr, &f);
        QVERIFY(f.points.empty());
        d.convertFrame(b, &s, nullptr); // must not crash
    }

    void shortBackgroundLimitsTheBeams()
    {
        // A background shorter than the beam list: only the covered beams are converted.
        Dimensor d;
        SideScannerConfig s = leftScanner(265, 10, 5000);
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
        QTest::newRow("both ends") << QList<int>{0, 0, 9000, 8000, 0} << QList<int>{9000, 9000, 9000, 8000, 8000};
        QTest::newRow("inner zero stays") << QList<int>{9000, 0, 8000} << QList<int>{9000, 0, 8000};
        QTest::newRow("all zero") << QList<int>{0, 0, 0} << QList<int>{0, 0, 0};
        QTest::newRow("empty") << QList<int>{} << QList<int>{};
    }
    void prepare()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QList<int>, expected);
        Dimensor d;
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
