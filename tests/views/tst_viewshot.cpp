// viewshot as a user runs it: a generated recording through the pipeline and the 3D view
// into a PNG on the test's X display.
#include "TestPaths.h"
#include "support/XvfbDisplay.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TstViewshot : public QObject
{
    Q_OBJECT

    XvfbDisplay m_display;
    // The working directory of both tools: the generated recording and lane.ini are written here,
    // and so are the PNGs.
    QTemporaryDir m_dir;

    // Runs viewshot on the Xvfb display from the temporary directory. Returns −1 if it has not
    // finished within 60 s, otherwise its exit code. Standard output is captured only when asked
    // for.
    int run(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess p;
        p.setEnvironment(m_display.childEnvironment(QProcess::systemEnvironment()));
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral(LANE_BIN_DIR "/viewshot"), args);
        if (!p.waitForFinished(60000))
            return -1;
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitCode();
    }

private slots:
    // Generates the boxtruck recording and lane.ini once, for every test to read as T$0.rec.
    void initTestCase()
    {
        QVERIFY(m_display.isValid());
        QVERIFY(m_dir.isValid());
        QProcess gen;
        gen.setWorkingDirectory(m_dir.path());
        gen.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"), {"generate", "boxtruck", "T$", "--ini", "lane.ini"});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
    }

    void renders_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QSize>("size");
        // Without --size, the top preset yields 520 × 270.
        QTest::newRow("top") << QStringList{"--preset", "top"} << QSize(520, 270);
        QTest::newRow("front, declared") << QStringList{"--preset", "front", "--size", "640x360", "--declared",
                                                        "8800,2400,3400", "--check", "new"}
                                         << QSize(640, 360);
    }

    void renders()
    {
        QFETCH(QStringList, extra);
        QFETCH(QSize, size);
        const QString png = m_dir.filePath(QStringLiteral("%1.png").arg(QTest::currentDataTag()));
        QByteArray out;
        QCOMPARE(run(QStringList{"T$0.rec", "--ini", "lane.ini", "--out", png} + extra, &out), 0);
        QVERIFY(out.contains("points"));
        const QImage img(png);
        QCOMPARE(img.size(), size);
        // Counts strongly blue or strongly red pixels; more than 500 are taken as a drawn point
        // cloud.
        int blueOrRed = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                blueOrRed += (qBlue(c) > 200 && qRed(c) < 50) || (qRed(c) > 200 && qGreen(c) < 50);
            }
        QVERIFY(blueOrRed > 500);
    }

    void refusesBadInput_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // Bad arguments exit with 1 and an unreadable recording with 2. No row may leave x.png
        // behind.
        QTest::newRow("no preset") << QStringList{"T$0.rec", "--out", "x.png"} << 1;
        QTest::newRow("bad preset") << QStringList{"T$0.rec", "--preset", "back", "--out", "x.png"} << 1;
        QTest::newRow("bad size") << QStringList{"T$0.rec", "--preset", "top", "--size", "0x5", "--out", "x.png"} << 1;
        QTest::newRow("missing record") << QStringList{"none0.rec", "--preset", "top", "--out", "x.png"} << 2;
    }

    void refusesBadInput()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QCOMPARE(run(args), code);
        QVERIFY(!QFile::exists(m_dir.filePath("x.png")));
    }
};

QTEST_GUILESS_MAIN(TstViewshot)
#include "tst_viewshot.moc"
