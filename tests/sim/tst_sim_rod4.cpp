// The ROD4 emulator against a plain TCP client: command replies, segment handling and the
// polar and Cartesian data telegrams byte for byte.
#include "tools/lanesim/Emulators.h"

#include <QTcpSocket>
#include <QtTest>

using namespace lanesim;

namespace {

// Distance of beam k in these tests: easy to tell apart, five digits for the high beams.
uint16_t rangeOf(int k)
{
    // Examples: beam 0 gives 1000, beam 1 gives 1037, beam 264 gives 10768, beam 265 gives 10805.
    // The highest beam, 528, gives 20536, which still fits in five digits.
    return uint16_t(1000 + 37 * k);
}

// Reads whole STX ... ETX telegrams as a station's client would.
struct Client
{
    QTcpSocket socket;
    QByteArray input;

    bool connectTo(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    // Next complete telegram including STX and ETX; empty when none arrives.
    QByteArray telegram()
    {
        // Each poll appends whatever is readable. A telegram is complete once an ETX follows the
        // first STX.
        auto complete = [this] {
            input += socket.readAll();
            const int stx = int(input.indexOf('\x02'));
            return stx >= 0 && input.indexOf('\x03', stx) > stx;
        };
        if (!QTest::qWaitFor(complete, 5000))
            return {};
        const int stx = int(input.indexOf('\x02'));
        const int etx = int(input.indexOf('\x03', stx));
        // Bytes after ETX stay in the buffer for the next call.
        const QByteArray t = input.mid(stx, etx - stx + 1);
        input.remove(0, etx + 1);
        return t;
    }
    QByteArray command(const QByteArray &text)
    {
        socket.write('\x02' + text + '\x03');
        // The reply is simply the next telegram. If a data telegram is already queued, it comes
        // back instead.
        return telegram();
    }
};

} // namespace

class TestSimRod4 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("lanesim.info=false")); }
    void init()
    {
        m_emulator = std::make_unique<Rod4Emulator>(QStringLiteral("test ROD4"),
                                                     [](double, int first, int last, std::vector<uint16_t> &out) {
                                                         out.clear();
                                                         for (int k = first; k <= last; ++k)
                                                             out.push_back(rangeOf(k));
                                                     });
        // Port 0 lets the system pick a free port, which port() then reports.
        QVERIFY(m_emulator->listen(QHostAddress::LocalHost, 0));
        m_client = std::make_unique<Client>();
        // A fresh emulator and client for each test reset the segments, the measuring state and
        // the scan count.
        QVERIFY(m_client->connectTo(m_emulator->port()));
    }
    void cleanup()
    {
        // The client is closed before the emulator it is connected to.
        m_client.reset();
        m_emulator.reset();
    }

    void commandReplies_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("measure on") << QByteArray("M+") << QByteArray("\x02M+ OK\x03");
        QTest::newRow("measure off") << QByteArray("M-") << QByteArray("\x02M- OK\x03");
        // Segments 1 to 12 exist. Each reply echoes the command followed by OK or ER.
        QTest::newRow("delete 1") << QByteArray("DS 1") << QByteArray("\x02" "DS 1 OK\x03");
        QTest::newRow("delete 12") << QByteArray("DS 12") << QByteArray("\x02" "DS 12 OK\x03");
        QTest::newRow("delete 0") << QByteArray("DS 0") << QByteArray("\x02" "DS 0 ER\x03");
        QTest::newRow("delete 13") << QByteArray("DS 13") << QByteArray("\x02" "DS 13 ER\x03");
        QTest::newRow("create side range") << QByteArray("CS 1 265 500 0 0") << QByteArray("\x02" "CS 1 265 500 0 0 OK\x03");
        QTest::newRow("create first = last") << QByteArray("CS 1 500 500 0 0") << QByteArray("\x02" "CS 1 500 500 0 0 ER\x03");
        // Beam numbers end at 528, so 529 is rejected.
        QTest::newRow("create past 528") << QByteArray("CS 1 0 529 0 0") << QByteArray("\x02" "CS 1 0 529 0 0 ER\x03");
        QTest::newRow("create segment 13") << QByteArray("CS 13 1 2 0 0") << QByteArray("\x02" "CS 13 1 2 0 0 ER\x03");
        QTest::newRow("create p4 8") << QByteArray("CS 1 1 2 8 0") << QByteArray("\x02" "CS 1 1 2 8 0 ER\x03");
        QTest::newRow("unknown") << QByteArray("XX") << QByteArray("\x02XX ER\x03");
    }
    void commandReplies()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, reply);
        QCOMPARE(m_client->command(command), reply);
    }

    // The station's start-up sequence, then one scan: the telegram of segment 1 (beams 265
    // to 500 inclusive) at fixed positions.
    void polarTelegram()
    {
        // This is the station's order: stop measuring, delete all 12 segments, define segment 1,
        // start again.
        m_client->command("M-");
        for (int n = 1; n <= 12; ++n)
            m_client->command("DS " + QByteArray::number(n));
        m_client->command("CS 1 265 500 0 0");
        m_client->command("M+");
        m_emulator->scan(0.04);
        const QByteArray t = m_client->telegram();
        QCOMPARE(t.front(), '\x02');
        QCOMPARE(t.back(), '\x03');
        const QByteArray p = t.mid(1, t.size() - 2);
        QCOMPARE(p.size(), 15 + 6 * 236);
        // The header is a 10-digit scan number, a space, a 3-digit segment number and a space: 15
        // bytes.
        QCOMPARE(p.left(15), QByteArray("0000000001 001 "));
        for (int i = 0; i < 236; ++i) {
            const QByteArray field = p.mid(15 + 6 * i, 5);
            QCOMPARE(field, QByteArray::number(rangeOf(265 + i)).rightJustified(5, '0'));
            // Each value takes 5 digits and a space, so the separator of value i sits at 20 + 6 *
            // i.
            QCOMPARE(p.at(20 + 6 * i), ' ');
        }
        // The station's decoder takes end - start = 235 values: beams 265 ... 499.
        QVERIFY(p.size() >= 15 + 6 * 235);
        // Offset 15 + 6 * 234 holds value 235 of the segment, which is beam 499.
        QCOMPARE(p.mid(15 + 6 * 234, 5).toInt(), int(rangeOf(499)));
    }

    void scanNumberCountsEveryScan()
    {
        m_emulator->scan(0.04); // nobody measuring: no telegram, but the scan happened
        m_client->command("CS 1 0 1 0 0");
        m_client->command("M+");
        // The first scan sent nothing but was counted, so this telegram is numbered 2. Beams 0 and
        // 1 give 01000 and 01037.
        m_emulator->scan(0.08);
        QCOMPARE(m_client->telegram(), QByteArray("\x02" "0000000002 001 01000 01037 \x03"));
        m_client->command("M-");
        m_emulator->scan(0.12);
        m_client->command("M+");
        m_emulator->scan(0.16);
        // The scan taken while measuring was off also counts, so the next telegram is number 4.
        QCOMPARE(m_client->telegram().mid(1, 10), QByteArray("0000000004"));
    }

    void examplePayload()
    {
        // Scan number 123 and segment 1 fill the header, and each value follows as five digits and
        // a space.
        QCOMPARE(rod4PolarPayload(123, 1, {1234, 1500}), QByteArray("0000000123 001 01234 01500 "));
    }

    void lowestSegmentIsMeasured()
    {
        m_client->command("CS 3 10 11 0 0");
        m_client->command("CS 2 20 21 0 0");
        m_client->command("M+");
        m_emulator->scan(0.04);
        // Segment 2 is measured although segment 3 was created first. Beams 20 and 21 give 1740
        // and 1777.
        QCOMPARE(m_client->telegram(), QByteArray("\x02" "0000000001 002 01740 01777 \x03"));
        m_client->command("DS 2");
        m_emulator->scan(0.08);
        // Offsets 12 to 14 of the whole telegram, STX included, are the segment field. After
        // segment 2 is deleted, segment 3 is measured.
        QCOMPARE(m_client->telegram().mid(12, 3), QByteArray("003"));
    }

    void noSegmentGivesWholeScan()
    {
        m_client->command("M+");
        m_emulator->scan(0.04);
        // With no segment defined, all beams 0 to 528 are sent: 529 values plus the header and the
        // two frame bytes.
        QCOMPARE(m_client->telegram().size(), 2 + 15 + 6 * 529);
    }

    // Bytes before STX are noise; a command may arrive in pieces.
    void commandsInPieces()
    {
        m_client->socket.write("\x05\x06\x02M");
        // Flushing and waiting 20 ms make the two halves arrive in separate reads.
        QVERIFY(m_client->socket.waitForBytesWritten(1000));
        QTest::qWait(20);
        m_client->socket.write("+\x03");
        QCOMPARE(m_client->telegram(), QByteArray("\x02M+ OK\x03"));
    }

    void cartesianTelegram()
    {
        m_emulator->setCartesian(true);
        m_client->command("CS 1 264 265 0 0");
        m_client->command("M+");
        m_emulator->scan(0.04);
        const QByteArray t = m_client->telegram();
        // Beam 264 is the axis: x 0, y its distance; beam 265 lies 0.36 deg off it.
        const QByteArray p = t.mid(1, t.size() - 2);
        // A Cartesian value is 14 bytes: x and y, each right-aligned in 6 characters and followed
        // by a space.
        QCOMPARE(p.size(), 15 + 14 * 2);
        QCOMPARE(p.mid(15, 14), QByteArray("     0  10768 "));
        QCOMPARE(p.mid(29, 6).trimmed().toInt(), -68);  // 10805 * sin(-0.36 deg)
        // y stays 10805 because cos 0.36 deg is about 0.99998, and 10805 times that still rounds
        // to 10805.
        QCOMPARE(p.mid(36, 6).trimmed().toInt(), 10805);
    }

private:
    std::unique_ptr<Rod4Emulator> m_emulator;
    std::unique_ptr<Client> m_client;
};

// The GUI-less main runs the event loop that the socket and the emulator need.
QTEST_GUILESS_MAIN(TestSimRod4)
#include "tst_sim_rod4.moc"
