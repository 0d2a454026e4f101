// The simulated lane's LED board: what the station's packets show on it, and what it
// refuses (garbage, cut packets, wrong constants, length bytes or trailer).
#include "integration/LedPacket.h"
#include "integration/StationLedBoard.h"
#include "tools/lanesim/LedBoardEmulator.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lanesim::LedBoardEmulator;
// Q_DECLARE_METATYPE lets QTest data columns and QFETCH carry led::TextArea values by value.
Q_DECLARE_METATYPE(led::TextArea)

class TestLedEmulator : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Rows cover the three fixed text areas and clearArea at both 0 and 32, so each parameter set
    // the station builds makes a full round trip through serialPacket and the emulator's parser.
    void everyParameterSetIsTaken_data()
    {
        QTest::addColumn<led::TextArea>("area");
        QTest::newRow("line 1") << led::kLine1;
        QTest::newRow("line 2") << led::kLine2;
        QTest::newRow("line 2 warning") << led::kLine2Warning;
        QTest::newRow("clear 0") << led::clearArea(0);
        QTest::newRow("clear 32") << led::clearArea(32);
    }
    void everyParameterSetIsTaken()
    {
        QFETCH(led::TextArea, area);
        // The text mixes CJK characters with square brackets and a backslash, so any escaping or
        // encoding that serialPacket applies must come back unchanged from parse.
        const QString text = QStringLiteral("乑丧[Z]\\测量");
        const LedBoardEmulator::Packet p = LedBoardEmulator::parse(led::serialPacket(text, area).whole());
        QVERIFY2(p.valid, qPrintable(p.why));
        QCOMPARE(p.text, text);
        // All nine numeric fields are compared as one list, so a failure prints every field side
        // by side instead of stopping at the first mismatch.
        QCOMPARE(QList<int>({p.x, p.y, p.w, p.h, p.font, p.p1, p.p2, p.p3, p.p4}),
                 QList<int>({area.x, area.y, area.w, area.h, area.fontCode, area.p1, area.p2, area.p3, area.p4}));
    }

    // Each row overwrites one byte of a valid kLine1 packet; a negative offset counts back from
    // the end of the packet.
    void badPacketsAreRefused_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::newRow("constant at 9") << 9 << 1;
        QTest::newRow("constant at 49") << 49 << 3;
        QTest::newRow("length byte 20") << 20 << 0;
        QTest::newRow("length byte 29") << 29 << 0;
        QTest::newRow("font digit") << 63 << int('7');
        QTest::newRow("trailer") << -1 << 0x00;
        // A raw 0x5A byte placed inside the text bytes must also make the packet invalid.
        QTest::newRow("raw 5A in the text") << 67 << 0x5A;
    }
    void badPacketsAreRefused()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        QByteArray bytes = led::serialPacket(QStringLiteral("测量"), led::kLine1).whole();
        // With offset -1 the index is bytes.size() - 1, the last byte of the trailer.
        bytes[offset < 0 ? bytes.size() + offset : offset] = char(value);
        QVERIFY(!LedBoardEmulator::parse(bytes).valid);
    }

    void streamWithGarbageAndCutPackets()
    {
        LedBoardEmulator board(m_dir.path());
        const QByteArray one = led::serialPacket(QStringLiteral("车辆尺寸测量系统"), led::kLine1).whole();
        const QByteArray two = led::serialPacket(QStringLiteral("   欢迎您！  "), led::kLine2).whole();
        // Garbage, a packet cut after its header, then two whole ones split across reads.
        board.received("noise\x01\x02");
        // The first 70 bytes of packet one are followed by a fresh start of the same packet. The
        // only other input that can be malformed is the noise, so the expected malformed count of
        // 2 means both are rejected.
        board.received(one.left(70));
        board.received(one.left(30));
        // One read carries the tail of packet one and the first five bytes of packet two, so the
        // emulator must keep unfinished bytes buffered across reads.
        board.received(one.mid(30) + two.left(5));
        board.received(two.mid(5));
        QCOMPARE(board.validPackets(), 2);
        QCOMPARE(board.malformedPackets(), 2);
        QCOMPARE(board.line1(), QStringLiteral("车辆尺寸测量系统"));
        QCOMPARE(board.line2(), QStringLiteral("   欢迎您！  "));
        // A packet that never ends is dropped after a while, and still not shown.
        board.received(led::serialPacket(QStringLiteral("不完整"), led::kLine1).whole().left(70));
        // No more bytes follow, so QTRY polls up to its default timeout. The emulator must drop
        // the stale partial packet on its own and count it as the third malformed one.
        QTRY_COMPARE(board.malformedPackets(), 3);
        QCOMPARE(board.line1(), QStringLiteral("车辆尺寸测量系统"));

        QFile txt(m_dir.path() + "/board.txt");
        QVERIFY(txt.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(txt.readAll()), QStringLiteral("车辆尺寸测量系统\n   欢迎您！  \n"));
        QFile journal(m_dir.path() + "/journal.jsonl");
        QVERIFY(journal.open(QIODevice::ReadOnly));
        // Five journal lines, the same as the two valid and three malformed packets counted above.
        QCOMPARE(journal.readAll().count('\n'), 5);
        QVERIFY(!QImage(m_dir.path() + "/board.png").isNull());
    }

    void stationBoardThroughTheLine()
    {
        LedBoardEmulator board(m_dir.path() + "/line");
        QVERIFY(board.open(QString()));
        LedSettings s;
        s.type = 2;
        // The station writes to the slave side of the emulator's pseudo-terminal.
        s.portPath = board.line().slavePath();
        StationLedBoard station(s, nullptr);
        QSignalSpy played(&station, &StationLedBoard::sequencePlayed);
        station.greet();
        station.showAwaitingOrder(QStringLiteral("苏E12345"));
        // Both sequences, greet and showAwaitingOrder, must be reported as played within 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(played.size(), 2, 10000);
        // The two sequences together must produce eight valid packets on the line.
        QTRY_COMPARE(board.validPackets(), 8);
        QCOMPARE(board.malformedPackets(), 0);
        // The board ends on the second sequence's text, with the plate number after the prefix.
        QCOMPARE(board.line1(), QStringLiteral("号牌苏E12345"));
        QCOMPARE(board.line2(), QStringLiteral("测量即将开始,请等待测量指令"));
    }
};

QTEST_MAIN(TestLedEmulator)
#include "tst_ledemulator.moc"
