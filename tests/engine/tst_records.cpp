// The record files: writing them, reading side records back (header, background, frame
// lines, speeds), the front record's axle events, and the names of a record set.
#include "EngineFixture.h"
#include "engine/RecordSet.h"
#include "engine/RecordFormat.h"
#include "engine/RecordStream.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <memory>
#include <random>
#include <utility>

// Qt Test cases for the record format. Each case writes side or front record text through the
// fixture, reads it back through PassageAnalysis::readSideRecord or the records functions, and
// compares the parsed fields, frames, speeds and events. The frame-line parser is checked against
// the general field splitter on random lines. RecordFile, RecordStream and RecordSlot are checked
// for write order, for when files appear on disk and for how they report failure. Data-driven
// cases pair a _data method, which declares columns and rows, with a method of the same name that
// fetches them.
class TestRecords : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;

private slots:
    void init() { fx = new EngineFixture; }
    void cleanup() { delete fx; }

    // Header fields are side flag, start, end, lateral offset, mounting height and rotate. A
    // missing or empty sixth field reads as rotate 0. The whole-table row gives 529 - 0 = 529
    // beams.
    void header_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("left");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rotate");
        QTest::newRow("six fields") << QByteArray("1\t265\t500\t-1708\t3200\t0") << true << 265 << 500 << -1708 << 3200 << 0;
        QTest::newRow("no rotate") << QByteArray("1\t265\t500\t-1708\t3200") << true << 265 << 500 << -1708 << 3200 << 0;
        QTest::newRow("rotate 3") << QByteArray("0\t270\t490\t1708\t5000\t3") << false << 270 << 490 << 1708 << 5000 << 3;
        QTest::newRow("trailing tab") << QByteArray("0\t265\t500\t1708\t3200\t") << false << 265 << 500 << 1708 << 3200 << 0;
        QTest::newRow("whole table") << QByteArray("1\t0\t529\t0\t100\t0") << true << 0 << 529 << 0 << 100 << 0;
    }
    void header()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, left);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(int, offset);
        QFETCH(int, height);
        QFETCH(int, rotate);
        // The background line holds end - start values, for example 500 - 265 = 235 values of
        // 4000, so its length matches the beam count the header implies. The CR LF ending checks
        // that the reader accepts it.
        const QString file = fx->write("h.rec", header + "\r\n" + tabList(repeated(end - start, 4000)) + "\r\n");
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(file.toStdString()));
        // The header's first field decides which scanner config the reader fills, so the row's
        // flag picks the one to inspect.
        const SideScannerConfig &s = left ? d.leftScanner() : d.rightScanner();
        QCOMPARE(s.side, left);
        QCOMPARE(s.start, start);
        QCOMPARE(s.end, end);
        QCOMPARE(s.count, end - start);
        QCOMPARE(s.lateralOffset, offset);
        QCOMPARE(s.mountingHeight, height);
        QCOMPARE(s.rotate, rotate);
        QCOMPARE(int(s.background.size()), end - start);
        QCOMPARE(s.background.front(), 4000);
        // After reading the header and background lines, the reader is expected to leave the
        // config in state 6 with its background marked ready.
        QCOMPARE(s.state, 6);
        QVERIFY(s.backgroundReady);
    }

    void frameLineFieldsLikeTheGeneralReader()
    {
        // Random frame lines (fields of 0 to 9 digits, now and then a sign, junk or a
        // blank, 0 to 300 distances) parse as the field-by-field reader does: the first
        // distances stored, all counted. The bytes after the line are digits and TABs, so
        // a parser that reads past the line end shows it.
        std::mt19937 random(20261213);
        // pick(n) gives 0 to n-1 by modulo. The fixed seed makes every run check the same 3000
        // lines.
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        const char *junk[] = {"-", "+", "a", " ", ".", "x7"};
        for (int round = 0; round < 3000; ++round) {
            // Three head fields come before the distances. A line always has those three plus the
            // field after the last TAB, which is empty or "77". For example, two distances "a" and
            // "b" give "1\t10.5\t9000\ta\tb\t", which is 6 fields and 2 distances.
            std::string line = "1\t10.5\t9000\t";
            const int count = pick(301);
            const bool odd = pick(4) == 0;
            for (int i = 0; i < count; ++i) {
                std::string field;
                if (odd && pick(6) == 0)
                    field += junk[pick(6)];
                const int digits = pick(10);
                for (int d = 0; d < digits; ++d)
                    field += char('0' + pick(10));
                if (odd && pick(8) == 0)
                    field += junk[pick(6)];
                line += field + '\t';
            }
            if (pick(3) == 0)
                line += "77"; // text after the last TAB
            const size_t length = line.size();
            std::string buffer = line;
            // Every third padding byte is a TAB and the rest are '5'. The view passed below stops
            // at length, so any of these bytes reaching a stored value or a count shows the parser
            // overran the line.
            for (size_t k = 0; k < records::kLinePadding; ++k)
                buffer += k % 3 ? '5' : '\t';

            // One round in three caps storage at a random number from 0 to count. The others allow
            // the full maximum.
            const int store = pick(3) == 0 ? pick(count + 1) : records::kMaxStoredDistances;
            // got has one slot more than can be stored, and every slot starts at -1, so the slot
            // right after the last stored distance shows any write past the cap.
            std::vector<int32_t> got(records::kMaxStoredDistances + 1, -1);
            records::FrameLineHead head;
            records::parseFrameLine(std::string_view(buffer.data(), length), head, got.data(), store);

            // count + 8 slots exceed the count + 4 fields a line can have, so splitFields is never
            // cut short.
            std::vector<std::string_view> fields(size_t(count) + 8);
            const int n = records::splitFields(line, fields.data(), int(fields.size()));
            QCOMPARE(head.fields, n);
            QCOMPARE(head.distances, n - 4);
            QCOMPARE(head.position, 9000);
            // The parser may store no more than the distances found, the caller's cap and the
            // format's maximum, whichever is smallest.
            const int stored = std::min({head.distances, store, records::kMaxStoredDistances});
            for (int i = 0; i < stored; ++i)
                QCOMPARE(got[size_t(i)], records::leadingInt(fields[size_t(i) + 3]));
            QCOMPARE(got[size_t(stored)], -1);
        }
    }

    void backgroundDecimals()
    {
        // Header 265 to 268 gives three beams. Decimal and exponent values drop their fraction:
        // 4000.9 gives 4000, -12.7 gives -12 and 3e3 gives 3000.
        const QString file = fx->write("b.rec", "1\t265\t268\t-1708\t3200\t0\n4000.9\t-12.7\t3e3\t\n");
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(file.toStdString()));
        QCOMPARE(d.leftScanner().background, (std::vector<int32_t>{4000, -12, 3000}));
    }

    void frameLineSplits_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("LF") << QByteArray("\n");
    }
    void frameLineSplits()
    {
        QFETCH(QByteArray, ending);
        // 235 distances each followed by a TAB: 239 fields, 235 beams. Distances equal to
        // the background give no points but a frame.
        QByteArray text = "1\t265\t500\t-1708\t3200\t0" + ending + tabList(repeated(235, 4000)) + ending;
        text += frameLine(1, "12.5", 8000, repeated(235, 4000)) + ending;
        // The line has a leading side flag, then time and position, then a trailing empty field.
        text += "1\t13\t7000\t" + ending;   // three values: 4 fields, skipped
        text += ending;                     // empty line, skipped
        text += frameLine(1, "13.5", 7000, repeated(235, 4000)) + ending;
        const QString file = fx->write("f.rec", text);
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(file.toStdString()));
        // Only the two full frame lines become frames.
        QCOMPARE(int(d.leftFrames().size()), 2);
        QCOMPARE(d.leftFrames()[0].time, 12.5);
        QCOMPARE(d.leftFrames()[0].position, 8000);
        QCOMPARE(d.leftFrames()[1].position, 7000);
        QVERIFY(d.leftFrames()[0].points.empty());
        // Minimum and maximum come from the frame positions. The provisional length is 8000 - 7000
        // = 1000.
        QCOMPARE(d.minPosition(), 7000);
        QCOMPARE(d.maxPosition(), 8000);
        QCOMPARE(d.provisionalLength(), 1000.f);
        // The header's side flag 1 fills only the left side.
        QCOMPARE(d.rightFrames().size(), size_t(0));
    }

    void lineEndingsGiveSameFrames()
    {
        // A vehicle step in the middle of the range so that the frames carry points.
        QList<int> dist = repeated(235, 4000);
        for (int i = 100; i < 140; ++i)
            dist[i] = 2000;
        QByteArray lf = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        // Five frames 0.04 s apart, with positions 9000, 8960, ... falling 40 per frame.
        for (int k = 0; k < 5; ++k)
            lf += frameLine(1, QByteArray::number(10 + k * 0.04), 9000 - 40 * k, dist) + "\n";
        QByteArray crlf = lf;
        // The two files differ only in line endings, so the frames must agree in point count,
        // extremeX and mean height.
        crlf.replace("\n", "\r\n");
        PassageAnalysis a, b;
        QVERIFY(a.readSideRecord(fx->write("lf.rec", lf).toStdString()));
        QVERIFY(b.readSideRecord(fx->write("crlf.rec", crlf).toStdString()));
        QCOMPARE(a.leftFrames().size(), size_t(5));
        QCOMPARE(b.leftFrames().size(), size_t(5));
        // If there were no points, the comparisons below would agree trivially.
        QVERIFY(!a.leftFrames()[0].points.empty());
        for (size_t i = 0; i < 5; ++i) {
            QCOMPARE(a.leftFrames()[i].points.size(), b.leftFrames()[i].points.size());
            QCOMPARE(a.leftFrames()[i].extremeX, b.leftFrames()[i].extremeX);
            QCOMPARE(a.leftFrames()[i].meanHeight, b.leftFrames()[i].meanHeight);
        }
    }

    void lineWithoutFinalTabLosesLastDistance()
    {
        // The last ten beams are nearer than the background and all become points when the
        // line ends in TAB. Without the final TAB the last distance is the line's last field,
        // which is never a beam: one point fewer.
        QList<int> dist = repeated(235, 4000);
        for (int i = 225; i < 235; ++i)
            dist[i] = 2000;
        const QByteArray head = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        QByteArray cut = frameLine(1, "1", 9000, dist);
        // chop(1) removes the final TAB, so the last distance becomes the trailing field.
        cut.chop(1);
        PassageAnalysis a, b;
        QVERIFY(a.readSideRecord(fx->write("full.rec", head + frameLine(1, "1", 9000, dist) + "\n").toStdString()));
        // The test expects the reader to warn about the short line. An expected message that never
        // arrives fails the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("do not hold 235 distances"));
        QVERIFY(b.readSideRecord(fx->write("cut.rec", head + cut + "\n").toStdString()));
        QCOMPARE(a.leftFrames().size(), size_t(1));
        QCOMPARE(b.leftFrames().size(), size_t(1));
        QCOMPARE(a.leftFrames()[0].points.size(), size_t(10));
        QCOMPARE(b.leftFrames()[0].points.size(), size_t(9));
    }

    void speed_data()
    {
        QTest::addColumn<double>("dt");
        QTest::addColumn<float>("speed");
        // Both frames are 9000 - 8400 = 600 mm apart. At 0.6 s that gives 600 / 0.6 = 1000 mm/s.
        // At 0.4 s the pair spans no more than half a second and gives no speed.
        QTest::newRow("0.4 s apart: none") << 0.4 << 0.f;
        QTest::newRow("0.6 s apart: 1000 mm/s") << 0.6 << 1000.f;
    }
    void speed()
    {
        QFETCH(double, dt);
        QFETCH(float, speed);
        // Side flag 0 fills the right side, so the left maximum speed stays 0.
        QByteArray text = "0\t265\t500\t1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        text += frameLine(0, "10", 9000, repeated(235, 4000)) + "\n";
        text += frameLine(0, QByteArray::number(10 + dt), 8400, repeated(235, 4000)) + "\n";
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(fx->write("s.rec", text).toStdString()));
        QCOMPARE(d.rightMaxSpeed(), speed);
        QCOMPARE(d.leftMaxSpeed(), 0.f);
    }

    void slidingSpeedWindowTakesMaximum()
    {
        // 25 frames per second, 1000 mm/s then 1500 mm/s: the window of more than half a
        // second slides along and catches the faster part.
        QByteArray text = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        double pos = 20000;
        for (int i = 0; i < 100; ++i) {
            // Times carry two decimals: 10.00, 10.04, and so on. Moving 40 mm per 0.04 s is 1000
            // mm/s for the first 50 frames, and 60 mm per frame is 1500 mm/s after that.
            text += frameLine(1, QByteArray::number(10 + i * 0.04, 'f', 2), int(pos), repeated(235, 4000)) + "\n";
            pos -= i < 50 ? 40 : 60;
        }
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(fx->write("w.rec", text).toStdString()));
        // A window straddling the change gives a value between the two speeds. The upper bound
        // allows a little rounding above 1500.
        QVERIFY2(d.leftMaxSpeed() > 1400 && d.leftMaxSpeed() <= 1500.5f, QByteArray::number(d.leftMaxSpeed()));
    }

    void exponentTimeStamp()
    {
        QByteArray text = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        // Exponent form with a three-digit exponent, as timeText writes it, reads as 1.23457 ×
        // 10^6 = 1234570.
        text += frameLine(1, "1.23457e+006", 9000, repeated(235, 4000)) + "\n";
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(fx->write("e.rec", text).toStdString()));
        QCOMPARE(d.leftFrames()[0].time, 1234570.0);
    }

    void readResetsBoardResultsAndClearsOwnSide()
    {
        QByteArray text = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        text += frameLine(1, "1", 9000, repeated(235, 4000)) + "\n";
        const std::string file = fx->write("r.rec", text).toStdString();
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(file));
        // Reading the same file again must replace the frames, not add to them, and must leave
        // board height and cargo box length at 0.
        QVERIFY(d.readSideRecord(file));
        QCOMPARE(d.leftFrames().size(), size_t(1)); // the second read replaced the first
        QCOMPARE(d.leftBoardHeight(), 0);
        QCOMPARE(d.cargoBoxLength(), 0);
    }

    void extremeXAverage()
    {
        // One vehicle beam group at the same place in three frames: the average equals it.
        QList<int> dist = repeated(235, 4000);
        for (int i = 100; i < 140; ++i)
            dist[i] = 2000;
        QByteArray text = "1\t265\t500\t-1708\t3200\t0\n" + tabList(repeated(235, 4000)) + "\n";
        for (int k = 0; k < 3; ++k)
            text += frameLine(1, QByteArray::number(k), 9000, dist) + "\n";
        PassageAnalysis d;
        QVERIFY(d.readSideRecord(fx->write("x.rec", text).toStdString()));
        // Three identical frames give an average equal to any one of them. The second check keeps
        // the equality from passing on the value -9999.
        QCOMPARE(d.leftExtremeXAverage(), d.leftFrames()[0].extremeX);
        QVERIFY(d.leftFrames()[0].extremeX != -9999);
    }

    void missingFile()
    {
        PassageAnalysis d;
        // A file that cannot be opened makes the read return false.
        QVERIFY(!d.readSideRecord(fx->path("none0.rec").toStdString()));
    }

    void recordSetNames()
    {
        // The base path is built from index 0 and a date-time. The set text lists the side 0, side
        // 1 and front F files, each ended by ';'. Both the set text and a side file name give the
        // base back, and a name that does not match gives an empty string.
        const QString base = QStringLiteral("Datas//0//R20180915_131154$");
        QCOMPARE(records::recordBasePath(0, QDateTime(QDate(2018, 9, 15), QTime(13, 11, 54))), base);
        const QString text = records::recordSetText(base);
        QCOMPARE(text, base + "0.rec;" + base + "1.rec;" + base + "F.rec;");
        QCOMPARE(records::baseFromRecordSetText(text), base);
        QCOMPARE(records::baseFromSideFile(base + "1.rec"), base);
        QCOMPARE(records::baseFromSideFile(QStringLiteral("abc")), QString());
    }

    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QByteArray>("text");
        // The rows show six significant digits: 12.3456789 gives 12.3457 and 123456.7 gives
        // 123457. A million and very small values switch to exponent form with a three-digit
        // exponent.
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("fraction") << 12.3456789 << QByteArray("12.3457");
        QTest::newRow("large fixed") << 123456.7 << QByteArray("123457");
        QTest::newRow("million") << 1234567.0 << QByteArray("1.23457e+006");
        QTest::newRow("small") << 0.00001234 << QByteArray("1.234e-005");
    }
    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QByteArray, text);
        QCOMPARE(records::timeText(seconds), text);
    }

    // What the writers produce is what the reader takes back, through a file opened the way
    // the scanners open theirs.
    void writtenSideRecordReadsBack()
    {
        // Start 265 and end 270 mean five beams. Only three background values are given, so
        // sideRecordStart pads the list with two zeros, each followed by a TAB.
        const records::SideHeader header{true, 265, 270, -1708, 3200, 2};
        QByteArray out = records::sideRecordStart(header, {4000, 4001, 4002}); // two short
        QCOMPARE(out, QByteArray("1\t265\t270\t-1708\t3200\t2\n4000\t4001\t4002\t0\t0\t\n"));
        QByteArray line;
        // beginSideFrame writes the side flag, the time through timeText and the position.
        // appendListValue adds each value with a TAB, and endLine ends with LF.
        records::beginSideFrame(line, true, 1234567.0, 8000);
        for (int d : {3000, 3001, 3002, 3003, 3004})
            records::appendListValue(line, d);
        records::endLine(line);
        QCOMPARE(line, QByteArray("1\t1.23457e+006\t8000\t3000\t3001\t3002\t3003\t3004\t\n"));
        records::RecordFile file;
        QVERIFY(file.create(fx->path("w1.rec")));
        QVERIFY(file.write(out + line));
        QVERIFY(file.close());
        // A successful close leaves failed() false.
        QVERIFY(!file.failed());

        PassageAnalysis d;
        QVERIFY(d.readSideRecord(fx->path("w1.rec").toStdString()));
        const SideScannerConfig &c = d.leftScanner();
        QCOMPARE(c.start, 265);
        QCOMPARE(c.count, 5);
        QCOMPARE(c.rotate, 2);
        QCOMPARE(c.background, (std::vector<int32_t>{4000, 4001, 4002, 0, 0}));
        QCOMPARE(d.leftFrames().size(), size_t(1));
        QCOMPARE(d.leftFrames()[0].time, 1234570.0);
        QCOMPARE(d.leftFrames()[0].position, 8000);
    }

    // A record that cannot be written whole says so when it closes, and keeps saying so:
    // on a full device the buffered writes fail at the latest when they are flushed.
    void recordNotWrittenWhole_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("bytes");
        // A small write stays in the buffer and fails when close flushes it. A write beyond the
        // buffer fails earlier. A missing folder fails at create.
        QTest::newRow("device full, small write") << "/dev/full" << 100;
        QTest::newRow("device full, beyond the buffer") << "/dev/full" << 100000;
        QTest::newRow("folder missing") << "" << 100;
    }
    void recordNotWrittenWhole()
    {
        QFETCH(QString, path);
        QFETCH(int, bytes);
        if (path.isEmpty())
            path = fx->path("missing/R$1.rec");
        else if (!QFileInfo(path).isWritable())
            QSKIP("no writable full device here");
        records::RecordFile file;
        const bool created = file.create(path);
        // create fails only for the missing folder, yet in every row close must report the
        // failure.
        QCOMPARE(created, !path.contains("missing"));
        file.write(QByteArray(bytes, '7'));
        QVERIFY(!file.close());
        QVERIFY(file.failed());
        // The failure text names the file, which the check finds through QFileInfo::fileName.
        QVERIFY2(file.failure().contains(QFileInfo(path).fileName()), qPrintable(file.failure()));
        // Nothing more goes to a record that failed, and it stays failed.
        QVERIFY(!file.write("1\n"));
        QVERIFY(!file.close());

        // The same through the stream the recorders fill.
        records::RecordStream stream(path, "header\n");
        stream.append(QByteArray(bytes, '7'));
        const RecordClosed closed = stream.finish();
        QVERIFY(!closed.whole);
        QVERIFY2(closed.failure.contains(QFileInfo(path).fileName()), qPrintable(closed.failure));
    }

    // Opening, appending and ending a stream touch no file: that is drain's, with the header
    // first and every piece in order; after the end nothing more is taken.
    void recordStreamWritesOnlyWhenDrained()
    {
        const QString path = fx->path("s$1.rec");
        // The shared counter starts at 5 and ends at 8: the three pieces a, b and c are added, and
        // the header is not.
        auto counter = std::make_shared<std::atomic<long long>>(5);
        records::RecordStream stream(path, "H\n");
        stream.setWrittenCounter(counter);
        QVERIFY(stream.append("a\n"));
        QVERIFY(stream.append("b\n"));
        // Appending only queues text. The file does not exist until drain writes it.
        QVERIFY(!QFile::exists(path));
        stream.drain(false);
        QVERIFY(QFile::exists(path));
        QCOMPARE(stream.written(), 2LL);
        QVERIFY(stream.append("c\n"));
        // After end, append refuses new text. The stream counts as finished only once finish has
        // written the queued "c\n".
        stream.end();
        QVERIFY(!stream.append("d\n"));
        QVERIFY(!stream.finished());
        QVERIFY(stream.finish().whole);
        QVERIFY(stream.finished());
        // A second finish stays whole and writes nothing again, as the file contents below show.
        QVERIFY(stream.finish().whole);
        QCOMPARE(stream.written(), 3LL);
        QCOMPARE(counter->load(), 8LL);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(f.readAll(), QByteArray("H\na\nb\nc\n"));
    }

    // A recorder's slot: a record opened while one is open ends the first; the ended ones are
    // finished by drain if nobody finished them first.
    void recordSlotEndsAndDrains()
    {
        // A slot with nothing open refuses appends, and close returns null.
        records::RecordSlot slot;
        QVERIFY(!slot.append("x\n"));
        QVERIFY(!slot.close());
        slot.open(fx->path("first"), "1\n");
        QVERIFY(slot.append("a\n"));
        // Opening "second" ends "first", which is left for drain to finish.
        slot.open(fx->path("second"), "2\n");
        QVERIFY(slot.append("b\n"));
        // close hands back the open stream ended but not yet finished and leaves the slot empty.
        const std::shared_ptr<records::RecordStream> second = slot.close();
        QVERIFY(second && second->ended());
        QVERIFY(!slot.isOpen());
        // drain finishes both ended streams. written() counts the pieces a and b across both and
        // leaves out the headers.
        slot.drain();
        QVERIFY(second->finished());
        QCOMPARE(slot.written(), 2LL);
        // Each file holds its own header followed by its own piece.
        for (const auto &[name, text] : {std::pair{"first", "1\na\n"}, std::pair{"second", "2\nb\n"}}) {
            QFile f(fx->path(name));
            QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
            QCOMPARE(f.readAll(), QByteArray(text));
        }
    }

    void frontRecordLinesAndAxleEvents()
    {
        // A front header has three values, followed by a list line. Front frames carry time and
        // position but no side flag.
        QByteArray out = records::frontRecordStart(records::FrontHeader{390, 392, 1500}, {24000, 23000});
        records::beginFrontFrame(out, 10.5, 19000);
        records::appendListValue(out, 18000);
        records::appendListValue(out, 18100);
        records::endLine(out);
        QCOMPARE(out, QByteArray("390\t392\t1500\n24000\t23000\t\n10.5\t19000\t18000\t18100\t\n"));
        const QString path = fx->write("F.rec", out);

        // No block yet: no events.
        std::vector<records::AxleEvent> events{{1, 'B'}};
        QVERIFY(records::readAxleEvents(path, &events));
        QVERIFY(events.empty());

        const std::vector<records::AxleEvent> written{{20000, 'B'}, {19950, 'C'}, {16000, 'A'}};
        // The event block is framed by '%' lines, with one position, TAB, code line per event.
        QVERIFY(records::appendToRecord(path, records::axleEventBlock(written)));
        // A result line starting with '%' follows the block, and the read below must still return
        // just the three events.
        QVERIFY(records::appendToRecord(
            path, records::resultLine("WW202601010001", {"9000", QByteArray("\xd5\xc5\xc8\xfd"), "1"})));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith("%\n20000\tB\n19950\tC\n16000\tA\n%\n"
                                     "%WW202601010001\t9000\t\xd5\xc5\xc8\xfd\t1\n"));
        QVERIFY(records::readAxleEvents(path, &events));
        QCOMPARE(events.size(), written.size());
        for (size_t i = 0; i < written.size(); ++i) {
            QCOMPARE(events[i].position, written[i].position);
            QCOMPARE(events[i].code, written[i].code);
        }
        // A missing record makes readAxleEvents return false.
        QVERIFY(!records::readAxleEvents(fx->path("none.rec"), &events));
    }

    void curtainLine()
    {
        // Unlike frame lines, the curtain line ends with LF and has no TAB after the last field.
        QCOMPARE(records::curtainLine(12.5, 19000, "1100"), QByteArray("12.5\t19000\t1100\n"));
    }

    void numberParsing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("integer");
        QTest::addColumn<double>("number");
        // leadingInt takes a sign and digits and stops at the first other character, so "1.5e+003"
        // gives 1 while leadingDouble gives 1500. Junk, empty text and nan give 0, and an overlong
        // number is held at kValueBound.
        QTest::newRow("plain") << QByteArray("8000") << 8000 << 8000.0;
        QTest::newRow("negative") << QByteArray("-1708") << -1708 << -1708.0;
        QTest::newRow("junk after") << QByteArray("12abc") << 12 << 12.0;
        QTest::newRow("junk") << QByteArray("abc") << 0 << 0.0;
        QTest::newRow("empty") << QByteArray("") << 0 << 0.0;
        QTest::newRow("huge") << QByteArray("99999999999999999999") << records::kValueBound << 1e20;
        QTest::newRow("exponent") << QByteArray("1.5e+003") << 1 << 1500.0;
        QTest::newRow("nan") << QByteArray("nan") << 0 << 0.0;
    }
    void numberParsing()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, integer);
        QFETCH(double, number);
        const std::string_view v(text.constData(), size_t(text.size()));
        QCOMPARE(records::leadingInt(v), integer);
        QCOMPARE(records::leadingDouble(v), number);
    }
};

// Runs every private slot of TestRecords without a GUI application.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
