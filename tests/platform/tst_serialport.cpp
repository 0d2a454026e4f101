// platform::SerialPort against a pseudo-terminal peer.
#include "../devices/PtyPeer.h"
#include "platform/SerialPort.h"

#include <QtTest>

#include <thread>

using platform::SerialPort;
using platform::SerialSettings;

class TestSerialPort : public QObject
{
    Q_OBJECT
private slots:
    // Mode text has four comma-separated fields: baud, then data bits and parity in either order,
    // then stop bits. The parity letter is accepted in either case and stored in lower case.
    // Rejected rows have an empty text, three fields, parity 'x', a non-numeric baud or 3 stop
    // bits.
    void parseModeText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<QChar>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::newRow("curtain") << "9600,8,n,1" << true << 9600 << 8 << QChar('n') << 1;
        QTest::newRow("sensor") << "115200,8,n,1" << true << 115200 << 8 << QChar('n') << 1;
        QTest::newRow("parity first") << "9600,e,7,2" << true << 9600 << 7 << QChar('e') << 2;
        QTest::newRow("upper case") << "4800,8,O,1" << true << 4800 << 8 << QChar('o') << 1;
        QTest::newRow("empty") << "" << false << 0 << 0 << QChar() << 0;
        QTest::newRow("three fields") << "9600,8,n" << false << 0 << 0 << QChar() << 0;
        QTest::newRow("bad parity") << "9600,8,x,1" << false << 0 << 0 << QChar() << 0;
        QTest::newRow("bad baud") << "fast,8,n,1" << false << 0 << 0 << QChar() << 0;
        QTest::newRow("bad stop") << "9600,8,n,3" << false << 0 << 0 << QChar() << 0;
    }
    void parseModeText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        SerialSettings s;
        QCOMPARE(SerialPort::parseModeText(text, &s), ok);
        // Failing rows carry only zero placeholders, so the fields of s are not checked for them.
        if (!ok)
            return;
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(QChar, parity);
        QFETCH(int, stopBits);
        QCOMPARE(s.baud, baud);
        QCOMPARE(s.dataBits, dataBits);
        QCOMPARE(QChar(s.parity), parity);
        QCOMPARE(s.stopBits, stopBits);
    }

    void openMissingDeviceFails()
    {
        SerialPort port;
        QVERIFY(!port.open(QStringLiteral("/nonexistent/ttyS99")));
        QVERIFY(!port.isOpen());
        // A port that is not open reads -1, which is distinct from the 0 of an open port with no
        // data.
        QCOMPARE(port.read(nullptr, 0), -1);
    }

    void bytesBothWays()
    {
        PtyPeer peer;
        QVERIFY(peer.isValid());
        SerialPort port;
        QVERIFY(port.open(peer.slavePath()));
        QVERIFY(port.configure(SerialSettings{57600, 8, 'n', 1}));
        // The payload includes a NUL and a 0xff byte, and the explicit length keeps the NUL. The
        // port must pass raw bytes through unchanged.
        QVERIFY(peer.send(QByteArray("\x02M+\x03\x00\xff", 6)));
        QCOMPARE(port.waitReadable(5000), SerialPort::Wait::Readable);
        char buf[16] = {};
        int got = 0;
        // A read may return fewer bytes than were sent, so the loop collects until six have
        // arrived or a wait ends other than Readable.
        while (got < 6 && port.waitReadable(5000) == SerialPort::Wait::Readable)
            got += port.read(buf + got, 16 - got);
        QCOMPARE(QByteArray(buf, got), QByteArray("\x02M+\x03\x00\xff", 6));
        // write returns the number of bytes written, here within a 1000 ms timeout.
        QCOMPARE(port.write("\x01\x10\x0a\x0d", 4, 1000), 4);
        QCOMPARE(peer.receive(4), QByteArray("\x01\x10\x0a\x0d", 4));
    }

    void secondOpenIsRefused()
    {
        PtyPeer peer;
        QVERIFY(peer.isValid());
        SerialPort first;
        SerialPort second;
        QVERIFY(first.open(peer.slavePath()));
        // While the first object holds the device, a second open fails; after close the same
        // device opens again.
        QVERIFY(!second.open(peer.slavePath()));
        first.close();
        QVERIFY(second.open(peer.slavePath()));
    }

    void waitTimesOutWithoutData()
    {
        PtyPeer peer;
        SerialPort port;
        QVERIFY(port.open(peer.slavePath()));
        // With no data, the wait ends TimedOut after 30 ms and a read returns 0.
        QCOMPARE(port.waitReadable(30), SerialPort::Wait::TimedOut);
        char c;
        QCOMPARE(port.read(&c, 1), 0);
    }

    void interruptEndsWait()
    {
        PtyPeer peer;
        SerialPort port;
        QVERIFY(port.open(peer.slavePath()));
        // interruptWait from another thread ends a wait with no timeout (-1), but only because the
        // second argument lets the wait be interrupted.
        std::thread waker([&port] { port.interruptWait(); });
        QCOMPARE(port.waitReadable(-1, true), SerialPort::Wait::Interrupted);
        waker.join();
        // The interrupt stays until cleared, and plain waits ignore it.
        QCOMPARE(port.waitReadable(0, true), SerialPort::Wait::Interrupted);
        QCOMPARE(port.waitReadable(10), SerialPort::Wait::TimedOut);
        port.clearInterrupt();
        // After clearInterrupt, the interruptible wait times out normally.
        QCOMPARE(port.waitReadable(10, true), SerialPort::Wait::TimedOut);
    }

    void hangUpIsAnError()
    {
        PtyPeer peer;
        SerialPort port;
        QVERIFY(port.open(peer.slavePath()));
        // Closing both ends the peer holds hangs up the line. The wait then reports Error, and
        // takeError returns true once and then false.
        peer.closeKeeper();
        peer.closeMaster();
        QCOMPARE(port.waitReadable(5000), SerialPort::Wait::Error);
        QVERIFY(port.takeError());
        QVERIFY(!port.takeError());
        char buf[8];
        // After the hang-up a read gives 0 or -1, never data.
        QVERIFY(port.read(buf, 8) <= 0);
    }
};

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serialport.moc"
