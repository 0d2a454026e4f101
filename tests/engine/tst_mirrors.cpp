// Mirror frames: removal of leading or trailing mirror-only frames, marking of frames
// wider than the body near the front, and the mirror window of passenger vehicles.
#include "EngineFixture.h"

#include <QTest>

using Points = QList<QPair<int, int>>;

namespace {

// With the extreme-x averages +1250 and -1250 the centre line is x = 0 and the body band
// runs from -600 to +600.
Points body(int n, int x = 0, int height = 2000)
{
    return Points(n, qMakePair(x, height));
}

Points mirror(int n)
{
    // Each point sits at x = 1500, past the +600 edge of the body band, at height 2000, so a frame
    // holding only these points has no body points.
    return Points(n, qMakePair(1500, 2000));
}

// Refills the list with n frames at positions first, first + step, first + 2·step and so on, each
// holding one point at x = extreme, height 2000. For example, n = 3, first 20000 and step -100
// give positions 20000, 19900 and 19800.
void fillLine(FrameList &list, int n, int first, int step, int extreme, bool left)
{
    list.clear();
    for (int i = 0; i < n; ++i)
        list.push_back(frameWith(first + step * i, {{extreme, 2000}}, left));
}

// Returns the indices of frames whose mirror flag is set, in list order, so tests can compare them
// against an expected list.
QList<int> marked(const FrameList &list)
{
    QList<int> out;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].mirror)
            out << int(i);
    return out;
}

} // namespace

class TestMirrors : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;
    // Rebuilt by remake, so each test gets a fresh analysis made from the settings as they stand
    // at that moment.
    PassageAnalysis *d = nullptr;

    // The analysis as the settings now stand.
    void remake()
    {
        delete d;
        d = new PassageAnalysis(AnalysisConfig::fromSettings());
        // Averages of +1250 and -1250 put the centre at 0, which gives the ±600 body band that the
        // point helpers assume.
        d->setExtremeXAverages(1250, -1250);
    }

private slots:
    void init()
    {
        fx = new EngineFixture;
        // The analysis is built only after the fixture exists, because remake reads the settings.
        remake();
    }
    void cleanup()
    {
        delete d;
        d = nullptr;
        delete fx;
    }

    void leftRemoval_data()
    {
        QTest::addColumn<Points>("firstFrame");
        QTest::addColumn<int>("left");
        // The first frame is removed with 6 body points but kept with 7. Points exactly ±600 from
        // the centre, or at height exactly 1000 even at x 1500, count as body; a point at 601 does
        // not. A frame without points is removed.
        QTest::newRow("6 body + 20 mirror points removed") << body(6) + mirror(20) << 2;
        QTest::newRow("7 body points stop the walk") << body(7) + mirror(20) << 3;
        QTest::newRow("x exactly c+600 is body") << body(7, 600) << 3;
        QTest::newRow("x at c+601 is mirror") << body(7, 601) << 2;
        QTest::newRow("x exactly c-600 is body") << body(7, -600) << 3;
        QTest::newRow("height exactly 1000 is body") << body(7, 1500, 1000) << 3;
        QTest::newRow("empty frame removed") << Points{} << 2;
    }
    void leftRemoval()
    {
        QFETCH(Points, firstFrame);
        QFETCH(int, left);
        FrameList &l = d->leftFrames();
        // Only the first frame changes between rows. The two frames behind it hold 7 body points
        // each, so the walk stops at them at the latest, and the last frame stays at 9920 in every
        // row.
        l.push_back(frameWith(10000, firstFrame));
        l.push_back(frameWith(9960, body(7)));
        l.push_back(frameWith(9920, body(7)));
        d->removeMirrorFrames();
        QCOMPARE(int(l.size()), left);
        QCOMPARE(l.back().position, 9920);
    }

    void rightRemovalStopsAtFirstBodyPoint()
    {
        FrameList &r = d->rightFrames();
        // On the right side the mirror points lie at -1500, beyond the band's -600 edge.
        r.push_back(frameWith(10000, {{-1500, 2000}, {-1500, 2100}}, false));
        r.push_back(frameWith(9960, {{-1500, 2000}, {0, 2000}}, false)); // one body point
        r.push_back(frameWith(9920, body(7), false));
        d->removeMirrorFrames();
        // The second frame holds one body point among its two, and that is enough to stop the
        // walk, so only the first frame goes.
        QCOMPARE(int(r.size()), 2);
        QCOMPARE(r.front().position, 9960);
    }

    void reverseRemovesTrailingFrames()
    {
        FrameList &l = d->leftFrames();
        l.push_back(frameWith(9000, body(7)));
        l.push_back(frameWith(9040, body(7)));
        // Positions rise here, and the two last frames are mirror-only; removal also works inward
        // from the end and drops them.
        l.push_back(frameWith(9080, mirror(20)));
        l.push_back(frameWith(9120, mirror(20)));
        d->removeMirrorFrames();
        QCOMPARE(int(l.size()), 2);
        QCOMPARE(l.back().position, 9040);
    }

    void allMirrorFramesEmptyTheList()
    {
        FrameList &l = d->leftFrames();
        for (int i = 0; i < 5; ++i)
            l.push_back(frameWith(10000 - 40 * i, mirror(10)));
        d->removeMirrorFrames();
        // When no frame has body points, every frame is removed.
        QVERIFY(l.empty());
    }

    void measureStartOneKeepsFrames()
    {
        // With this setting at 1, the leading mirror-only frame is kept.
        fx->setIni("Calibration", "MeasureStart ", "1");
        remake();
        FrameList &l = d->leftFrames();
        l.push_back(frameWith(10000, mirror(20)));
        l.push_back(frameWith(9960, body(7)));
        d->removeMirrorFrames();
        QCOMPARE(int(l.size()), 2);
    }

    void leadingTrim_data()
    {
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("jump");
        QTest::addColumn<int>("firstPosition");
        QTest::newRow("100 frames never trimmed") << 100 << 501 << 10000;
        QTest::newRow("101 frames, 501 above at frame 10") << 101 << 501 << 10501;
        QTest::newRow("101 frames, only 500 above") << 101 << 500 << 10000;
    }
    void leadingTrim()
    {
        QFETCH(int, frames);
        QFETCH(int, jump);
        QFETCH(int, firstPosition);
        FrameList &l = d->leftFrames();
        // Positions fall 10 mm per frame from 10000, and only frame 10 jumps to 10000 + jump. With
        // 101 frames and a jump of 501, the 10 frames before it are cut and the list starts at
        // 10501. A jump of 500 or a list of 100 frames leaves the list whole.
        for (int i = 0; i < frames; ++i) {
            int p = 10000 - 10 * i;
            if (i == 0)
                p = 10000;
            if (i == 10)
                p = 10000 + jump;
            l.push_back(frameWith(p, body(7)));
        }
        d->removeMirrorFrames();
        QCOMPARE(l.front().position, firstPosition);
        QCOMPARE(int(l.size()), firstPosition == 10000 ? frames : frames - 10);
    }

    void markingForward()
    {
        // Positions 20000 ... 10000: top 20000, span 10000, the mirror zone ends at the
        // first frame below 18334 (index 17 at 18300); the widest frame of the zone is at
        // 19500, so margin 1250 and threshold 18250.
        FrameList &l = d->leftFrames();
        fillLine(l, 101, 20000, -100, 1250, true);
        l[5] = frameWith(19500, {{1600, 2000}});
        l[17] = frameWith(18300, {{1600, 2000}}); // above the threshold: marked
        l[18] = frameWith(18200, {{1600, 2000}}); // below it: the zone has ended
        // Frame 50 is just as wide but lies far outside the mirror zone, so it stays unmarked.
        l[50] = frameWith(15000, {{1600, 2000}});
        d->markMirrorFrames(true);
        QCOMPARE(marked(l), (QList<int>{5, 17}));
    }

    void markingRight_data()
    {
        QTest::addColumn<int>("extreme");
        QTest::addColumn<bool>("mark");
        // The other frames stand at -800; a frame at -900 is wide enough to be marked, one at -700
        // is not.
        QTest::newRow("-900 against about 800") << -900 << true;
        QTest::newRow("-700 against about 800") << -700 << false;
    }
    void markingRight()
    {
        QFETCH(int, extreme);
        QFETCH(bool, mark);
        FrameList &r = d->rightFrames();
        fillLine(r, 101, 20000, -100, -800, false);
        r[3] = frameWith(19700, {{extreme, 2000}}, false);
        d->markMirrorFrames(false);
        QCOMPARE(r[3].mirror, mark);
        if (mark) // the wide frame lifts the average above the others
            QCOMPARE(marked(r), QList<int>{3});
    }

    void markingReverse()
    {
        FrameList &l = d->leftFrames();
        // Positions rise from 10000 to 20000, so the mirror zone lies at the end of the list:
        // frame 95 at 19500 is marked and frame 50 is not.
        fillLine(l, 101, 10000, 100, 1250, true);
        l[95] = frameWith(19500, {{1600, 2000}});
        l[50] = frameWith(15000, {{1600, 2000}});
        d->markMirrorFrames(true);
        QCOMPARE(marked(l), QList<int>{95});
    }

    void markingShortListsStayInside()
    {
        // For lists of one to five frames, in both directions, marking has to stay within the
        // list; the test passes if nothing fails along the way.
        for (int n = 1; n <= 5; ++n) {
            FrameList &l = d->leftFrames();
            fillLine(l, n, 10000, -40, 1250, true);
            d->markMirrorFrames(true);
            fillLine(l, n, 10000, 40, 1250, true);
            d->markMirrorFrames(true);
        }
        d->leftFrames().clear();
        d->markMirrorFrames(true); // empty list: nothing happens
    }

    void mirrorWindowForward()
    {
        // 200 frames 40 mm apart: a window of 320 mm holds 9 frames. Frames 20 to 24 are
        // wider; the first window holding all of them starts at 16 and is 9 frames long, so
        // frames 13 to 27 are marked (3 frames of margin on each side).
        FrameList &l = d->leftFrames();
        fillLine(l, 200, 20000, -40, 1000, true);
        for (int i = 20; i <= 24; ++i)
            l[size_t(i)] = frameWith(20000 - 40 * i, {{1100, 2000}});
        l[14].points.clear(); // a frame without points is not marked
        d->markMirrorWindow();
        QList<int> expected;
        for (int i = 13; i < 28; ++i)
            if (i != 14)
                expected << i;
        QCOMPARE(marked(l), expected);
        // Only the left side was filled, so the window marking leaves the right list empty.
        QVERIFY(d->rightFrames().empty());
    }

    void mirrorWindowRightSide()
    {
        FrameList &r = d->rightFrames();
        fillLine(r, 200, 20000, -40, -1000, false);
        for (int i = 30; i <= 34; ++i)
            r[size_t(i)] = frameWith(20000 - 40 * i, {{-1100, 2000}}, false);
        d->markMirrorWindow();
        // Wide frames 30 to 34 give marks from 23 to 37: the same window and margin as the forward
        // case, moved ten frames along.
        QCOMPARE(marked(r).front(), 23);
        QCOMPARE(marked(r).back(), 37);
    }

    void mirrorWindowEmpty()
    {
        // With no frames on either side, marking adds none.
        d->markMirrorWindow();
        QVERIFY(d->leftFrames().empty());
    }
};

QTEST_GUILESS_MAIN(TestMirrors)
#include "tst_mirrors.moc"
