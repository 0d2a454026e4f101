// Pictures read and scaled off the GUI thread: what comes back for a file, a missing or
// broken one, the newest request of a place winning over an older one, a cancelled read
// never arriving, and live frames skipped but for the newest.
#include "views/PictureLoader.h"

#include <QColor>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

QImage filled(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Every job has ended and every answer has been delivered.
void settle()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

} // namespace

class TestPictureLoader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString write(const QString &name, const QImage &image)
    {
        const QString path = m_dir.filePath(name);
        if (!image.save(path, "JPG"))
            qWarning("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void readsAndScales_data()
    {
        QTest::addColumn<QString>("file"); // "" for a missing file, "broken" for bytes that are no picture
        QTest::addColumn<bool>("ok");
        QTest::newRow("camera picture") << "1.jpg" << true;
        QTest::newRow("missing") << "" << false;
        QTest::newRow("not a picture") << "broken" << false;
    }
    void readsAndScales()
    {
        QFETCH(QString, file);
        QFETCH(bool, ok);
        QString path = m_dir.filePath("none.jpg");
        if (file == "broken") {
            path = m_dir.filePath("broken.jpg");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xff\xd8 no picture");
        } else if (!file.isEmpty()) {
            path = write(file, filled({1280, 960}, Qt::green));
        }
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        loader.load(11, path, QSize(183, 122));
        QVERIFY(loaded.isEmpty()); // never inside the call
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0][0].toInt(), 11);
        QCOMPARE(loaded[0][2].toBool(), ok);
        const QImage picture = loaded[0][1].value<QImage>();
        if (ok) {
            QCOMPARE(picture.size(), QSize(183, 122));
            QVERIFY(picture.pixelColor(90, 60).green() > 200);
        } else {
            QVERIFY(picture.isNull());
        }
    }

    void newestRequestWinsAndCancelledNeverArrives()
    {
        const QString red = write("red.jpg", filled({640, 480}, Qt::red));
        const QString blue = write("blue.jpg", filled({64, 48}, Qt::blue));
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        loader.load(11, red, QSize(32, 24));
        loader.load(11, blue, QSize(32, 24));
        loader.load(12, red, QSize(32, 24));
        loader.cancel(12);
        settle();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0][0].toInt(), 11);
        QVERIFY(loaded[0][1].value<QImage>().pixelColor(16, 12).blue() > 200);
    }

    void liveFramesKeepTheNewest()
    {
        PictureLoader loader;
        QSignalSpy loaded(&loader, &PictureLoader::loaded);
        const QList<QColor> colours{Qt::red, Qt::green, Qt::yellow, Qt::cyan, Qt::blue};
        for (const QColor &c : colours)
            loader.scale(1, filled({1920, 1080}, c), QSize(370, 200));
        // The frame being scaled and the newest one; those between are skipped (the first
        // ends on this thread's event loop, which does not run before this point).
        QTRY_COMPARE(loaded.size(), 2);
        settle();
        QCOMPARE(loaded.size(), 2);
        const QImage last = loaded.last()[1].value<QImage>();
        QCOMPARE(last.size(), QSize(370, 200));
        QCOMPARE(last.pixelColor(10, 10), QColor(Qt::blue));
        QCOMPARE(loaded.first()[1].value<QImage>().pixelColor(10, 10), QColor(Qt::red));
    }
};

QTEST_MAIN(TestPictureLoader)
#include "tst_pictureloader.moc"
