// The LED board: packet bytes, the serial board on a pseudo-terminal, the network board's
// library call sequence and its failures.
#include "devices/PtyPeer.h"
#include "integration/LedPacket.h"
#include "integration/PeripheralServices.h"
#include "integration/StationLedBoard.h"

#include <QDir>
#include <QTemporaryDir>

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextCodec>

namespace {

// Turns a hex literal into bytes, for comparing against packet bytes.
QByteArray hex(const char *h)
{
    return QByteArray::fromHex(h);
}

// One received packet: the fixed-size header, the escaped text, and whether the three trailer
// bytes FF FF 5A follow it.
struct Packet
{
    QByteArray header, text;
    bool trailerOk = false;
};

// Cuts what the board received into packets by the length byte at offset 54.
QList<Packet> cut(QByteArray bytes)
{
    QList<Packet> out;
    while (bytes.size() >= led::kHeaderSize) {
        Packet p;
        p.header = bytes.left(led::kHeaderSize);
        // The byte at 54 holds the text length plus 9, so 15 gives 6 text bytes. A byte below 9
        // wraps through & 0xFF to a large length, for example 5 gives 252.
        const int n = (quint8(p.header[54]) - 9) & 0xFF;
        p.text = bytes.mid(led::kHeaderSize, n);
        p.trailerOk = bytes.mid(led::kHeaderSize + n, 3) == hex("ffff5a");
        out << p;
        // Drops header, text and trailer. A short packet at the end runs past the buffer, which
        // empties it and ends the loop.
        bytes.remove(0, led::kHeaderSize + n + 3);
    }
    return out;
}

// The packets the board received: waits until `count` are in (the pseudo-terminal hands
// the bytes over a moment after they were written), then a little longer for any more.
QList<Packet> receivePackets(PtyPeer &pty, int count)
{
    QByteArray got;
    // The qWaitFor result is discarded: a short count shows up in the caller's comparison of
    // packets.size().
    static_cast<void>(QTest::qWaitFor([&] {
        got += pty.receive(1 << 16, 50);
        return cut(got).size() >= count;
    }, 10000));
    got += pty.receive(1 << 16, 300);
    return cut(got);
}

// Undoes each two-byte escape from the escapes table back to A5, A6, 5A or 5B, then reads the
// bytes as GB18030.
QString decode(const QByteArray &escaped)
{
    QByteArray raw = escaped;
    raw.replace(hex("a602"), hex("a5")).replace(hex("a601"), hex("a6"));
    raw.replace(hex("5b02"), hex("5a")).replace(hex("5b01"), hex("5b"));
    return QTextCodec::codecForName("GB18030")->toUnicode(raw);
}

} // namespace

class TestLedBoard : public QObject
{
    Q_OBJECT
private slots:
    void packetOfKnownText()
    {
        const led::SerialPacket p = led::serialPacket(QStringLiteral("车辆尺寸测量系统"), led::kLine1);
        QCOMPARE(p.header.size(), 67);
        QCOMPARE(p.header.toHex(),
                 QByteArray("a5a5a5a5a5a5a5a5"
                            "01000080" "000000000000" "5102" "3d" "00" "a30601" "38" "000001" "34" "0000"
                            "00" "00" "00" "00" "20" "00" "20" "0001000002" "00000000"
                            "02" "02" "01" "00" "00" "00" "19" "000000" "5c464f3030305c4331"));
        QCOMPARE(p.body, hex("b3b5c1beb3dfb4e7b2e2c1bfcfb5cdb3ffff5a"));
    }

    // A clear is 16 bytes of A1 placed at y 32, with its own values at offsets 36 and 48 to 53 and
    // the same font tag at the end.
    void clearPacket()
    {
        const led::SerialPacket p = led::serialPacket(led::clearText(), led::clearArea(32));
        QCOMPARE(p.body, QByteArray(16, char(0xA1)) + hex("ffff5a"));
        QCOMPARE(quint8(p.header[34]), quint8(32));
        QCOMPARE(quint8(p.header[36]), quint8(24));
        QCOMPARE(p.header.mid(48, 6), hex("000200000000"));
        QCOMPARE(p.header.mid(58), QByteArray("\\FO002\\C1"));
    }

    // Each of A5, A6, 5A and 5B becomes two bytes wherever it stands. Other bytes pass unchanged.
    void escapes_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QByteArray>("escaped");
        QTest::newRow("A5") << hex("41a542") << hex("41a60242");
        QTest::newRow("A6") << hex("a6") << hex("a601");
        QTest::newRow("5A") << hex("5a") << hex("5b02");
        QTest::newRow("5B") << hex("5b5b") << hex("5b015b01");
        QTest::newRow("plain") << hex("b3b5") << hex("b3b5");
    }
    void escapes()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QByteArray, escaped);
        QCOMPARE(led::escape(raw), escaped);
    }

    void escapedLengthCounts()
    {
        // 乑 is 81 5A in the board's code page, 丧 is C9 A5: each grows by one byte.
        const led::SerialPacket p = led::serialPacket(QStringLiteral("乑丧"), led::kLine2);
        QCOMPARE(p.body, hex("815b02c9a602ffff5a"));
        // Both lengths count the escaped bytes: 6, not the 4 that the two characters take
        // unescaped.
        QCOMPARE(quint8(p.header[54]), quint8(6 + 9));
        QCOMPARE(quint8(p.header[20]), quint8(6 + 45));
    }

    void longTextCutAtACharacter()
    {
        // 105 characters of two bytes fit exactly; one more and a wide escape do not.
        bool cut = true;
        // 105 × 2 = 210 text bytes, and 210 + 45 = 255 at offset 20, the largest value a byte
        // holds.
        led::SerialPacket p = led::serialPacket(QString(105, QChar(0x8F66)), led::kLine2, &cut);
        QVERIFY(!cut);
        QCOMPARE(p.body.size() - 3, 210);
        QCOMPARE(quint8(p.header[20]), quint8(255));
        // After 104 characters (208 bytes), 丧 needs 3 escaped bytes and 211 exceeds 210. It is
        // dropped, and 车 after it too.
        p = led::serialPacket(QString(104, QChar(0x8F66)) + QStringLiteral("丧车"), led::kLine2, &cut);
        QVERIFY(cut);
        QCOMPARE(p.body.size() - 3, 208); // 丧 escaped takes three bytes: it would not fit
        QCOMPARE(quint8(p.header[54]), quint8(208 + 9));
        QCOMPARE(decode(p.body.chopped(3)), QString(104, QChar(0x8F66)));
    }

    // Type 2 with a port path gives the serial board. Each of the three sequences sends four
    // packets: a clear at y 0, a clear at y 32, then its two lines at those heights.
    void serialBoardPlaysSequencesInOrder()
    {
        PtyPeer pty;
        QVERIFY(pty.isValid());
        LedSettings s;
        s.type = 2;
        s.portPath = pty.slavePath();
        StationLedBoard board(s, nullptr);
        QSignalSpy played(&board, &StationLedBoard::sequencePlayed);
        QCOMPARE(board.kind(), LedBoard::Kind::Serial);
        board.greet();
        board.showResult(QStringLiteral("测量结果:合格"), QStringLiteral("整车长:5000mm,宽:2000mm,高:3000mm."));
        board.showOverSpeed();
        QTRY_COMPARE_WITH_TIMEOUT(played.size(), 3, 10000);
        // The sequencePlayed signals can come before the last bytes reach the pseudo-terminal, so
        // the packets are awaited separately.
        const QList<Packet> packets = receivePackets(pty, 12);
        QCOMPARE(packets.size(), 12);
        const QStringList expected{led::clearText(), led::clearText(), QStringLiteral("车辆尺寸测量系统"),
                                   QStringLiteral("   欢迎您！  "), led::clearText(), led::clearText(),
                                   QStringLiteral("测量结果:合格"),
                                   QStringLiteral("整车长:5000mm,宽:2000mm,高:3000mm."), led::clearText(),
                                   led::clearText(), QStringLiteral("  测量不成功:  "), QStringLiteral("超过限定车速")};
        const QList<int> ys{0, 32, 0, 32, 0, 32, 0, 32, 0, 32, 0, 32};
        for (int i = 0; i < packets.size(); ++i) {
            QVERIFY(packets[i].trailerOk);
            QCOMPARE(packets[i].header.left(8), QByteArray(8, char(0xA5)));
            QCOMPARE(decode(packets[i].text), expected[i]);
            QCOMPARE(int(quint8(packets[i].header[34])), ys[i]);
        }
        QCOMPARE(int(quint8(packets[7].header[50])), 1);  // ordinary line 2
        QCOMPARE(int(quint8(packets[11].header[50])), 3); // the over-speed line stands out
        QCOMPARE(int(quint8(packets[11].header[52])), 2);
    }

    // The callback runs once the farewell's packets are written. Its third packet, the first text
    // line, is checked.
    void farewellReportsAfterItsPackets()
    {
        PtyPeer pty;
        QVERIFY(pty.isValid());
        LedSettings s;
        s.type = 2;
        s.portPath = pty.slavePath();
        StationLedBoard board(s, nullptr);
        bool done = false;
        board.farewell(true, this, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        const QList<Packet> packets = receivePackets(pty, 4);
        QCOMPARE(packets.size(), 4);
        QCOMPARE(decode(packets[2].text), QStringLiteral("车辆轮廓测量仪"));
    }

    // A port that cannot be opened is warned about once and its packets are dropped. The operator
    // gets no status text, and the farewell callback still runs.
    void unopenablePortIsSilent()
    {
        LedSettings s;
        s.type = 2;
        s.portPath = QStringLiteral("/nonexistent/tty");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot be opened"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("packets are dropped"));
        StationLedBoard board(s, nullptr);
        QSignalSpy status(&board, &LedBoard::statusText);
        bool done = false;
        board.greet();
        board.farewell(false, this, [&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 5000);
        QCOMPARE(status.size(), 0);
    }

    // Columns: the controller's fault, whether the board then counts as present, the status text
    // expected (empty for none), and the library calls made in order.
    void networkBoard_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("calls");
        const QStringList all{"CloseScreen", "DelAllProgram", "AddProgram", "AddText", "SendToScreen"};
        QTest::newRow("reaches the board") << int(SimulatedLedController::Fault::None) << true << QString() << all;
        // An unreachable board ends the sequence after its first two calls, with no status text.
        QTest::newRow("unreachable") << int(SimulatedLedController::Fault::Unreachable) << false << QString()
                                     << QStringList{"CloseScreen", "DelAllProgram"};
        QTest::newRow("AddText -1") << int(SimulatedLedController::Fault::AddTextFails) << false
                                    << QStringLiteral("Led文本数据提交失败！") << all.mid(0, 4);
        QTest::newRow("SendToScreen 0") << int(SimulatedLedController::Fault::SendFails) << false
                                        << QStringLiteral("Led数据发送失败！") << all;
    }
    // A fresh configuration asks for a network board (LED/LEDType 1); without the board's
    // library it is no board at all, and the operator is told once, not at every text.
    void networkBoardWithoutItsLibraryIsAbsent()
    {
        QTemporaryDir fresh; // no configuration file: every key its default
        // makeLedBoard reads its configuration from the current directory. The directory is
        // restored right after, so the following tests run where they started.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(fresh.path()));
        const std::unique_ptr<LedBoard> board = peripherals::makeLedBoard();
        QDir::setCurrent(before);
        QCOMPARE(board->kind(), LedBoard::Kind::None);
        QSignalSpy told(board.get(), &LedBoard::statusText);
        board->greet();
        board->showControlSpeed(QString::fromUtf8("粤B12345"));
        board->greet();
        // Three texts were shown, yet the operator hears of the missing library only once.
        QCOMPARE(told.count(), 1);
        QCOMPARE(told[0][0].toString(), peripherals::networkBoardAbsentText());
    }

    void networkBoard()
    {
        QFETCH(int, fault);
        QFETCH(bool, present);
        QFETCH(QString, status);
        QFETCH(QStringList, calls);
        auto controller = std::make_shared<SimulatedLedController>();
        controller->setFault(SimulatedLedController::Fault(fault));
        LedSettings s;
        s.type = 1;
        // A board that did not take the greeting is warned about and then treated as no board.
        if (!present)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("did not take the greeting"));
        StationLedBoard board(s, controller);
        QSignalSpy played(&board, &StationLedBoard::sequencePlayed);
        QSignalSpy texts(&board, &LedBoard::statusText);
        board.greet();
        QTRY_COMPARE(played.size(), 1);
        QCOMPARE(board.kind(), present ? LedBoard::Kind::Network : LedBoard::Kind::None);
        QStringList names;
        for (const auto &c : controller->calls())
            names << c.name;
        QCOMPARE(names, calls);
        QTRY_COMPARE(texts.size(), status.isEmpty() ? 0 : 1);
        if (!status.isEmpty())
            QCOMPARE(texts.first().first().toString(), status);
        if (present) {
            // Call 3 is AddText, which carries the text record and its settings.
            const auto rec = controller->calls().at(3).record;
            QCOMPARE(rec.fontSize, 12);
            QCOMPARE(rec.effect, 0);
            QCOMPARE(rec.width, 128);
            QCOMPARE(rec.textColour, 0xFFFF);
            QCOMPARE(controller->shownText(), QStringLiteral("车辆外廓尺寸自动测量系统\n欢迎使用！"));
        }

        // Later texts go to the board only when the greeting reached it; a dark network
        // board has no serial port to fall back to.
        controller->clearCalls();
        // The fault is cleared, so the second round shows only whether the greeting's outcome
        // decided that the board is kept.
        controller->setFault(SimulatedLedController::Fault::None);
        board.showControlSpeed(QStringLiteral("京A12345"));
        QTRY_COMPARE(played.size(), 2);
        QCOMPARE(controller->calls().size(), present ? 5 : 0);
        if (present) {
            QCOMPARE(controller->shownText(), QStringLiteral("\n请控制车速!"));
            // The over-speed reminder is shown in a larger font than the greeting.
            QCOMPARE(controller->calls().at(3).record.fontSize, 16);
        }
    }
};

QTEST_GUILESS_MAIN(TestLedBoard)
#include "tst_ledboard.moc"
