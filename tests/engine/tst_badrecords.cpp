// Damaged and hostile side record files: every one gets a clear result, none a crash, a
// hang or a read out of range (run these under -DLANE_ENABLE_ASAN=ON as well).
#include "EngineFixture.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace {

// A well-formed six-field header. The refused rows vary its second and third fields as start and
// end. 500 - 265 gives the 235 distances that toleratedLines expects on each frame line.
const QByteArray kHeader = "1\t265\t500\t-1708\t3200\t0\n";

// One line of 235 equal distances. It comes straight after the header, as the background line that
// every frame line follows; "header only" yields no frame, and a 10- or 400-value line here is
// still accepted.
QByteArray background()
{
    return tabList(repeated(235, 4000)) + "\n";
}

// The generator is seeded, so each run writes the same bytes and a failing row can be repeated.
// With newlines false, every '\n' becomes 'x', so the whole buffer stays one line.
QByteArray randomBytes(int size, quint32 seed, bool newlines)
{
    QRandomGenerator gen(seed);
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i) {
        char c = char(gen.bounded(256));
        if (!newlines && c == '\n')
            c = 'x';
        out[i] = c;
    }
    return out;
}

// Gives count distances of 4000, with indices 60 to 139 set to 2500 where they exist. With count
// 200 the whole 2500 run is present. A count below 60 leaves every value at 4000.
QList<int> vehicleDistances(int count)
{
    QList<int> d = repeated(count, 4000);
    // std::min keeps the index inside d when count is below 140.
    for (int i = 60; i < std::min(count, 140); ++i)
        d[i] = 2500;
    return d;
}

} // namespace

class TestBadRecords : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;

private slots:
    // Each test function gets a new EngineFixture, and cleanup deletes it.
    void init() { fx = new EngineFixture; }
    void cleanup() { delete fx; }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header with four fields") << QByteArray("1\t265\t500\t-1708\n") + background();
        QTest::newRow("header with one field") << QByteArray("1\n") + background();
        QTest::newRow("start below 0") << QByteArray("1\t-1\t234\t-1708\t3200\t0\n") + background();
        QTest::newRow("end past 529") << QByteArray("1\t300\t530\t-1708\t3200\t0\n") + background();
        QTest::newRow("end before start") << QByteArray("1\t500\t265\t-1708\t3200\t0\n") + background();
        QTest::newRow("one beam") << QByteArray("1\t265\t266\t-1708\t3200\t0\n") + background();
        QTest::newRow("non-numeric header") << QByteArray("a\tb\tc\td\te\tf\n") + background();
        // 1 MiB of random bytes with no line end, so there is no header line to split into fields.
        QTest::newRow("binary without line ends") << randomBytes(1 << 20, 7, false);
        // A first line of non-numeric bytes split by one tab, then 1 MiB of random bytes that may
        // hold line ends.
        QTest::newRow("binary with line ends") << QByteArray("\x01\x02\xff\t\x80\n") + randomBytes(1 << 20, 8, true);
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        // analyse is given the prefix "bad$" without a digit, so both numbered files get the same
        // damaged content. readSideRecord is given only the first.
        const QString file = fx->write("bad$0.rec", content);
        fx->write("bad$1.rec", content);
        PassageAnalysis d;
        // ignoreMessage swallows one matching warning and fails the test if none arrives. That is
        // why a second one is registered before analyse.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("side record"));
        QVERIFY(!d.readSideRecord(file.toStdString()));
        QVERIFY(d.leftFrames().empty());
        // Through the whole analysis it is an unreadable recording.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("side record"));
        const PassageResult r = PassageAnalysis::analyse(fx->path("bad$").toStdString(), AnalysisConfig());
        QCOMPARE(r.outcome, PassageOutcome::FileReadFailed);
        QVERIFY(!r.leftFrames);
    }

    void toleratedLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("warns"); // lines that do not hold the header's count are reported
        // Lines of 200, 300 or 2 distances against the header's 235 still give one frame each,
        // with a warning. The loop in toleratedLines checks that even the 300-distance line yields
        // at most 235 points.
        QTest::newRow("fewer distances than the count")
            << kHeader + background() + frameLine(1, "1", 9000, vehicleDistances(200)) + "\n" << 1 << true;
        QTest::newRow("more distances than the count")
            << kHeader + background() + frameLine(1, "1", 9000, vehicleDistances(300)) + "\n" << 1 << true;
        QTest::newRow("two distances")
            << kHeader + background() + frameLine(1, "1", 9000, {4000, 4000}) + "\n" << 1 << true;
        // Non-numeric fields are taken silently and still count as a frame.
        QTest::newRow("non-numeric fields")
            << kHeader + background() + "1\tabc\txyz\t" + QByteArray("q\t").repeated(235) + "\n" << 1 << false;
        // 1e400 is beyond double range and 99999999999999999 beyond int. The line still gives one
        // frame and no warning.
        QTest::newRow("huge numbers")
            << kHeader + background() + "1\t1e400\t99999999999999999\t" + QByteArray("-99999999999\t").repeated(235) + "\n" << 1 << false;
        QTest::newRow("header only") << kHeader << 0 << false;
        QTest::newRow("short background")
            << kHeader + tabList(repeated(10, 4000)) + "\n" + frameLine(1, "1", 9000, vehicleDistances(235)) + "\n" << 1 << false;
        QTest::newRow("long background")
            << kHeader + tabList(repeated(400, 4000)) + "\n" + frameLine(1, "1", 9000, vehicleDistances(235)) + "\n" << 1 << false;
        // A 200000-byte line of digits is skipped with a warning, and the frame after it is still
        // read.
        QTest::newRow("overlong line skipped")
            << kHeader + background() + QByteArray(200000, '7') + "\n" + frameLine(1, "1", 9000, vehicleDistances(235)) + "\n" << 1 << true;
        // The length 13 is passed because the literal holds NUL bytes, and without it the array
        // would end at the first NUL. The NUL field is the first of 235 distances, so no warning
        // is expected.
        QTest::newRow("NUL bytes in a line")
            << kHeader + background() + QByteArray("1\t1\t9000\t\0\0\0\t", 13) + tabList(repeated(234, 4000)) + "\n" << 1 << false;
        // kHeader is const, so it is copied before replace. Only the header's line end becomes
        // '\r'. The file is still accepted but yields no frame.
        QTest::newRow("CR only line ends")
            << QByteArray(kHeader).replace('\n', '\r') + background() << 0 << false;
    }
    void toleratedLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, frames);
        QFETCH(bool, warns);
        const QString file = fx->write("t$1.rec", content);
        PassageAnalysis d;
        // Registered only for warns rows; a registered warning that never arrives fails the row.
        if (warns)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("damaged or do not hold 235"));
        QVERIFY(d.readSideRecord(file.toStdString()));
        QCOMPARE(int(d.leftFrames().size()), frames);
        for (const ScanFrame &f : d.leftFrames())
            QVERIFY(f.points.size() <= 235);
    }

    void hundredMegabytes_data()
    {
        QTest::addColumn<bool>("lines");
        QTest::newRow("one line of binary") << false;
        QTest::newRow("frame lines") << true;
    }
    void hundredMegabytes()
    {
        QFETCH(bool, lines);
        // 100 MiB = 104857600 bytes.
        const qint64 target = 100LL * 1024 * 1024;
        QFile f(fx->path("big$1.rec"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        qint64 written = 0;
        int frameCount = 0;
        if (lines) {
            written += f.write(kHeader + background());
            QByteArray block;
            // One 64-line block with positions 20000 down to 19937 and CRLF line ends, written
            // repeatedly.
            for (int i = 0; i < 64; ++i)
                block += frameLine(1, "1.5", 20000 - i, repeated(235, 4000)) + "\r\n";
            const int perBlock = 64;
            // The loop writes whole blocks until 100 MiB is reached, so frameCount is a multiple
            // of 64 equal to the frame lines in the file.
            while (written < target) {
                written += f.write(block);
                frameCount += perBlock;
            }
        } else {
            // The same 1 MiB newline-free chunk written about 100 times: a single line of 100 MiB
            // that must be refused with a warning.
            const QByteArray chunk = randomBytes(1 << 20, 9, false);
            while (written < target)
                written += f.write(chunk);
        }
        f.close();
        PassageAnalysis d;
        if (lines) {
            QVERIFY(d.readSideRecord(f.fileName().toStdString()));
            // Every CRLF-ended frame line must be counted, so '\r' must not spoil a line.
            QCOMPARE(int(d.leftFrames().size()), frameCount);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("side record"));
            QVERIFY(!d.readSideRecord(f.fileName().toStdString()));
        }
        // Deletes the 100 MiB file so it does not stay on disk after the row.
        f.remove();
    }
};

QTEST_GUILESS_MAIN(TestBadRecords)
#include "tst_badrecords.moc"
