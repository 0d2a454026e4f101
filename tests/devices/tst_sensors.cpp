// Light-curtain and distance-sensor readers against pseudo-terminal peers, the curtain's
// Modbus requests, "Pin.rec" lines and the station clock.
#include "PtyPeer.h"
#include "TestStation.h"
#include "devices/DistanceSensorReader.h"
#include "devices/FrontPositionSource.h"
#include "devices/LightCurtainReader.h"
#include "devices/ModbusRtu.h"
#include "devices/PositionTrack.h"
#include "devices/StationClock.h"

#include <QtTest>

#include <atomic>
#include <sys/resource.h>
#include <thread>

namespace {

// The front scanner as the curtain reader sees it.
class FrontPeer : public FrontPositionSource
{
public:
    // The reader's thread reads these while the test thread sets them, so both are atomic.
    int currentPosition() const override { return position; }
    bool isMeasuring() const override { return measuring; }
    std::atomic<int> position{0};
    std::atomic<bool> measuring{false};
};

// One curtain message: a space, a byte, then the beam bytes, padded to 34 bytes. The
// fill bytes avoid 0x20 so that only the leading space separates messages.
QByteArray curtainMessage(const QByteArray &beamBytes, int offset = 3)
{
    // kMessageLength is 34. The fill byte 0x11 is neither a space nor anything the tests expect as
    // beam data.
    QByteArray m(LightCurtainReader::kMessageLength, '\x11');
    m[0] = ' ';
    // Copies the beam bytes from offset 3 and drops any that would run past the message end.
    // curtainMessage("\x80") has 0x80 at index 3 and 0x11 everywhere else but the leading space.
    for (int i = 0; i < beamBytes.size() && offset + i < m.size(); ++i)
        m[offset + i] = beamBytes[i];
    return m;
}

double processCpuSeconds()
{
    // Adds user and system time for the process as a whole, so reader threads count too.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestSensors : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets a fresh TestStation, so COM mappings and settings never carry over.
    void init() { m_station = std::make_unique<TestStation>(); }
    void cleanup() { m_station.reset(); }

    // ---- Modbus -------------------------------------------------------------------
    void curtainRequests_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("bytes");
        // The expected requests are written as hex strings.
        QTest::newRow("registers 0x48")
            << 0 << hex("01100048000810" "0102030405060708090A0B0C0D0E0F10" "6080");
        QTest::newRow("registers 0x84") << 1 << hex("0110008400020406000000FAB4");
        QTest::newRow("coil 0") << 2 << hex("01050000ff008c3a");
    }
    void curtainRequests()
    {
        QFETCH(int, index);
        QFETCH(QByteArray, bytes);
        const QByteArray request = LightCurtainReader::configurationRequest(index);
        // Comparing spaced hex makes a mismatch readable in the failure output.
        QCOMPARE(request.toHex(' '), bytes.toHex(' '));
        QVERIFY(modbus::crcMatches(request));
    }

    void crcCatchesDamage()
    {
        QByteArray request = LightCurtainReader::configurationRequest(2);
        // Changing a single byte must break the CRC.
        request[3] = 1;
        QVERIFY(!modbus::crcMatches(request));
        // Two bytes are too short to carry a CRC over any data, so they never match.
        QVERIFY(!modbus::crcMatches(QByteArray("\x01\x02")));
    }

    // ---- curtain message cutting --------------------------------------------------
    void expandBits()
    {
        // Each byte becomes eight characters, most significant bit first: 0x80 gives "10000000"
        // and 0x01 gives "00000001".
        QCOMPARE(LightCurtainReader::expandBits("\x80\x01\xff\x00", 4),
                 QByteArray("10000000000000011111111100000000"));
    }

    void messageDecodedWhenTheNextBegins()
    {
        LightCurtainReader r;
        const QByteArray m = curtainMessage(QByteArray("\xff\x00\x81", 3));
        r.consume(m.constData(), int(m.size()));
        QVERIFY(r.beamState().isEmpty()); // it could still be followed by anything
        r.consume(" ", 1);
        const QString state = r.beamState();
        // 96 characters: 12 beam bytes by default, times 8 bits.
        QCOMPARE(state.size(), 96);
        // Bytes 0xff, 0x00 and 0x81 expand to these first 24 characters.
        QVERIFY(state.startsWith(QStringLiteral("111111110000000010000001")));
        // The single space stays pending as the start of the next message.
        QCOMPARE(r.pendingBytes(), 1);
    }

    // The decoded states depend on the byte stream only: the same stream read in two
    // pieces split at every position, or byte by byte, gives the same "Pin.rec" lines.
    void sameStatesWhateverTheSplit()
    {
        // Bytes before the first space belong to no message and are dropped.
        QByteArray stream = "\x01\x00junk";
        stream += curtainMessage(QByteArray("\xf0\x0f", 2));
        stream += curtainMessage(QByteArray("\x20\x33", 2)); // a beam byte that is a space
        stream += curtainMessage(QByteArray("\x81\x42", 2));
        stream += ' ' + QByteArray(10, '\x11');                // cut short by the next
        stream += curtainMessage(QByteArray("\x0f\xf0", 2));
        stream += curtainMessage(QByteArray("\x55\xaa", 2));
        // The closing space ends the last full message, so it is decoded.
        stream += ' ';
        QTemporaryDir dir;
        auto lines = [&](const QList<QByteArray> &pieces) {
            LightCurtainReader r;
            // Two beam bytes give 16-character lines.
            r.setBeamBytes(2);
            // The record is written to the base path plus "Pin.rec", here "sPin.rec".
            r.openRecord(dir.filePath(QStringLiteral("s")));
            for (const QByteArray &p : pieces)
                r.consume(p.constData(), int(p.size()));
            const auto record = r.closeRecord();
            // A record that did not finish whole yields a marker list, so the comparison below
            // fails visibly.
            if (!record || !record->finish().whole)
                return QList<QByteArray>{"record not written whole"};
            QFile f(dir.filePath(QStringLiteral("sPin.rec")));
            f.open(QIODevice::ReadOnly);
            QList<QByteArray> beams;
            for (const QByteArray &line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    beams << line.split('\t').last();
            return beams;
        };
        const QList<QByteArray> whole = lines({stream});
        // The message holding a space among its beam bytes and the short piece are no
        // messages.
        QCOMPARE(whole, (QList<QByteArray>{"1111000000001111", "1000000101000010", "0000111111110000",
                                           "0101010110101010"}));
        // Every two-piece split of the stream must give the same lines as the whole.
        for (int cut = 1; cut < stream.size(); ++cut)
            QCOMPARE(lines({stream.left(cut), stream.mid(cut)}), whole);
        QList<QByteArray> bytes;
        for (char c : stream)
            bytes << QByteArray(1, c);
        QCOMPARE(lines(bytes), whole);
    }

    void twoMessagesInOneRead()
    {
        LightCurtainReader r;
        r.setBeamBytes(12);
        const QByteArray first = curtainMessage(QByteArray("\xf0", 1));
        const QByteArray second = curtainMessage(QByteArray("\x0f", 1));
        const QByteArray both = first + second;
        r.consume(both.constData(), int(both.size()));
        QCOMPARE(r.beamState().size(), 96);
        QVERIFY(r.beamState().startsWith(QStringLiteral("11110000")));
        // The second message stays pending, all 34 bytes, until a later space shows where it ends.
        QCOMPARE(r.pendingBytes(), 34); // the second waits for the one after it
        const QByteArray third = curtainMessage(QByteArray("\x33", 1));
        r.consume(third.constData(), int(third.size()));
        // The third message's leading space completes the second, which becomes the beam state.
        QVERIFY(r.beamState().startsWith(QStringLiteral("00001111")));
    }

    void beamBytesFollowTheSetting_data()
    {
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("characters");
        // The characters are the setting times 8. Settings above 31 are cut to 31 (248
        // characters), and a negative setting gives no beam characters.
        QTest::newRow("12") << 12 << 96;
        QTest::newRow("1") << 1 << 8;
        QTest::newRow("31") << 31 << 248;
        QTest::newRow("40 is cut to 31") << 40 << 248;
        QTest::newRow("negative") << -3 << 0;
    }
    void beamBytesFollowTheSetting()
    {
        QFETCH(int, setting);
        QFETCH(int, characters);
        LightCurtainReader r;
        r.setBeamBytes(setting);
        // The second message is needed only for its leading space, which ends the first.
        const QByteArray two = curtainMessage("a") + curtainMessage("b");
        r.consume(two.constData(), int(two.size()));
        QCOMPARE(r.beamState().size(), characters);
    }

    void dataThatNeverFormsAMessage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each input is fed 50 times. The pending bytes must stay within two messages (68 bytes)
        // whatever arrives, so the buffer cannot grow without bound.
        QTest::newRow("no spaces") << QByteArray(5000, 'x');
        QTest::newRow("space then too much") << (' ' + QByteArray(100, 'y'));
        QTest::newRow("spaces too close") << QByteArray(" a b c d e f ");
        QTest::newRow("short message") << (' ' + QByteArray(20, 'z'));
    }
    void dataThatNeverFormsAMessage()
    {
        QFETCH(QByteArray, bytes);
        LightCurtainReader r;
        for (int i = 0; i < 50; ++i)
            r.consume(bytes.constData(), int(bytes.size()));
        QVERIFY(r.beamState().isEmpty());
        QVERIFY(r.pendingBytes() <= 2 * LightCurtainReader::kMessageLength);
    }

    // ---- curtain on a port --------------------------------------------------------
    void initializeWithoutPortGives1()
    {
        m_station->setIni(keys::CmlComPort, QStringLiteral("9")); // nothing behind COM9
        LightCurtainReader r;
        QCOMPARE(r.initialize(), int(LightCurtainReader::PortNotOpen));
        QVERIFY(!r.isReading());
    }

    void initializeSilentCurtainGives3()
    {
        PtyPeer curtain;
        // The curtain's port is mapped to a terminal whose other side never answers.
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        LightCurtainReader r;
        QCOMPARE(r.initialize(), int(LightCurtainReader::NoData));
        QVERIFY(!r.isReading());
        // After initialize, a silent curtain leaves the defaults: 12 beam bytes and an interval of
        // 5.
        QCOMPARE(r.beamBytes(), 12);
        QCOMPARE(r.interval(), 5);
        // Every request went out twenty times, CRCs intact.
        QByteArray expected;
        // Requests 0, 1 and 2 go out in that order, twenty copies each, one request's copies
        // before the next.
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 20; ++c)
                expected += LightCurtainReader::configurationRequest(i);
        QCOMPARE(curtain.receive(int(expected.size())), expected);
    }

    void initializeWorkingCurtainGives0()
    {
        PtyPeer curtain;
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        LightCurtainReader r;
        std::atomic<bool> stop{false};
        std::thread device([&] {
            // Sends once the configuration requests have arrived, as the curtain would.
            curtain.receive(25 * 20 + 13 * 20 + 8 * 20, 10000);
            while (!stop) {
                // Two messages per send, so the leading space of the second ends the first and it
                // can be decoded.
                curtain.send(curtainMessage("\x01\x02") + curtainMessage("\x03"));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
        const int result = r.initialize();
        // The thread keeps sending until initialize has returned, and is then joined before the
        // checks.
        stop = true;
        device.join();
        QCOMPARE(result, int(LightCurtainReader::Working));
        QCOMPARE(r.beamState().size(), 96);
    }

    void recordsPinLines()
    {
        PtyPeer curtain;
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        // Starts the station clock that dates the lines; their first field is checked below to be
        // a non-negative number.
        StationClock::start();
        FrontPeer front;
        front.position = 8123;
        front.measuring = true;
        LightCurtainReader r;
        r.setFrontScanner(&front);
        QVERIFY(r.startReading());
        QVERIFY(r.isReading());
        const QString base = m_station->filePath(QStringLiteral("R20261213_101010$"));
        r.openRecord(base);
        // The second message's space lets the first (0x80) be decoded while the front scanner
        // measures at 8123.
        QVERIFY(curtain.send(curtainMessage("\x80") + curtainMessage("\x01")));
        QTRY_VERIFY_WITH_TIMEOUT(r.beamState().startsWith(QStringLiteral("10000000")), 5000);
        front.measuring = false;
        front.position = 1;
        // Its space completes the 0x01 message, which is written after the front scanner has
        // stopped and moved to 1.
        QVERIFY(curtain.send(curtainMessage("\x40")));
        QTRY_VERIFY_WITH_TIMEOUT(r.beamState().startsWith(QStringLiteral("00000001")), 5000);
        const auto record = r.closeRecord();
        QVERIFY(record && record->finish().whole);
        r.stopReading();
        r.close();
        QVERIFY(!r.isReading());
        QCOMPARE(r.currentPosition(), 8123);

        QFile pin(base + QStringLiteral("Pin.rec"));
        QVERIFY(pin.open(QIODevice::ReadOnly | QIODevice::Text));
        const QList<QByteArray> lines = pin.readAll().split('\n');
        QCOMPARE(lines.size(), 3); // two lines and the empty rest after the last newline
        for (int i = 0; i < 2; ++i) {
            const QList<QByteArray> f = lines[i].split('\t');
            QCOMPARE(f.size(), 3);
            bool ok = false;
            QVERIFY(f[0].toDouble(&ok) >= 0 && ok);
            QCOMPARE(f[1], QByteArray("8123")); // taken while the front scanner measured
            QCOMPARE(f[2].size(), 96);
        }
        QVERIFY(lines[0].split('\t')[2].startsWith("10000000"));
        QVERIFY(lines[1].split('\t')[2].startsWith("00000001"));
        QVERIFY(lines[2].isEmpty());
    }

    void sendStopWritesThirtyEots()
    {
        PtyPeer curtain;
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        LightCurtainReader r;
        QVERIFY(r.startReading());
        r.sendStop();
        // sendStop writes thirty 0x04 bytes.
        QCOMPARE(curtain.receive(30), QByteArray(30, '\x04'));
        r.close();
    }

    // A new measurement reconfigures the curtain while the end of the passage before sends
    // its stop sequences: they go out one after the other on the port, never one inside
    // the other nor to a port the other has just closed.
    void stopSequenceWhileReconfigured()
    {
        PtyPeer curtain;
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        LightCurtainReader r;
        QVERIFY(r.startReading());
        // Three stop sequences make 90 bytes, sent while initialize writes its 60 requests.
        std::thread end([&r] {
            for (int i = 0; i < 3; ++i)
                r.sendStop();
        });
        const int result = r.initialize(); // a silent curtain
        end.join();
        r.close();
        QCOMPARE(result, int(LightCurtainReader::NoData));
        QByteArray requests;
        for (int i = 0; i < 3; ++i)
            for (int c = 0; c < 20; ++c)
                requests += LightCurtainReader::configurationRequest(i);
        // Reads all the requests plus the 90 stop bytes, with a 10 s limit.
        QByteArray got = curtain.receive(int(requests.size()) + 90, 10000);
        // The configuration has to appear as one unbroken block; after it is removed, only the
        // stop bytes may remain.
        const qsizetype at = got.indexOf(requests);
        QVERIFY2(at >= 0, "the configuration was interrupted");
        got.remove(at, requests.size());
        QCOMPARE(got, QByteArray(90, '\x04'));
    }

    // ---- positions at a scan's own time --------------------------------------------
    void positionAtATime_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<int>("position");
        // The track holds the samples 1.00 → 10000, 1.04 → 9960 and 1.08 → 9920, which is -1000
        // per second. A time between two samples is interpolated: 1.02 gives 9980. A time after
        // the newest is carried on at that speed: 1.10 gives 9920 - 20 = 9900.
        QTest::newRow("a sample") << 1.04 << 9960;
        QTest::newRow("between two") << 1.02 << 9980;
        QTest::newRow("after the newest") << 1.10 << 9900;
        // Carrying on stops 0.3 s past the newest sample: 9920 - 300 = 9620. A time before the
        // oldest sample takes the oldest position.
        QTest::newRow("far after: carried on 0.3 s only") << 5.0 << 9620;
        QTest::newRow("before the oldest") << 0.5 << 10000;
    }
    void positionAtATime()
    {
        QFETCH(double, time);
        QFETCH(int, position);
        PositionTrack track;
        int p = -1;
        // An empty track answers no time.
        QVERIFY(!track.at(1.0, &p));
        for (int i = 0; i < 3; ++i)
            track.add(1.0 + 0.04 * i, 10000 - 40 * i);
        QVERIFY(track.at(time, &p));
        QCOMPARE(p, position);
    }

    void scanTimesTakeTheLeastDelayedScan()
    {
        // Telegrams of a 25 Hz scanner reach the station late by varying amounts; the
        // stamps keep the scans 40 ms apart, dated by the least-delayed one.
        ScanTimes times;
        const double delays[] = {0.002, 0.030, 0.005, 0.020, 0.001, 0.045, 0.003, 0.010};
        for (int n = 1; n <= 60; ++n) {
            // Scan n is made every 0.04 s and arrives late by delays[n % 8]. The smallest delay,
            // 0.001 s, falls on n = 4, 12, 20 and so on.
            const double made = 100 + n * 0.04;
            const double stamp = times.stamp(n, made + delays[n % 8]);
            if (n > 25)
                QVERIFY(std::fabs(stamp - (made + 0.001)) < 1e-9);
            // A stamp is never later than the scan's own arrival.
            QVERIFY(stamp <= made + delays[n % 8]);
        }
        // A scanner that restarted counts from 1 again: its scans are dated afresh.
        QCOMPARE(times.stamp(1, 500.0), 500.0);
    }

    // ---- distance sensor ----------------------------------------------------------
    void distanceMessages_data()
    {
        QTest::addColumn<QList<int>>("history"); // before, previous
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("distance");
        QTest::newRow("six digits") << QList<int>{0, 0} << QByteArray("012345") << 12345;
        // Rows not read as a reading extrapolate from the two before: previous + (previous -
        // before). With 12400 and 12345, that is 12345 - 55 = 12290, and "ERROR!" after 1000 and
        // 1100 gives 1200.
        QTest::newRow("five chars extrapolated") << QList<int>{12400, 12345} << QByteArray("12345") << 12290;
        QTest::newRow("with line end") << QList<int>{0, 0} << QByteArray(" 08000\r\n") << 8000;
        QTest::newRow("no digits") << QList<int>{1000, 1100} << QByteArray("ERROR!\r\n") << 1200;
        // The text stops at the zero byte, leaving "12", so the value is extrapolated: 20 + 10 =
        // 30.
        QTest::newRow("zero byte cuts the text") << QList<int>{10, 20} << QByteArray("12\0" "45678", 8) << 30;
        QTest::newRow("negative") << QList<int>{0, 0} << QByteArray("-00500\r\n") << -500;
        // A reading too large for an int is clamped to INT_MAX.
        QTest::newRow("huge") << QList<int>{0, 0} << QByteArray("99999999999999") << 2147483647;
        // Extrapolated from readings at the ends of the range: bounded, never overflowing.
        QTest::newRow("extrapolated past INT_MAX") << QList<int>{0, 2147483647} << QByteArray("x\r\n\r\n") << 2147483647;
        // -2147483647 + (-2147483647 - 2147483647) falls below INT_MIN and is clamped to it.
        QTest::newRow("extrapolated past INT_MIN") << QList<int>{2147483647, -2147483647} << QByteArray("xxxxx") << -2147483647 - 1;
    }
    void distanceMessages()
    {
        QFETCH(QList<int>, history);
        QFETCH(QByteArray, text);
        QFETCH(int, distance);
        DistanceSensorReader r;
        // Feed the history as readings first.
        const QByteArray before = QByteArray::number(history[0]).rightJustified(6, '0');
        const QByteArray previous = QByteArray::number(history[1]).rightJustified(6, '0');
        r.consume(before.constData(), int(before.size()));
        r.consume(previous.constData(), int(previous.size()));
        r.consume(text.constData(), int(text.size()));
        QCOMPARE(r.currentDistance(), distance);
        // Each message shifts the history: the new value also becomes the previous, and the old
        // previous becomes the one before.
        QCOMPARE(r.previousDistance(), distance);
        QCOMPARE(r.distanceBefore(), history[1]);
    }

    void fourBytesOrFewerAreIgnored()
    {
        DistanceSensorReader r;
        r.consume("012345", 6);
        r.consume("1234", 4);
        QCOMPARE(r.currentDistance(), 12345);
        // The four-byte message shifts nothing, so only the first reading is on record.
        QCOMPARE(r.distanceBefore(), 0);
    }

    void distanceSensorOnAPort()
    {
        PtyPeer sensor;
        // The sensor's port is 2.
        QVERIFY(m_station->mapPort(2, sensor.slavePath()));
        const std::shared_ptr<StationClock> before = StationClock::start();
        DistanceSensorReader r;
        QVERIFY(r.open());
        QVERIFY(r.isReading());
        QVERIFY(sensor.send("015000\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(r.currentDistance(), 15000, 5000);
        // The reader's thread restarted the station clock.
        QVERIFY(StationClock::current() != before);
        r.stopReading();
        // stopReading returns before the thread has ended, so the test waits for it.
        QTRY_VERIFY_WITH_TIMEOUT(!r.isReading(), 5000);
        r.close();
        // The thread closed the port: the sensor side can be opened again.
        QVERIFY(r.open());
        r.close();
    }

    void distanceSensorWithoutPort()
    {
        // COM9 is not mapped, so open fails.
        m_station->setIni(keys::OdsComPort, QStringLiteral("COM9"));
        DistanceSensorReader r;
        QVERIFY(!r.open());
        QVERIFY(!r.isReading());
    }

    void distanceSensorSurvivesHangUp()
    {
        PtyPeer sensor;
        QVERIFY(m_station->mapPort(2, sensor.slavePath()));
        DistanceSensorReader r;
        QVERIFY(r.open());
        QVERIFY(sensor.send("010000\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(r.currentDistance(), 10000, 5000);
        sensor.closeKeeper();
        sensor.closeMaster();
        QTest::qWait(100);
        // A hang-up keeps the last distance and does not stop close from ending the reading.
        QCOMPARE(r.currentDistance(), 10000);
        r.close();
        QVERIFY(!r.isReading());
    }

    // ---- idle cost ----------------------------------------------------------------
    void idleReadersCostLittle()
    {
        PtyPeer curtain;
        PtyPeer sensor;
        QVERIFY(m_station->mapPort(7, curtain.slavePath()));
        QVERIFY(m_station->mapPort(2, sensor.slavePath()));
        // Starts a reader, measures the process's CPU use over 1.5 s, then stops it. The two
        // readers are measured one after the other, so each share is its own.
        const auto share = [](auto &&start, auto &&stop) {
            start();
            const double cpu0 = processCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const double cpu = processCpuSeconds() - cpu0;
            const double seconds = wall.elapsed() / 1000.0;
            stop();
            return 100.0 * cpu / seconds;
        };
        LightCurtainReader c;
        DistanceSensorReader d;
        const double curtainShare = share([&] { QVERIFY(c.startReading()); }, [&] { c.close(); });
        const double sensorShare = share([&] { QVERIFY(d.open()); }, [&] { d.close(); });
        qInfo("idle reader thread with its port monitor, share of one core: light curtain %.3f %%, "
              "distance sensor %.3f %%", curtainShare, sensorShare);
        // Far below a spinning loop's 100 %; the figures themselves go to the closing note.
        QVERIFY(curtainShare < 10.0);
        QVERIFY(sensorShare < 10.0);
    }

    // ---- station clock ------------------------------------------------------------
    void clockStartsAtZeroAndReplacesTheCurrent()
    {
        // start creates a new clock starting at zero and makes it the current one.
        const std::shared_ptr<StationClock> first = StationClock::start();
        QCOMPARE(StationClock::current(), first);
        const double a = first->elapsedSeconds();
        const double b = first->elapsedSeconds();
        QVERIFY(a >= 0 && b >= a && a < 60);
        const std::shared_ptr<StationClock> second = StationClock::start();
        QCOMPARE(StationClock::current(), second);
        // now() reads the current clock, the second one, which started later and so shows no more
        // time than the first.
        QVERIFY(StationClock::now() <= first->elapsedSeconds());
    }

    void clockMeasuresTheTickRate()
    {
        const std::shared_ptr<StationClock> clock = StationClock::start();
        // Before any tick the rate is 0, and a single tick gives no interval.
        QCOMPARE(clock->rate(), 0.0);
        clock->tick();
        QCOMPARE(clock->lastTickInterval(), 0.0);
        QElapsedTimer t;
        t.start();
        int ticks = 1;
        // About 10 ms per tick over 700 ms gives dozens of ticks, so the rate is well above 1.
        while (t.elapsed() < 700) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            clock->tick();
            ++ticks;
        }
        QCOMPARE(clock->tickCount(), static_cast<long long>(ticks));
        QVERIFY(clock->rate() > 1.0);
        QVERIFY(clock->lastTickInterval() > 0.0);
    }

private:
    // Recreated in init and destroyed in cleanup.
    std::unique_ptr<TestStation> m_station;
};

// Runs the tests under a QCoreApplication, whose event loop the QTRY macros spin.
QTEST_GUILESS_MAIN(TestSensors)
#include "tst_sensors.moc"
