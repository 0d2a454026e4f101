// Overall width, height and length, the travelled and front-referenced lengths.
#include "EngineFixture.h"

#include <QTest>

using Points = QList<QPair<int, int>>;
// Lets QTest hold Points as a data column.
Q_DECLARE_METATYPE(Points)

class TestDimensions : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;
    // Rebuilt by configure each time the settings change.
    PassageAnalysis *d = nullptr;

    // The analysis as the settings now stand, without snapshots.
    void configure()
    {
        // fromSettings reads the settings as they stand, so a setIni only takes effect after
        // configure runs again. front2Start 20000 is the base of the frontReferencedLength
        // expectations.
        AnalysisConfig c = AnalysisConfig::fromSettings();
        c.snapshots = false;
        c.front2Start = 20000;
        delete d;
        d = new PassageAnalysis(c);
    }

    // Each frame holds an outer point at (halfWidth, height) and an inner one at (0, 500). mirror
    // is set on the frame just pushed.
    void addLeft(int position, int halfWidth, int height = 2000, bool mirror = false)
    {
        d->leftFrames().push_back(frameWith(position, {{halfWidth, height}, {0, 500}}));
        d->leftFrames().back().mirror = mirror;
    }
    void addRight(int position, int halfWidth, int height = 2000)
    {
        // x is negated because a right frame's half-width comes from its smallest x.
        d->rightFrames().push_back(frameWith(position, {{-halfWidth, height}, {0, 500}}, false));
    }

private slots:
    void init()
    {
        fx = new EngineFixture;
        configure();
    }
    void cleanup()
    {
        delete d;
        d = nullptr;
        delete fx;
    }

    void halfWidth_data()
    {
        QTest::addColumn<Points>("points");
        QTest::addColumn<bool>("left");
        QTest::addColumn<int>("expected");
        // The left side takes the largest x and the right side minus the smallest. The result is 0
        // when no point lies on that side or the list is empty.
        QTest::newRow("left largest x") << Points{{100, 0}, {1200, 0}, {-300, 0}} << true << 1200;
        QTest::newRow("left all negative") << Points{{-100, 0}, {-5, 0}} << true << 0;
        QTest::newRow("right smallest x") << Points{{-1250, 0}, {300, 0}} << false << 1250;
        QTest::newRow("right all positive") << Points{{10, 0}, {300, 0}} << false << 0;
        QTest::newRow("empty") << Points{} << true << 0;
    }
    void halfWidth()
    {
        QFETCH(Points, points);
        QFETCH(bool, left);
        QFETCH(int, expected);
        std::vector<ProfilePoint> p;
        for (const auto &q : points)
            p.push_back(ProfilePoint{double(q.first), double(q.second)});
        QCOMPARE(PassageAnalysis::halfWidth(p, left), expected);
    }

    void meansAndMaximum_data()
    {
        QTest::addColumn<QString>("measureStr");
        QTest::addColumn<float>("width");
        // Half-widths 1200, 1250 and 1300: MeasureStr 0 expects 1274, and MeasureStr 1 expects the
        // maximum, 1300.
        QTest::newRow("MeasureStr 0: second mean") << "0" << 1274.f;
        QTest::newRow("MeasureStr 1: maximum") << "1" << 1300.f;
    }
    void meansAndMaximum()
    {
        QFETCH(QString, measureStr);
        QFETCH(float, width);
        fx->setIni("Calibration", "MeasureStr", measureStr);
        configure();
        addLeft(12000, 1200);
        addLeft(11000, 1250);
        addLeft(10000, 1300);
        d->computeDimensions();
        QCOMPARE(d->dimensions().width, width);
    }

    void bothSidesAdd()
    {
        addLeft(12000, 1300);
        addRight(12000, 1250);
        d->computeDimensions();
        // Left and right half-widths add up: 1300 + 1250 = 2550.
        QCOMPARE(d->dimensions().width, 2550.f);
    }

    void mirrorMarkedFrameCountsForHeightOnly()
    {
        addLeft(12000, 1200);
        addLeft(11000, 1600, 4000, true);
        addLeft(10000, 1250);
        d->computeDimensions();
        // The mirror frame's 1600 half-width is left out of the width, but its height 4000 gives
        // the overall height.
        QCOMPARE(d->dimensions().width, 1250.f);
        QCOMPARE(d->dimensions().height, 4000.f);
    }

    void emptyFrameCountsForNothing()
    {
        addLeft(12000, 1200);
        d->leftFrames().push_back(frameWith(11000, {}));
        d->computeDimensions();
        QCOMPARE(d->dimensions().width, 1200.f);
        // An empty frame adds no width, but its position 11000 ends the length: 12000 - 11000 =
        // 1000.
        QCOMPARE(d->dimensions().length, 1000.f);
    }

    void length_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<float>("length");
        // Length is first minus last position, so a reverse passage gives -12000. travelLength is
        // 12000 either way.
        QTest::newRow("forward") << 21000 << 9000 << 12000.f;
        QTest::newRow("reverse") << 9000 << 21000 << -12000.f;
    }
    void length()
    {
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(float, length);
        const int step = first > last ? -1000 : 1000;
        for (int p = first; p != last + step; p += step)
            addLeft(p, 1200);
        d->computeDimensions();
        QCOMPARE(d->dimensions().length, length);
        QCOMPARE(d->travelLength(), 12000.f);
    }

    void emptyLeftList()
    {
        addRight(12000, 1250);
        d->computeDimensions();
        // With no left frames the test expects length -30000, and travelLength keeps its start
        // value 0.
        QCOMPARE(d->dimensions().length, -30000.f);
        QCOMPARE(d->travelLength(), 0.f); // unchanged
    }

    void frontReferencedLength_data()
    {
        QTest::addColumn<QList<int>>("rightPositions");
        QTest::addColumn<int>("expected");
        // The expected value is front2Start minus the smallest non-zero right position: 20000 -
        // 9000 = 11000. With only zeros it is 20000 - 99999, and with no right frames 20000 -
        // 30000.
        QTest::newRow("nearest 9000") << QList<int>{12000, 9000, 10000} << 11000;
        QTest::newRow("position 0 ignored") << QList<int>{12000, 0, 10000} << 10000;
        QTest::newRow("all positions 0") << QList<int>{0, 0} << 20000 - 99999;
        QTest::newRow("empty right list") << QList<int>{} << 20000 - 30000;
    }
    void frontReferencedLength()
    {
        QFETCH(QList<int>, rightPositions);
        QFETCH(int, expected);
        addLeft(12000, 1200);
        for (int p : rightPositions)
            addRight(p, 1250);
        d->computeDimensions();
        QCOMPARE(d->frontReferencedLength(), expected);
        // computeTractorDimensions must give the same front-referenced length.
        d->computeTractorDimensions();
        QCOMPARE(d->frontReferencedLength(), expected);
    }

    void tractorUsesRearHalf()
    {
        // Forward passage 20000 ... 10000: the threshold is the middle, 15000. The cab at the
        // front is wider than the rest; only frames below 15000 count.
        for (int p = 20000; p >= 10000; p -= 500) {
            addLeft(p, p > 16000 ? 1300 : 1200);
            addRight(p, p > 16000 ? 1280 : 1150);
        }
        d->computeTractorDimensions();
        // Only frames below 15000 give the width: 1200 + 1150 = 2350. The length still spans 20000
        // to 10000.
        QCOMPARE(d->dimensions().width, 2350.f);
        QCOMPARE(d->dimensions().length, 10000.f);
    }

    void tractorEmptyLists()
    {
        d->computeTractorDimensions();
        QCOMPARE(d->dimensions().width, 0.f);
        QCOMPARE(d->dimensions().length, -30000.f);
    }

    void imageNameIsBracedUuid()
    {
        addLeft(12000, 1200);
        d->computeDimensions();
        const std::string a = d->imageName();
        // A braced UUID is 36 characters plus two braces, 38 in all. Each computeDimensions call
        // must produce a new name.
        QCOMPARE(a.size(), size_t(38));
        QCOMPARE(a.front(), '{');
        QCOMPARE(a.back(), '}');
        d->computeDimensions();
        QVERIFY(d->imageName() != a);
    }
};

QTEST_GUILESS_MAIN(TestDimensions)
#include "tst_dimensions.moc"
