// ROD4 telegram commands, cutting and decoding. Commands and polls run over a real
// serial connection on a pseudo-terminal; cutting is also checked on the buffer directly.
#include "PtyPeer.h"
#include "devices/SerialCom.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "devices/rod4/ScanTelegram.h"

#include <QtTest>

#include <atomic>
#include <sys/resource.h>
#include <thread>

using Lidar::ROD4::AsciiRemoteProtocol;
using Lidar::ROD4::ScanMode;
using Lidar::ROD4::ScanTelegram;

namespace {

QByteArray framed(const QByteArray &payload)
{
    // Wraps a payload in STX and ETX; framed("M+") is the 4 bytes STX, 'M', '+', ETX.
    return '\x02' + payload + '\x03';
}

QByteArray polarPayload(int scan, const QList<int> &distances)
{
    // Builds a polar payload: the scan number as 10 digits, " 001 ", then each distance as 5
    // digits and a space. polarPayload(5, {1, 2}) gives "0000000005 001 00001 00002 ", 15 + 2 × 6
    // = 27 bytes.
    QByteArray p = QByteArray::number(scan).rightJustified(10, '0') + " 001 ";
    for (int d : distances)
        p += QByteArray::number(d).rightJustified(5, '0') + ' ';
    return p;
}

} // namespace

class TestRod4Protocol : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Each test gets its own pseudo-terminal, an open SerialCom on its slave side, and a
        // protocol bound to that connection.
        m_peer = std::make_unique<PtyPeer>();
        QVERIFY(m_peer->isValid());
        m_com = std::make_unique<Lidar::SerialCom>();
        m_com->setDeviceName(m_peer->slavePath());
        m_com->open();
        QVERIFY(m_com->isOpen());
        m_protocol = std::make_unique<AsciiRemoteProtocol>();
        // The protocol holds the connection without owning it. cleanup destroys the protocol
        // before the connection, so it never points at a destroyed SerialCom.
        m_protocol->setConnection(m_com.get());
    }
    void cleanup()
    {
        // The reset order is protocol, connection, peer: each is gone before what it uses.
        m_protocol.reset();
        m_com.reset();
        m_peer.reset();
    }

    // ---- commands -----------------------------------------------------------------
    void commands_data()
    {
        QTest::addColumn<int>("kind"); // 0 measurement, 1 delete, 2 create
        QTest::addColumn<QList<int>>("args");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QByteArray>("text");
        // The rows probe the limits of each command. Segments 1 and 12 pass while 0 and 13 are
        // refused; a last value of 528 passes and 529 is refused. The first value must lie below
        // the last, the fourth may not exceed 7, the fifth may not exceed 11, and negatives are
        // refused.
        QTest::newRow("M+") << 0 << QList<int>{1} << true << QByteArray("M+");
        QTest::newRow("M-") << 0 << QList<int>{0} << true << QByteArray("M-");
        QTest::newRow("DS 1") << 1 << QList<int>{1} << true << QByteArray("DS 1");
        QTest::newRow("DS 12") << 1 << QList<int>{12} << true << QByteArray("DS 12");
        QTest::newRow("DS 0") << 1 << QList<int>{0} << false << QByteArray();
        QTest::newRow("DS 13") << 1 << QList<int>{13} << false << QByteArray();
        QTest::newRow("CS side") << 2 << QList<int>{1, 265, 500, 0, 0} << true
                                 << QByteArray("CS 1 265 500 0 0");
        QTest::newRow("CS full") << 2 << QList<int>{12, 0, 528, 7, 11} << true
                                 << QByteArray("CS 12 0 528 7 11");
        QTest::newRow("CS first=last") << 2 << QList<int>{1, 300, 300, 0, 0} << false << QByteArray();
        QTest::newRow("CS segment 13") << 2 << QList<int>{13, 265, 500, 0, 0} << false << QByteArray();
        QTest::newRow("CS last 529") << 2 << QList<int>{1, 265, 529, 0, 0} << false << QByteArray();
        QTest::newRow("CS p4 8") << 2 << QList<int>{1, 265, 500, 8, 0} << false << QByteArray();
        QTest::newRow("CS p5 12") << 2 << QList<int>{1, 265, 500, 0, 12} << false << QByteArray();
        QTest::newRow("CS negative") << 2 << QList<int>{1, -5, 500, 0, 0} << false << QByteArray();
    }
    void commands()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, args);
        QFETCH(bool, sent);
        QFETCH(QByteArray, text);
        bool ok = false;
        // kind 0 sends the measurement switch, with a nonzero first argument meaning on; kind 1
        // deletes a segment; any other kind creates one from all five arguments.
        if (kind == 0)
            ok = m_protocol->setMeasurement(args[0] != 0);
        else if (kind == 1)
            ok = m_protocol->deleteSegment(args[0]);
        else
            ok = m_protocol->createSegment(args[0], args[1], args[2], args[3], args[4]);
        QCOMPARE(ok, sent);
        // A marker shows what came before it, and that nothing came for a refused command.
        QVERIFY(m_protocol->setMeasurement(true));
        // For "M+" the expected bytes are framed("M+") twice, 8 bytes. For a refused row such as
        // "DS 0" only the marker's 4 bytes are expected, so stray bytes from a refused command
        // would show up as a mismatch.
        const QByteArray expected = (sent ? framed(text) : QByteArray()) + framed("M+");
        QCOMPARE(m_peer->receive(expected.size()), expected);
    }

    void commandsNeedAConnection()
    {
        // No setConnection was called, so every command and read below fails.
        AsciiRemoteProtocol p;
        QVERIFY(!p.setMeasurement(true));
        QVERIFY(!p.createSegment(1, 265, 500, 0, 0));
        QCOMPARE(p.receive(), -1);
        // The output pointer and length are set to non-null, nonzero values before the poll, so
        // its false result does not depend on them starting empty.
        char *payload = reinterpret_cast<char *>(1);
        int length = 7;
        QVERIFY(!p.pollTelegram(&payload, &length));
    }

    void closedConnectionRefusesCommands()
    {
        // Binding alone is not enough: once the bound connection is closed, commands are refused
        // too.
        m_com->close();
        QVERIFY(!m_protocol->setMeasurement(true));
    }

    // ---- cutting ------------------------------------------------------------------
    void extract_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QByteArray>("rest");
        // Result codes in these rows: 0 means a telegram was cut, -2 means an STX is held without
        // its ETX, and -1 means no STX is held. Bytes before the first STX are dropped.
        QTest::newRow("stray bytes") << QByteArray("xy\x02M+\x03") << 0 << QByteArray("M+") << QByteArray();
        QTest::newRow("incomplete") << QByteArray("\x02" "12") << -2 << QByteArray() << QByteArray("\x02" "12");
        QTest::newRow("empty payload") << QByteArray("\x02\x03") << 0 << QByteArray() << QByteArray();
        QTest::newRow("single byte") << QByteArray("\x02") << -1 << QByteArray() << QByteArray("\x02");
        QTest::newRow("single other byte") << QByteArray("a") << -1 << QByteArray() << QByteArray("a");
        // With no STX anywhere, every byte but the last is dropped.
        QTest::newRow("garbage only") << QByteArray("abcdef") << -1 << QByteArray() << QByteArray("f");
        // The trailing STX is kept as the possible start of the next telegram.
        QTest::newRow("garbage then STX") << QByteArray("abc\x02") << -1 << QByteArray() << QByteArray("\x02");
        // Only the first telegram is cut; the second stays buffered for the next call.
        QTest::newRow("two telegrams") << QByteArray("\x02" "A\x03\x02" "B\x03") << 0 << QByteArray("A")
                                       << QByteArray("\x02" "B\x03");
        // ETX bytes that come before any STX are skipped as stray bytes.
        QTest::newRow("ETX before STX") << QByteArray("\x03\x03\x02" "C\x03") << 0 << QByteArray("C") << QByteArray();
        // A second STX inside a telegram does not restart it: the payload runs from the first STX
        // to the first ETX after it.
        QTest::newRow("nested STX") << QByteArray("\x02" "a\x02" "b\x03") << 0 << QByteArray("a\x02" "b")
                                    << QByteArray();
    }
    void extract()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, result);
        QFETCH(QByteArray, payload);
        QFETCH(QByteArray, rest);
        AsciiRemoteProtocol p;
        // appendBytes returns how many bytes it accepted; with room in the buffer that is all of
        // them.
        QCOMPARE(p.appendBytes(buffer.constData(), static_cast<int>(buffer.size())), int(buffer.size()));
        char *out = nullptr;
        int length = -1;
        QCOMPARE(p.extractTelegram(&out, &length), result);
        if (result == 0) {
            QVERIFY(out);
            QCOMPARE(QByteArray(out, length), payload);
            // The payload is NUL-terminated one byte past its length.
            QCOMPARE(out[length], '\0');
        } else {
            QVERIFY(!out);
            // Without a telegram the output pointer is set to null and the length to 0, replacing
            // the -1 set above.
            QCOMPARE(length, 0);
        }
        // Called on both paths: releaseTelegram also accepts null.
        AsciiRemoteProtocol::releaseTelegram(out);
        QCOMPARE(QByteArray(p.bufferData(), p.bufferedBytes()), rest);
    }

    void incompleteThenCompleted()
    {
        AsciiRemoteProtocol p;
        p.appendBytes("\x02" "12", 3);
        char *out = nullptr;
        int length = 0;
        // The partial telegram is kept in the buffer, so the bytes appended next complete it.
        QCOMPARE(p.extractTelegram(&out, &length), AsciiRemoteProtocol::kIncomplete);
        p.appendBytes("3\x03", 2);
        QCOMPARE(p.extractTelegram(&out, &length), AsciiRemoteProtocol::kTelegram);
        QCOMPARE(QByteArray(out, length), QByteArray("123"));
        AsciiRemoteProtocol::releaseTelegram(out);
        QCOMPARE(p.bufferedBytes(), 0);
    }

    void oversizedTelegramIsDroppedAndResynchronised()
    {
        // STX and 7423 digits fill the buffer without an ETX; the telegram can never end.
        AsciiRemoteProtocol p;
        // STX plus kBufferSize - 1 digits fills the buffer exactly.
        QByteArray huge = '\x02' + QByteArray(AsciiRemoteProtocol::kBufferSize - 1, '7');
        QCOMPARE(p.appendBytes(huge.constData(), int(huge.size())), AsciiRemoteProtocol::kBufferSize);
        // A full buffer accepts no more bytes and reports 0.
        QCOMPARE(p.appendBytes("x", 1), 0); // full
        char *out = nullptr;
        int length = 0;
        // A full buffer without an ETX can never finish its telegram, so it is emptied and no
        // telegram is reported.
        QCOMPARE(p.extractTelegram(&out, &length), AsciiRemoteProtocol::kNoTelegram);
        QCOMPARE(p.bufferedBytes(), 0);
        // The tail of the long telegram comes without an STX and is skipped; the next
        // telegram is cut normally.
        const QByteArray next = "7777\x03" + framed("M+");
        // "7777" and its ETX come before any STX and are dropped as stray bytes; the framed "M+"
        // after them is cut.
        p.appendBytes(next.constData(), int(next.size()));
        QCOMPARE(p.extractTelegram(&out, &length), AsciiRemoteProtocol::kTelegram);
        QCOMPARE(QByteArray(out, length), QByteArray("M+"));
        AsciiRemoteProtocol::releaseTelegram(out);
    }

    void fullBufferKeepsLaterTelegram()
    {
        AsciiRemoteProtocol p;
        // The bytes are STX, 5000 ones, a second STX, and enough twos to fill the buffer exactly:
        // 1 + 5000 + 1 + (kBufferSize - 5002) = kBufferSize.
        QByteArray bytes = '\x02' + QByteArray(5000, '1') + '\x02'
                           + QByteArray(AsciiRemoteProtocol::kBufferSize - 5002, '2');
        p.appendBytes(bytes.constData(), int(bytes.size()));
        char *out = nullptr;
        int length = 0;
        QCOMPARE(p.extractTelegram(&out, &length), AsciiRemoteProtocol::kNoTelegram);
        // On a full buffer, the cut resynchronises at the later STX and drops only the 5001 bytes
        // before it. With the 7424-byte buffer, 2423 bytes stay, starting with that STX.
        QCOMPARE(p.bufferedBytes(), AsciiRemoteProtocol::kBufferSize - 5001);
        QCOMPARE(p.bufferData()[0], '\x02');
    }

    // ---- polling over the connection ----------------------------------------------
    void pollDeliversTelegramsFromThePeer()
    {
        // "noise" comes before the first STX and is dropped when the first telegram is cut.
        QVERIFY(m_peer->send("noise" + framed("M+") + framed(polarPayload(5, {1, 2}))));
        QVERIFY(m_com->waitForReadyRead(5000));
        char *payload = nullptr;
        int length = 0;
        // One wait is enough for both telegrams: the first poll reads everything waiting and cuts
        // "M+", and the second cuts the next telegram from the buffer.
        QVERIFY(m_protocol->pollTelegram(&payload, &length));
        QCOMPARE(QByteArray(payload, length), QByteArray("M+"));
        AsciiRemoteProtocol::releaseTelegram(payload);
        QVERIFY(m_protocol->pollTelegram(&payload, &length));
        QCOMPARE(QByteArray(payload, length), polarPayload(5, {1, 2}));
        AsciiRemoteProtocol::releaseTelegram(payload);
        QVERIFY(!m_protocol->pollTelegram(&payload, &length));
        // When nothing is left, the poll reports false and sets the payload pointer to null.
        QVERIFY(!payload);
    }

    void pollWaitsForTheRestOfATelegram()
    {
        const QByteArray full = framed(polarPayload(77, {100, 200, 300}));
        // Only the first 10 bytes arrive before polling starts; the rest follow 50 ms later from
        // another thread.
        QVERIFY(m_peer->send(full.left(10)));
        QVERIFY(m_com->waitForReadyRead(5000));
        std::thread device([this, full] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            m_peer->send(full.mid(10));
        });
        char *payload = nullptr;
        int length = 0;
        // The poll waits for the rest of a telegram it has started, so this one call returns the
        // whole payload.
        const bool got = m_protocol->pollTelegram(&payload, &length);
        // The thread is joined before the checks, so it has finished with the peer whatever they
        // report.
        device.join();
        QVERIFY(got);
        // The expected payload is the frame without its first and last byte, the STX and the ETX.
        QCOMPARE(QByteArray(payload, length), full.mid(1, full.size() - 2));
        AsciiRemoteProtocol::releaseTelegram(payload);
    }

    void pollGivesUpWhenTheScannerFallsSilent()
    {
        // The telegram's beginning arrives and the rest is held back, so the poll has to give up
        // on its own time limit.
        QVERIFY(m_peer->send("\x02" "0000000001 00"));
        QVERIFY(m_com->waitForReadyRead(5000));
        char *payload = nullptr;
        int length = 0;
        QVERIFY(!m_protocol->pollTelegram(&payload, &length));
        QVERIFY(!payload);
        // The partial telegram stays buffered instead of being dropped, so the next poll can
        // finish it.
        QVERIFY(m_protocol->bufferedBytes() > 0); // kept for the next poll
        QVERIFY(m_peer->send("1 \x03"));
        QVERIFY(m_com->waitForReadyRead(5000));
        QVERIFY(m_protocol->pollTelegram(&payload, &length));
        // The kept "0000000001 00" and the new "1 " join into the full 15-byte payload.
        QCOMPARE(QByteArray(payload, length), QByteArray("0000000001 001 "));
        AsciiRemoteProtocol::releaseTelegram(payload);
    }

    void pollFailsOnALostConnection()
    {
        QVERIFY(m_peer->send("\x02" "partial"));
        QVERIFY(m_com->waitForReadyRead(5000));
        m_peer->closeKeeper();
        m_peer->closeMaster();
        char *payload = nullptr;
        int length = 0;
        // The bytes may still be read once; after that the hang-up fails the poll.
        bool delivered = m_protocol->pollTelegram(&payload, &length);
        // If the first poll returned without delivering, the second must meet the hang-up; neither
        // may deliver the partial telegram.
        if (!delivered)
            delivered = m_protocol->pollTelegram(&payload, &length);
        QVERIFY(!delivered);
        QVERIFY(!payload);
    }

    void idleAcquisitionLoopCostsLittle()
    {
        // The loop an acquisition thread runs: wait for bytes with a time-out, then poll.
        std::atomic<bool> run{true};
        std::atomic<int> telegrams{0};
        // Adds user and system CPU time of the whole process, every thread included, in seconds.
        const auto cpuSeconds = [] {
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec
                   + u.ru_stime.tv_usec / 1e6;
        };
        // Only the acquisition thread touches m_com and m_protocol until the join; the test thread
        // uses the peer side alone.
        std::thread acquisition([&] {
            while (run) {
                // The 100 ms time-out lets the loop see run turn false even when no bytes ever
                // come.
                if (!m_com->waitForReadyRead(100))
                    continue;
                char *payload = nullptr;
                int length = 0;
                // Polls until the buffer holds no more telegrams, releasing each payload it takes.
                while (m_protocol->pollTelegram(&payload, &length)) {
                    ++telegrams;
                    AsciiRemoteProtocol::releaseTelegram(payload);
                }
            }
        });
        const double cpu0 = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // CPU seconds per wall second, as a percentage of one core. For example, 0.015 s of CPU
        // over 1.5 s is 1 %.
        const double share = 100.0 * (cpuSeconds() - cpu0) / (wall.elapsed() / 1000.0);
        // The loop still answers at once when a telegram comes.
        QVERIFY(m_peer->send(framed("M+")));
        QTRY_COMPARE_WITH_TIMEOUT(telegrams.load(), 1, 5000);
        run = false;
        // The thread is joined before the share check: destroying a std::thread that is still
        // joinable ends the program.
        acquisition.join();
        qInfo("idle acquisition loop on a serial connection: %.3f %% of one core", share);
        QVERIFY(share < 10.0);
    }

    // Passes if releaseTelegram returns without crashing on null.
    void releaseAcceptsNull() { AsciiRemoteProtocol::releaseTelegram(nullptr); }

    // ---- decoding -----------------------------------------------------------------
    void decodePolarExample()
    {
        // The header is 15 bytes ("0000000123 001 "), then 6 bytes per polar beam: two beams make
        // 27 bytes.
        const QByteArray payload("0000000123 001 01234 01500 ");
        ScanTelegram t;
        QVERIFY(Lidar::ROD4::decodeScanTelegram(payload.constData(), int(payload.size()), 2,
                                                ScanMode::Polar, &t));
        QCOMPARE(t.scanNumber, 123);
        QCOMPARE(int(t.profileCount), 1);
        QCOMPARE(int(t.profile.field), 1);
        QCOMPARE(int(t.profile.beamCount), 2);
        QCOMPARE(int(t.profile.beams.size()), 2);
        QCOMPARE(int(t.profile.beams[0].distance), 1234);
        QCOMPARE(int(t.profile.beams[1].distance), 1500);
        // A polar beam carries only a distance, so the object value stays 0.
        QCOMPARE(int(t.profile.beams[0].object), 0);
    }

    void decodeCartesian()
    {
        // Each Cartesian beam is two 7-byte fields, X then Y, each a signed 6-character number and
        // a space: 14 bytes per beam after the 15-byte header.
        const QByteArray payload("0000000009 002 -01200  03400  00050 -00007 ");
        ScanTelegram t;
        QVERIFY(Lidar::ROD4::decodeScanTelegram(payload.constData(), int(payload.size()), 2,
                                                ScanMode::Cartesian, &t));
        QCOMPARE(t.scanNumber, 9);
        QCOMPARE(int(t.profile.field), 2);
        QCOMPARE(int(t.profile.beams[0].cartesianX()), -1200);
        QCOMPARE(int(t.profile.beams[0].cartesianY), 3400);
        QCOMPARE(int(t.profile.beams[1].cartesianX()), 50);
        QCOMPARE(int(t.profile.beams[1].cartesianY), -7);
    }

    void fields_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("value");
        // parseField reads a fixed-width field. It skips leading spaces, takes one optional sign,
        // then digits up to the first non-digit. A field without digits gives 0.
        QTest::newRow("digits") << QByteArray("01234") << 1234;
        QTest::newRow("spaces") << QByteArray("  123") << 123;
        QTest::newRow("minus") << QByteArray(" -123") << -123;
        QTest::newRow("plus") << QByteArray("+0042") << 42;
        QTest::newRow("letters") << QByteArray("abcde") << 0;
        QTest::newRow("digits then letters") << QByteArray("12x45") << 12;
        QTest::newRow("blank") << QByteArray("     ") << 0;
        QTest::newRow("sign only") << QByteArray("-    ") << 0;
    }
    void fields()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, value);
        QCOMPARE(Lidar::ROD4::parseField(text.constData(), 5), value);
    }

    void distancesOutsideSixteenBitsSaturate()
    {
        // 99999 mm is out of reach; wrapped round it would read as a vehicle 34 m nearer.
        const QByteArray payload("0000000001 001 99999 -0001 ");
        ScanTelegram t;
        QVERIFY(Lidar::ROD4::decodeScanTelegram(payload.constData(), int(payload.size()), 2,
                                                ScanMode::Polar, &t));
        // Distances are clamped to the 16-bit range: 99999 becomes 65535 and -1 becomes 0, neither
        // one wrapping round.
        QCOMPARE(int(t.profile.beams[0].distance), 65535);
        QCOMPARE(int(t.profile.beams[1].distance), 0);
    }

    void nonNumericTelegramDecodesAsZero()
    {
        // 27 bytes is the length of a two-beam polar telegram. Decoding checks length, not
        // content, so it succeeds and every field reads as 0.
        const QByteArray payload("scan-numbr xyz ab cd ef gh ");
        ScanTelegram t;
        QVERIFY(Lidar::ROD4::decodeScanTelegram(payload.constData(), int(payload.size()), 2,
                                                ScanMode::Polar, &t));
        QCOMPARE(t.scanNumber, 0);
        QCOMPARE(int(t.profile.beams[0].distance), 0);
    }

    void shortTelegramsStayUndecoded_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("beams");
        QTest::addColumn<bool>("cartesian");
        // "M+" is 2 bytes where 235 beams need 1425, and the empty payload lacks even the header.
        QTest::newRow("command answer") << QByteArray("M+") << 235 << false;
        QTest::newRow("empty") << QByteArray() << 1 << false;
        QTest::newRow("one beam short") << polarPayload(1, {10, 20}).chopped(1) << 2 << false;
        // The 27 polar bytes fall short of the 15 + 2 × 14 = 43 bytes that two Cartesian beams
        // need.
        QTest::newRow("polar as cartesian") << polarPayload(1, {10, 20}) << 2 << true;
        // 530 beams are refused even with 8000 bytes at hand, so 529 is the most a telegram may
        // hold.
        QTest::newRow("beam count too large") << QByteArray(8000, '1') << 530 << false;
        QTest::newRow("negative beam count") << polarPayload(1, {10}) << -1 << false;
    }
    void shortTelegramsStayUndecoded()
    {
        QFETCH(QByteArray, payload);
        QFETCH(int, beams);
        QFETCH(bool, cartesian);
        ScanTelegram t;
        t.scanNumber = 42;
        QVERIFY(!Lidar::ROD4::decodeScanTelegram(payload.constData(), int(payload.size()), beams,
                                                 cartesian ? ScanMode::Cartesian : ScanMode::Polar, &t));
        // A refused telegram leaves the output untouched.
        QCOMPARE(t.scanNumber, 42);
    }

    void sideRangeTelegramLength()
    {
        // 15 header bytes + 235 × 6 = 1425.
        QCOMPARE(Lidar::ROD4::requiredPayloadLength(235, ScanMode::Polar), 1425);
        // The buffer holds a Cartesian telegram of all 529 beams with its framing.
        QVERIFY(Lidar::ROD4::requiredPayloadLength(529, ScanMode::Cartesian) + 2
                <= AsciiRemoteProtocol::kBufferSize);
    }

private:
    // These are declared in the order they depend on each other, and cleanup resets them in the
    // reverse order.
    std::unique_ptr<PtyPeer> m_peer;
    std::unique_ptr<Lidar::SerialCom> m_com;
    std::unique_ptr<AsciiRemoteProtocol> m_protocol;
};

QTEST_GUILESS_MAIN(TestRod4Protocol)
#include "tst_rod4protocol.moc"
