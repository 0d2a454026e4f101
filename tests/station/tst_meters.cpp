// The axle meter and the weighing unit on pseudo-terminals: letters, garbage, two letters
// in one read, frames split over several reads, minus-signed and truncated frames, a stale
// reading, a port that cannot be opened and a line that hangs up; the axle evaluation
// with its tables; the weight from the unit and from the weight file.
#include "config/StationSettings.h"
#include "station/meters/AxleEvaluation.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/records/FrontRecordFile.h"
#include "station/types/MeasuringItems.h"

#include "devices/PtyPeer.h"
#include "devices/TestStation.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QtTest>

using vehicletypes::VehicleKind;

namespace {

// Builds a weighing-unit frame as the tests send it: STX, the sign, the digits, a '0', the XOR of
// every byte after STX as two upper-case hex digits, then ETX. For '+' and "012345" the XOR over
// "+0123450" is 0x1A, so the frame is the twelve bytes STX "+01234501A" ETX, which the rows below
// cut at offsets 3 and 7.
QByteArray weighingFrame(char sign, const QByteArray &digits)
{
    QByteArray f;
    f += '\x02';
    f += sign;
    f += digits;
    f += '0';
    // The loop starts at index 1, so STX stays out of the checksum while the sign, the digits and
    // the trailing '0' are all folded in.
    char x = 0;
    for (int i = 1; i < f.size(); ++i)
        x ^= f[i];
    // number() gives lower-case hex without padding, so a checksum below 0x10, such as 0x0B, comes
    // out as "b"; it is then padded and upper-cased to "0B".
    f += QByteArray::number(uchar(x), 16).rightJustified(2, '0').toUpper();
    f += '\x03';
    return f;
}

// One wheel over the treadle: tyre on 100 mm before the A position, axle above 50 mm before.
AxleEvents wheels(const QList<int> &aPositions)
{
    // For {9900} this yields (10000,'B'), (9950,'C'), (9900,'A'): falling positions in B, C, A
    // order, which the evaluation rows treat as one wheel.
    AxleEvents e;
    for (int a : aPositions) {
        e.push_back({a + 100, 'B'});
        e.push_back({a + 50, 'C'});
        e.push_back({a, 'A'});
    }
    return e;
}

// The consecutive gaps are 4000, 3300, 1400, 1500, 1600, 1700, 1800 and 1900. The plain and
// tractor rows expect the leading gaps, and the kingpin rows take them from their start wheel
// onward.
const QList<int> kNine{20000, 16000, 12700, 11300, 9800, 8200, 6500, 4700, 2800};

using Distances = QList<int>; // -1: not given

Distances distances(const AxleEvaluation &r)
{
    // An empty entry becomes -1, so a result can be compared with a plain QList<int> in QCOMPARE;
    // every expected row below has four entries.
    Distances d;
    for (const auto &v : r.distances)
        d << (v ? *v : -1);
    return d;
}

} // namespace

// Registers AxleEvents with the meta-type system, so it can be a data column in evaluation_data
// and be read back with QFETCH.
Q_DECLARE_METATYPE(AxleEvents)

class TestMeters : public QObject
{
    Q_OBJECT
private:
    // Built afresh in init and dropped in cleanup, so port mappings and files from one test
    // function never reach the next.
    std::unique_ptr<TestStation> m_station;

private slots:
    // Silences the station.meters logging category for the whole run, so the expected hang-ups and
    // failed opens do not flood the output.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("station.meters=false")); }
    void init()
    {
        m_station = std::make_unique<TestStation>();
        // The weighing unit is on COM5 and the axle meter on COM3. The status texts checked below
        // name these same numbers, and mapPort(5, …) and mapPort(3, …) tie them to a
        // pseudo-terminal.
        StationSettings::setValue(keys::WeightComPort, 5);
        StationSettings::setValue(keys::AxisDistancePort, 3);
    }
    void cleanup() { m_station.reset(); }

    // ---- weighing unit -------------------------------------------------------------------

    void weighingFrames_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks"); // each written and polled in turn
        // The expected reading after all chunks are sent. It is the digits without leading zeros
        // ("012345" gives 12345, "000200" gives 200), or empty when no frame was accepted.
        QTest::addColumn<QString>("reading");
        const QByteArray f = weighingFrame('+', "012345");
        QTest::newRow("whole frame") << QList<QByteArray>{f} << "12345";
        // f.left(3) ends after the first digit and f.mid(3, 4) holds "1234", so no chunk holds a
        // whole frame and the checksum only arrives with the last chunk.
        QTest::newRow("split in three") << QList<QByteArray>{f.left(3), f.mid(3, 4), f.mid(7)} << "12345";
        QList<QByteArray> paced;
        for (char c : f)
            paced << QByteArray(1, c);
        // Twelve one-byte chunks, each read in its own poll, give the longest assembly path.
        QTest::newRow("byte by byte") << paced << "12345";
        // A frame with a '-' sign and a valid checksum still yields no reading.
        QTest::newRow("minus sign ignored") << QList<QByteArray>{weighingFrame('-', "000120")} << "";
        // The first five bytes never get their end. The expected 4560 shows that the cut frame is
        // dropped and does not spoil the whole frame after it.
        QTest::newRow("truncated, then whole")
            << QList<QByteArray>{f.left(5), weighingFrame('+', "004560")} << "4560";
        // Bytes before STX, a CR LF, and a stray ETX with letters after the real end must all be
        // skipped; the frame itself spans both chunks.
        QTest::newRow("garbage around") << QList<QByteArray>{"xx\r\n" + f.left(6), f.mid(6) + "\x03zz"} << "12345";
        // The explicit length 8 covers STX, the sign, "01", a space and "345". A space where a
        // digit belongs, with no checksum or ETX, must yield no reading.
        QTest::newRow("digit missing") << QList<QByteArray>{QByteArray("\x02+01 345", 8)} << "";
        // When one read carries two frames, the later value, 200, is the one left.
        QTest::newRow("two frames in one read")
            << QList<QByteArray>{weighingFrame('+', "000100") + weighingFrame('+', "000200")} << "200";
    }
    void weighingFrames()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QString, reading);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(m_station->mapPort(5, peer.slavePath()));
        WeightReader reader;
        // The spy records weightChanged; its last argument is compared with the reading at the
        // end.
        QSignalSpy changed(&reader, &WeightReader::weightChanged);
        QVERIFY(reader.start());
        QVERIFY(reader.isReading());
        for (const QByteArray &c : chunks) {
            QVERIFY(peer.send(c));
            // Each chunk in its own poll(s): wait until the line has been read empty.
            QTRY_VERIFY(reader.polls() > 0);
            // Waiting for two polls past the current count means at least one whole poll began
            // after the chunk arrived. So the next chunk lands in a later read, and split frames
            // really are split.
            const int polls = reader.polls();
            QTRY_VERIFY(reader.polls() > polls + 1);
        }
        QCOMPARE(reader.reading(), reading);
        // last() needs a non-empty spy, so the signal is only checked for rows that expect a
        // reading.
        if (!reading.isEmpty())
            QCOMPARE(changed.last().first().toString(), reading);
    }

    // The reading goes when frames stop, and the unit keeps being read.
    void staleReadingCleared()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(5, peer.slavePath()));
        WeightReader reader;
        QVERIFY(reader.start());
        QVERIFY(peer.send(weighingFrame('+', "015000")));
        QTRY_COMPARE(reader.reading(), QStringLiteral("15000"));
        // With no further frames, the reading must empty within five seconds of the last one.
        QTRY_COMPARE_WITH_TIMEOUT(reader.reading(), QString(), 5000);
        // A new frame after the clearing shows that the port stayed open and was polled through
        // the stale period.
        QVERIFY(peer.send(weighingFrame('+', "015010")));
        QTRY_COMPARE(reader.reading(), QStringLiteral("15010"));

        // Switched off: no polling, the port stays for the next switching-on.
        reader.stop();
        QVERIFY(!reader.isPolling());
        QVERIFY(reader.isPortOpen());
        QVERIFY(reader.start());
        QVERIFY(reader.isPolling());
    }

    // A port that is missing is reported once and opened when it appears; a hang-up is
    // reported, withdraws the reading and is recovered from the same way.
    void missingPortAndHangUp()
    {
        WeightReader reader;
        QSignalSpy status(&reader, &WeightReader::statusText);
        // No pseudo-terminal is mapped to COM5 yet, so start fails and reports it once.
        QVERIFY(!reader.start());
        QCOMPARE(status.size(), 1);
        // The text names the COM number that init put into WeightComPort.
        QCOMPARE(status[0][0].toString(), QStringLiteral("称重仪串口COM5无法打开！"));
        QVERIFY(!reader.isReading());

        // Held in a unique_ptr so the peer can be destroyed and replaced by a fresh one after the
        // hang-up.
        auto peer = std::make_unique<PtyPeer>();
        QVERIFY(m_station->mapPort(5, peer->slavePath()));
        // The reader keeps retrying on its own; five seconds are allowed for it to find the newly
        // mapped port.
        QTRY_VERIFY_WITH_TIMEOUT(reader.isPortOpen(), 5000);
        QCOMPARE(status.size(), 1); // the retries were quiet
        QVERIFY(peer->send(weighingFrame('+', "008000")));
        QTRY_COMPARE(reader.reading(), QStringLiteral("8000"));

        // Both ends are closed to produce a hang-up. The reader must then report it, drop the
        // reading and close its port.
        peer->closeKeeper();
        peer->closeMaster();
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status[1][0].toString(), QStringLiteral("称重仪串口COM5连接中断！"));
        // The reading is already empty when the second status arrives, without waiting for the
        // stale timeout.
        QCOMPARE(reader.reading(), QString());
        QVERIFY(!reader.isPortOpen());

        // The new peer has its own slave path, which is mapped to COM5 again; the assignment
        // destroys the old peer.
        peer = std::make_unique<PtyPeer>();
        QVERIFY(m_station->mapPort(5, peer->slavePath()));
        QTRY_VERIFY_WITH_TIMEOUT(reader.isPortOpen(), 5000);
        QVERIFY(peer->send(weighingFrame('+', "008100")));
        QTRY_COMPARE(reader.reading(), QStringLiteral("8100"));
        // After recovery the reader is polling again without start() being called.
        QVERIFY(reader.isPolling());
    }

    // GetWeight: the unit's reading while it is read, else the weight file.
    void getWeight()
    {
        VehicleForm form;
        // The weight file lives in the station sandbox. Its path goes into MeasureWeightFile,
        // which GetWeight reads when no reader is given.
        const QString file = m_station->filePath(QStringLiteral("Weight.txt"));
        StationSettings::setValue(keys::MeasureWeightFile, file);
        // With nullptr and no file, GetWeight fails and writes the reason to the form's info
        // label.
        QVERIFY(!GetWeight(form, nullptr));
        QCOMPARE(form.lb_InfoLabel.text, QStringLiteral("整备质量数据文件不存在！"));

        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Only the first line counts: 12760 is taken without its CR LF, and the 999 on the next
        // line is ignored.
        f.write("12760\r\n999\n");
        f.close();
        QVERIFY(GetWeight(form, nullptr));
        QCOMPARE(form.le_TotalWeight_m.text, QStringLiteral("12760"));

        // Owner-write-only makes the file unreadable for a normal user, which must fail with its
        // own info text.
        QVERIFY(f.setPermissions(QFileDevice::WriteOwner));
        if (!QFile(file).open(QIODevice::ReadOnly)) { // root reads anything
            QVERIFY(!GetWeight(form, nullptr));
            QCOMPARE(form.lb_InfoLabel.text, QStringLiteral("无法读取整备质量数据！"));
        }

        PtyPeer peer;
        QVERIFY(m_station->mapPort(5, peer.slavePath()));
        WeightReader reader;
        QVERIFY(reader.start());
        // With a started reader, GetWeight takes the value in edit_Weight rather than the weight
        // file, although no frame was sent.
        form.edit_Weight.text = QStringLiteral("13020");
        QVERIFY(GetWeight(form, &reader));
        QCOMPARE(form.le_TotalWeight_m.text, QStringLiteral("13020"));
    }

    // ---- axle meter --------------------------------------------------------------------

    void axleLetters()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(3, peer.slavePath()));
        AxleMeterReader reader;
        int position = 15000;
        // The lambda reads position by reference. Each event is stamped with the value position
        // has when its letter is read, so changing it between sends gives the events different
        // stamps.
        reader.setPositionSource([&position] { return position; });
        QVERIFY(reader.open());
        QVERIFY(!reader.isPolling()); // not before the measurement starts
        QVERIFY(peer.send("AAAA"));   // left over from before: dropped at the start
        // Waiting for the open port puts the stale letters on the line before startMeasure, which
        // must drop them.
        QTRY_VERIFY(reader.isPortOpen());
        reader.startMeasure();
        QVERIFY(reader.isPolling());

        QVERIFY(peer.send("B"));
        // Waiting for the B before changing position keeps it stamped 15000; otherwise it could be
        // read after the change.
        QTRY_COMPARE(reader.events().size(), size_t(1));
        position = 14950;
        QVERIFY(peer.send("\r\nxyz")); // garbage is no event
        QVERIFY(peer.send("CA"));      // two letters in one read: two events
        QTRY_COMPARE(reader.events().size(), size_t(3));
        // Events keep their arrival order. C and A share 14950 because both came in one read after
        // the change.
        QCOMPARE(reader.events()[0], (AxleEvent{15000, 'B'}));
        QCOMPARE(reader.events()[1], (AxleEvent{14950, 'C'}));
        QCOMPARE(reader.events()[2], (AxleEvent{14950, 'A'}));

        reader.stop();
        QVERIFY(!reader.isPolling());
        reader.clearEvents();
        QVERIFY(reader.events().empty());

        // The spy is set up only now, so the single entry is the hang-up report alone.
        QSignalSpy status(&reader, &AxleMeterReader::statusText);
        // Measuring restarts on the still-open port, so the hang-up happens while the reader is
        // polling.
        reader.startMeasure();
        peer.closeKeeper();
        peer.closeMaster();
        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toString(), QStringLiteral("轴距仪串口COM3连接中断！"));
    }

    // ---- axle evaluation ---------------------------------------------------------------

    void evaluation_data()
    {
        // Each row gives the events, the vehicle kind (as int), the start-axle text, whether the
        // kingpin is measured and its position, the four expected distances (-1 for none) and the
        // expected status text.
        QTest::addColumn<AxleEvents>("events");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("start");
        QTest::addColumn<bool>("pin");
        QTest::addColumn<int>("kingpin");
        QTest::addColumn<Distances>("expected");
        QTest::addColumn<QString>("status");
        const int plain = int(VehicleKind::Plain), tractor = int(VehicleKind::Tractor),
                  trailer = int(VehicleKind::Trailer);
        // Two wheels with A positions 9900 and 7910 give the single distance 1990. Later rows put
        // events before or after them and expect the same result.
        const AxleEvents part{{10000, 'B'}, {9950, 'C'}, {9900, 'A'}, {8000, 'B'}, {7960, 'C'}, {7910, 'A'}};
        QTest::newRow("plain, two wheels") << part << plain << "" << false << 0 << Distances{1990, -1, -1, -1} << "";
        // B, A, C is not the B, C, A order of a wheel, so these three are passed over before the
        // real wheels.
        AxleEvents shuffled{{100, 'B'}, {90, 'A'}, {95, 'C'}};
        shuffled.insert(shuffled.end(), part.begin(), part.end());
        QTest::newRow("out of order skipped") << shuffled << plain << "" << false << 0
                                              << Distances{1990, -1, -1, -1} << "";
        // The order is right but the positions rise (10000, 10200, 10300), so no wheel is counted.
        AxleEvents backwards{{10000, 'B'}, {10200, 'C'}, {10300, 'A'}};
        backwards.insert(backwards.end(), part.begin(), part.end());
        QTest::newRow("rising positions are no wheel") << backwards << plain << "" << false << 0
                                                       << Distances{1990, -1, -1, -1} << "";
        // A B and a C with no A after them form an incomplete last wheel, which adds no distance.
        AxleEvents cut = part;
        cut.push_back({6000, 'B'});
        cut.push_back({5950, 'C'});
        QTest::newRow("triple past the end") << cut << plain << "" << false << 0 << Distances{1990, -1, -1, -1} << "";
        // Only the first four gaps are given: 4000, 3300, 1400 and 1500.
        QTest::newRow("plain, nine wheels") << wheels(kNine) << plain << "" << false << 0
                                            << Distances{4000, 3300, 1400, 1500} << "";
        // With no events, every distance is absent and no status is set.
        QTest::newRow("no events") << AxleEvents{} << plain << "" << false << 0 << Distances{-1, -1, -1, -1} << "";
        // For tractors the start-axle text limits the count: "2" keeps one distance and "2.5"
        // keeps two. With only three wheels, "5" still stops at the two gaps there are.
        QTest::newRow("tractor 2") << wheels(kNine) << tractor << "2" << false << 0 << Distances{4000, -1, -1, -1} << "";
        QTest::newRow("tractor 2.5") << wheels(kNine) << tractor << "2.5" << false << 0
                                     << Distances{4000, 3300, -1, -1} << "";
        QTest::newRow("tractor 5, three wheels") << wheels(kNine.mid(0, 3)) << tractor << "5" << false << 0
                                                 << Distances{4000, 3300, -1, -1} << "";
        // Trailers by the start-axle table (calibration 10).
        QTest::newRow("trailer 2") << wheels(kNine) << trailer << "2" << false << 0
                                   << Distances{3610, 1700, 1800, 1900} << "";
        QTest::newRow("trailer 2.5") << wheels(kNine) << trailer << "2.5" << false << 0
                                     << Distances{3360, 1800, 1900, 2000} << "";
        QTest::newRow("trailer 3") << wheels(kNine) << trailer << "3" << false << 0
                                   << Distances{3610, 2300, 2400, 2500} << "";
        QTest::newRow("trailer 3.5") << wheels(kNine) << trailer << "3.5" << false << 0
                                     << Distances{3810, 1700, 1800, 1900} << "";
        // Start axle "4" without the kingpin leaves every distance empty.
        QTest::newRow("trailer 4 unchanged") << wheels(kNine) << trailer << "4" << false << 0
                                             << Distances{-1, -1, -1, -1} << "";
        // Missing gaps leave their distances out.
        QTest::newRow("trailer 2, four wheels") << wheels(kNine.mid(0, 4)) << trailer << "2" << false << 0
                                                << Distances{3610, 1700, -1, -1} << "";
        // With four wheels, start "3" gives nothing at all, while start "2" above keeps two
        // values.
        QTest::newRow("trailer 3, four wheels") << wheels(kNine.mid(0, 4)) << trailer << "3" << false << 0
                                                << Distances{-1, -1, -1, -1} << "";
        // With the kingpin (offset 50): start axle 3 is wheel 3, centre (12750 + 12700) / 2.
        QTest::newRow("kingpin before the wheel") << wheels(kNine) << trailer << "3" << true << 12000
                                                  << Distances{3610, 1400, 1500, 1600} << "";
        // Kingpin 15000 is above the centre. The expected 2325 equals 15000 − 12725 + 50, where 50
        // is the offset set in evaluation.
        QTest::newRow("kingpin behind the wheel") << wheels(kNine) << trailer << "3" << true << 15000
                                                  << Distances{2325, 1400, 1500, 1600} << "";
        // Start 4 uses wheel 4 (A 11300, centre 11325). Kingpin 11000 is below it, and the gaps
        // follow from wheel 4: 1500, 1600, 1700.
        QTest::newRow("kingpin, start 4") << wheels(kNine) << trailer << "4" << true << 11000
                                          << Distances{3360, 1500, 1600, 1700} << "";
        // Start 5 uses wheel 5 (A 9800, centre 9825). Kingpin 9000 is below it, and the gaps
        // follow: 1600, 1700, 1800.
        QTest::newRow("kingpin, start 5") << wheels(kNine) << trailer << "5" << true << 9000
                                          << Distances{3610, 1600, 1700, 1800} << "";
        // "3.5" is taken as start 3 and gives the same 2325 as the row with kingpin 15000.
        QTest::newRow("kingpin, start 3.5 counts as 3") << wheels(kNine) << trailer << "3.5" << true << 15000
                                                        << Distances{2325, 1400, 1500, 1600} << "";
        // With the kingpin measured, start axle 2 is refused: no distances are given, and this is
        // the only row that sets a status.
        QTest::newRow("kingpin, start 2") << wheels(kNine) << trailer << "2" << true << 15000
                                          << Distances{-1, -1, -1, -1} << "车轮定位参数输入错误，必须大于2";
        // Two wheels do not reach wheel 3, so nothing is given and no status is set.
        QTest::newRow("kingpin, too few wheels") << wheels(kNine.mid(0, 2)) << trailer << "3" << true << 15000
                                                 << Distances{-1, -1, -1, -1} << "";
        // Three wheels reach wheel 3 but leave no gap after it, so only the kingpin distance
        // remains.
        QTest::newRow("kingpin, last wheel") << wheels(kNine.mid(0, 3)) << trailer << "3" << true << 15000
                                             << Distances{2325, -1, -1, -1} << "";
    }
    void evaluation()
    {
        QFETCH(AxleEvents, events);
        QFETCH(int, kind);
        QFETCH(QString, start);
        QFETCH(bool, pin);
        QFETCH(int, kingpin);
        QFETCH(Distances, expected);
        QFETCH(QString, status);
        // The offset and calibration are the same for every row; the expected values above were
        // worked out with 50 and 10.
        AxleEvaluationInput in;
        // The kind column is an int and is cast back to VehicleKind here.
        in.kind = VehicleKind(kind);
        in.startAxis = start;
        in.kingpinMeasuring = pin;
        in.kingpinPosition = kingpin;
        in.offsetWheelPin = 50;
        in.calibration = 10;
        const AxleEvaluation r = evaluateAxles(events, in);
        QCOMPARE(distances(r), expected);
        QCOMPARE(r.status, status);
    }

    // Live: the events go to the front record as a "%" block; offline: the first block is
    // read back, the measured fields cleared first.
    void eventsThroughTheFrontRecord()
    {
        // frontrecord::filePath derives the front-record file from this base name ending in "$".
        const QString base = m_station->filePath(QStringLiteral("R20260101_100000$"));
        const QString frec = frontrecord::filePath(base);
        QFile f(frec);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The record starts with two tab-separated lines, so the event blocks are appended after
        // existing content and reading must find the first block past them.
        f.write("1\t10.5\t20000\t\n1\t10.54\t19960\t\n");
        f.close();

        VehicleForm form;
        form.recordBase = base;
        form.cb_VehicleType.text = QStringLiteral("X99 其他");
        const AxleEvaluationInput in = AxleEvaluationInput::fromSettings(form, 0);
        QCOMPARE(int(in.kind), int(VehicleKind::Plain));

        // A reader that never saw a port still evaluates (no events: nothing to give).
        AxleMeterReader reader;
        // This live evaluation writes an event block with no events to the front record; the
        // offline evaluation below reads that block first.
        AxleEvaluation r = evaluateAxleDistances(form, &reader, in);
        QCOMPARE(distances(r), (Distances{-1, -1, -1, -1}));

        // Events appended, then a result line, as the store does.
        const AxleEvents events = wheels({9900, 7910, 3000});
        // Appended after the empty block and followed by a result line, so the first block in the
        // file is still the empty one.
        QVERIFY(frontrecord::appendAxleEvents(frec, events));
        frontrecord::ResultLine line;
        line.recordNumber = QStringLiteral("01202601010001");
        QVERIFY(frontrecord::appendResultLine(frec, line));
        // A third block, which the offline read must not reach.
        QVERIFY(frontrecord::appendAxleEvents(frec, wheels({500, 100})));

        // offlineTest makes the evaluation take its events from the front record. The old text in
        // le_AxisDis4_m shows that the measured fields are cleared first.
        form.offlineTest = true;
        form.le_AxisDis4_m.text = QStringLiteral("old");
        r = evaluateAxleDistances(form, &reader, in);
        // The flag is consumed: evaluateAxleDistances sets offlineTest back to false.
        QVERIFY(!form.offlineTest);
        // The first block is the empty one of the first evaluation.
        QCOMPARE(distances(r), (Distances{-1, -1, -1, -1}));
        QVERIFY(form.le_AxisDis4_m.text.isEmpty());

        // Rebuilt with a single leading line, so the events block is now the first block.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("1\t10.5\t20000\t\n");
        f.close();
        QVERIFY(frontrecord::appendAxleEvents(frec, events));
        QVERIFY(frontrecord::appendResultLine(frec, line));
        AxleEvents back;
        // Reading back must return exactly the appended events.
        QVERIFY(frontrecord::readAxleEvents(frec, &back));
        QCOMPARE(back, events);
        form.offlineTest = true;
        // No reader is given, so the events come from the file: 9900 − 7910 = 1990 and 7910 − 3000
        // = 4910, also written into the form's first two distance fields.
        r = evaluateAxleDistances(form, nullptr, in);
        QCOMPARE(distances(r), (Distances{1990, 4910, -1, -1}));
        QCOMPARE(form.le_AxisDis1_m.text, QStringLiteral("1990"));
        QCOMPARE(form.le_AxisDis2_m.text, QStringLiteral("4910"));

        // Offline without a front record: said on the status line.
        form.offlineTest = true;
        form.recordBase = m_station->filePath(QStringLiteral("gone$"));
        evaluateAxleDistances(form, nullptr, in);
        // Only the start of the info text is fixed; the rest may vary.
        QVERIFY(form.lb_InfoLabel.text.startsWith(QStringLiteral("无法读取轴距数据")));
    }
};

// Runs under a QCoreApplication, whose event loop the QTRY waits process while the readers work.
QTEST_GUILESS_MAIN(TestMeters)
#include "tst_meters.moc"
