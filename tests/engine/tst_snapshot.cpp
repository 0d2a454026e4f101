// The two result pictures: file names, size and format, the white picture of a short
// passage and the camera side of a reverse passage.
#include "EngineFixture.h"
#include "engine/SnapshotCanvas.h"
#include "platform/DrivePathMap.h"

#include <QDir>
#include <QImage>
#include <QTest>

namespace {

struct Ink
{
    int pixels = 0;
    double meanColumn = 0;
};

// Blue-ish pixels (the points) of a picture; JPEG blurs single pixels, so the test is loose.
Ink blueInk(const QImage &image)
{
    Ink ink;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qBlue(p) > qRed(p) + 25) {
                ++ink.pixels;
                sum += x;
            }
        }
    if (ink.pixels)
        ink.meanColumn = sum / ink.pixels;
    return ink;
}

int nonWhite(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) < 235 || qGreen(p) < 235 || qBlue(p) < 235)
                ++n;
        }
    return n;
}

} // namespace

class TestSnapshot : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;
    PassageAnalysis *d = nullptr;

    // A left side of `frames` frames from 20000 down; only the front half carries points,
    // so the cloud lies on one side of the picture's middle.
    void passage(int frames, bool reverse)
    {
        for (int i = 0; i < frames; ++i) {
            const int position = reverse ? 11000 + 1000 * i : 20000 - 1000 * i;
            const bool front = reverse ? position > 15500 : position > 15500;
            Points pts;
            if (front)
                for (int h = 500; h <= 3000; h += 100)
                    pts << qMakePair(1200, h);
            d->leftFrames().push_back(frameWith(position, pts));
        }
        d->setDimensions(2500, 3000, reverse ? -9000.f : 9000.f);
    }

    QImage render(bool sideView)
    {
        d->renderSnapshot(sideView);
        return QImage(d->snapshotPath(sideView));
    }

    using Points = QList<QPair<int, int>>;

private slots:
    void init()
    {
        fx = new EngineFixture;
        platform::DrivePathMap::setDataRoot(fx->dir.path());
        QDir(fx->dir.path()).mkpath("C/VMTemp");
        d = new PassageAnalysis;
        d->setImageName("{00000000-0000-0000-0000-000000000000}");
    }
    void cleanup()
    {
        delete d;
        platform::DrivePathMap::setDataRoot(QString());
        delete fx;
    }

    void fileNames()
    {
        const QString dir = fx->dir.filePath("C/VMTemp/");
        QCOMPARE(d->snapshotPath(true), dir + "{00000000-0000-0000-0000-000000000000}_1.jpg");
        QCOMPARE(d->snapshotPath(false), dir + "{00000000-0000-0000-0000-000000000000}_2.jpg");
    }

    void baselineJpegOfTheRightSize()
    {
        passage(10, false);
        QVERIFY(d->renderSnapshot(true));
        QFile f(d->snapshotPath(true));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.read(2) == QByteArray("\xff\xd8"));
        const QImage image(d->snapshotPath(true));
        QCOMPARE(image.size(), QSize(1024, 768));
        QVERIFY(!image.isGrayscale());
        QVERIFY(blueInk(image).pixels > 0);
    }

    void fewLeftFramesGiveAWhiteSideView()
    {
        passage(4, false);
        const QImage side = render(true);
        QVERIFY(!side.isNull());
        QCOMPARE(nonWhite(side), 0);
        const QImage top = render(false);
        QVERIFY(nonWhite(top) > 0);
        QVERIFY(blueInk(top).pixels > 0);
    }

    void sixLeftFramesAreDrawn()
    {
        passage(6, false);
        QVERIFY(nonWhite(render(true)) > 0);
    }

    void reversePassageLooksFromTheOtherSide()
    {
        passage(10, false);
        const Ink forward = blueInk(render(true));
        d->leftFrames().clear();
        passage(10, true);
        const Ink reverse = blueInk(render(true));
        QVERIFY(forward.pixels > 0 && reverse.pixels > 0);
        // The front of the vehicle (high positions) is on the left seen from +x and on the
        // right seen from -x.
        QVERIFY2(forward.meanColumn < 512, QByteArray::number(forward.meanColumn));
        QVERIFY2(reverse.meanColumn > 512, QByteArray::number(reverse.meanColumn));
    }

    void missingFolderIsCreated()
    {
        QDir(fx->dir.filePath("C/VMTemp")).removeRecursively();
        passage(10, false);
        QVERIFY(d->renderSnapshot(true));
        QVERIFY(!QImage(d->snapshotPath(true)).isNull());
    }

    void unwritableSnapshotIsAFailure()
    {
        // A file where the folder should be: nothing can be written there.
        QDir(fx->dir.filePath("C/VMTemp")).removeRecursively();
        QFile blocker(fx->dir.filePath("C/VMTemp"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        passage(10, false);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("snapshot not written"));
        QVERIFY(!d->renderSnapshot(true));
    }

    void encoderErrorIsReportedNotFatal()
    {
        // libjpeg refuses an empty image; the default handler would end the process.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("JPEG encoding failed"));
        QVERIFY(SnapshotCanvas(0, 0).toJpeg(100).isEmpty());
        QVERIFY(!SnapshotCanvas(4, 4).toJpeg(100).isEmpty());
    }

    void degenerateCameraStaysWhite()
    {
        // No travel: the side camera sits above the centre looking straight down its up axis.
        d->leftFrames().push_back(frameWith(10000, {{1200, 2000}}));
        d->setDimensions(2500, 3000, 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera undefined"));
        QCOMPARE(nonWhite(render(true)), 0);
    }

    void emptyListsStillWriteTheTopView()
    {
        d->setDimensions(0, 0, -30000);
        QVERIFY(!render(false).isNull());
    }

    void canvasProjectsTheCentre()
    {
        SnapshotCanvas c(1024, 768);
        c.setPerspective(40, 1.333, 1, 30000);
        QVERIFY(c.lookAt({0, 0, 10000}, {0, 0, 0}, {0, 1, 0}));
        c.drawPoint({0, 0, 0}, {0, 0, 255});
        QCOMPARE(int(c.pixel(512, 767 - 384).b), 255);
        QCOMPARE(int(c.pixel(512, 767 - 384).r), 0);
        // A line crossing behind the camera is clipped, not wrapped around.
        c.clear({255, 255, 255});
        c.drawLine({0, -100, 20000}, {0, -100, -20000}, {0, 0, 0});
        int drawn = 0;
        for (int y = 0; y < 768; ++y)
            drawn += c.pixel(512, y).r == 0;
        QVERIFY(drawn > 0 && drawn < 768);
    }
};

QTEST_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
