// Lidar::SerialCom on pseudo-terminals and Lidar::TcpSocket on loopback servers.
#include "PtyPeer.h"
#include "TestStation.h"
#include "devices/MessageNotifier.h"
#include "devices/SerialCom.h"
#include "devices/TcpSocket.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {
// Reads from the connection until `size` bytes have come, waiting for each piece.
QByteArray readExactly(Lidar::Connection &c, int size)
{
    QByteArray got;
    char buf[256];
    while (got.size() < size) {
        // A read returns the byte count it copied, 0 when nothing is waiting, and a negative value
        // once the connection has failed or closed.
        const int n = c.read(buf, sizeof buf);
        // A failed read ends the loop, so the caller gets only the bytes that arrived before the
        // failure and its comparison fails instead of looping forever.
        if (n < 0)
            break;
        got.append(buf, n);
        // The wait runs only while bytes are still missing, so the last piece costs no extra 5 s.
        // A time-out returns the short array rather than blocking the test.
        if (got.size() < size && !c.waitForReadyRead(5000))
            break;
    }
    return got;
}
} // namespace

class TestConnections : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Each test gets a fresh TestStation, so port mappings and settings from one test never
        // reach the next.
        m_station = std::make_unique<TestStation>();
        // The member notifier receives every message a device raises during the test;
        // tcpBadAddressRaisesMessage reads it through a QSignalSpy.
        Lidar::setMessageNotifier(&m_notifier);
    }
    void cleanup()
    {
        // The global pointer is cleared so that nothing raised after this test reaches the member
        // notifier through it.
        Lidar::setMessageNotifier(nullptr);
        m_station.reset();
    }

    // ---- serial -------------------------------------------------------------------
    void serialByComName()
    {
        PtyPeer peer;
        // Port number 1 is mapped to the pseudo-terminal, so the name "COM1" below opens that
        // terminal.
        QVERIFY(m_station->mapPort(1, peer.slavePath()));
        Lidar::SerialCom com;
        com.setDeviceName(QStringLiteral("COM1"));
        com.setBaudRate(57600);
        com.open();
        QVERIFY(com.isOpen());

        char buf[32];
        QCOMPARE(com.read(buf, sizeof buf), 0); // nothing there: at once, not an error

        // 17 bytes: STX, the 15 characters "0000000123 001 ", and ETX.
        QVERIFY(peer.send("\x02" "0000000123 001 \x03"));
        QVERIFY(com.waitForReadyRead(5000));
        // The terminal may hand the telegram over in several pieces, so it is collected until all
        // 17 bytes are there.
        QCOMPARE(readExactly(com, 17), QByteArray("\x02" "0000000123 001 \x03"));

        QCOMPARE(com.write("\x02M+\x03", 4), 4);
        QCOMPARE(peer.receive(4), QByteArray("\x02M+\x03"));
        com.close();
        QVERIFY(!com.isOpen());
        // A closed SerialCom answers read and write with -1, while a closed TcpSocket answers both
        // with 0.
        QCOMPARE(com.read(buf, sizeof buf), -1);
        QCOMPARE(com.write("x", 1), -1);
    }

    void serialByPath()
    {
        PtyPeer peer;
        Lidar::SerialCom com;
        com.setDeviceName(peer.slavePath());
        com.open();
        QVERIFY(com.isOpen());
        com.open(); // reopening closes first
        QVERIFY(com.isOpen());
    }

    void serialMissingDevice()
    {
        Lidar::SerialCom com;
        // Nothing maps port 9, so the name resolves to no device and open leaves the connection
        // closed.
        com.setDeviceName(QStringLiteral("COM9"));
        com.open();
        QVERIFY(!com.isOpen());
        char c;
        QCOMPARE(com.read(&c, 1), -1);
        // An unopened connection returns false from the wait instead of blocking for the whole 10
        // ms or longer.
        QVERIFY(!com.waitForReadyRead(10));
    }

    void serialUnsupportedBaud()
    {
        PtyPeer peer;
        Lidar::SerialCom com;
        com.setDeviceName(peer.slavePath());
        // The device exists here, so the failed open comes from the rate alone.
        com.setBaudRate(12345);
        com.open();
        QVERIFY(!com.isOpen());
    }

    void serialHangUp()
    {
        PtyPeer peer;
        Lidar::SerialCom com;
        com.setDeviceName(peer.slavePath());
        com.open();
        QVERIFY(com.isOpen());
        // Closing both master-side handles hangs up the terminal under the open SerialCom.
        peer.closeKeeper();
        peer.closeMaster();
        char buf[8];
        QVERIFY(com.waitForReadyRead(5000)); // wakes for the failure ...
        QCOMPARE(com.read(buf, 8), -1);    // ... which the read reports
    }

    // ---- TCP ----------------------------------------------------------------------
    void tcpConnectsAndMovesBytes()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Lidar::TcpSocket socket;
        // The server listens on a port the system chose, which serverPort reports.
        socket.setPeer(QStringLiteral("127.0.0.1"), server.serverPort());
        socket.open();
        QVERIFY(socket.isOpen());
        // open has already completed the connection, so the pending connection is waiting to be
        // accepted.
        QVERIFY(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(peer);

        char buf[64];
        QCOMPARE(socket.read(buf, sizeof buf), 0); // nothing yet

        QCOMPARE(socket.write("\x02M+\x03", 4), 4);
        // Each try of QTRY also waits up to 100 ms on the peer socket, which drives its reading
        // while no event loop runs.
        QTRY_VERIFY_WITH_TIMEOUT(peer->bytesAvailable() >= 4 || peer->waitForReadyRead(100), 5000);
        QCOMPARE(peer->readAll(), QByteArray("\x02M+\x03"));

        peer->write("\x02" "scan\x03");
        // The peer QTcpSocket only buffers the write; waitForBytesWritten pushes the bytes onto
        // the wire before the Lidar socket waits for them.
        QVERIFY(peer->waitForBytesWritten(5000));
        QVERIFY(socket.waitForReadyRead(5000));
        QCOMPARE(readExactly(socket, 6), QByteArray("\x02" "scan\x03"));
        socket.close();
        QVERIFY(!socket.isOpen());
        // Unlike SerialCom, a closed TcpSocket reports 0, not -1, for both read and write.
        QCOMPARE(socket.read(buf, sizeof buf), 0);
        QCOMPARE(socket.write("x", 1), 0);
        QCOMPARE(m_messages.count(), 0);
    }

    void tcpPeerCloses()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        Lidar::TcpSocket socket;
        socket.setPeer(QStringLiteral("127.0.0.1"), server.serverPort());
        socket.open();
        QVERIFY(socket.isOpen());
        QVERIFY(server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        peer->close();
        // An orderly close by the peer wakes the wait as readable data would.
        QVERIFY(socket.waitForReadyRead(5000));
        char buf[16];
        // The end of the stream is read as 0 bytes, and the socket then marks itself closed.
        QCOMPARE(socket.read(buf, sizeof buf), 0);
        QVERIFY(!socket.isOpen());
        QCOMPARE(socket.read(buf, sizeof buf), 0);
    }

    void tcpRefusedPort()
    {
        // A port that was just free: bind, note it, release it.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        Lidar::TcpSocket socket;
        socket.setPeer(QStringLiteral("127.0.0.1"), port);
        socket.open();
        // Nothing listens on the released port, so the connection is refused and open leaves the
        // socket closed.
        QVERIFY(!socket.isOpen());
        char buf[4];
        // Reading from a TcpSocket that never opened gives 0, the same as after a close.
        QCOMPARE(socket.read(buf, 4), 0);
    }

    void tcpLateAccept()
    {
        // A listener with a full accept queue drops new SYNs, so the connect hangs until
        // the server accepts, here 1.5 s later: too late for the 1 s wait.
        QTcpServer server;
        // A backlog of 0 lets the accept queue fill with one connection.
        server.setListenBacklogSize(0);
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket filler;
        filler.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The filler connection takes the queue's only place and is never accepted before the
        // timer fires.
        QVERIFY(filler.waitForConnected(5000));
        bool accepted = false;
        // The timer uses the server as its context and runs only when an event loop spins;
        // QTRY_VERIFY below provides that loop.
        QTimer::singleShot(1500, &server, [&server, &accepted] {
            while (server.hasPendingConnections())
                delete server.nextPendingConnection();
            accepted = true;
        });
        Lidar::TcpSocket socket;
        socket.setPeer(QStringLiteral("127.0.0.1"), server.serverPort());
        // open gives up after its own wait, well before the accept 1.5 s later.
        socket.open();
        QVERIFY(!socket.isOpen());
        QTRY_VERIFY(accepted); // the late accept runs before the server goes away
    }

    void tcpBadAddressRaisesMessage()
    {
        // The spy records each messageRaised emission with its arguments: the source first, then
        // the text.
        QSignalSpy spy(&m_notifier, &Lidar::SignalMessageNotifier::messageRaised);
        Lidar::TcpSocket socket;
        socket.setPeer(QStringLiteral("not.an.address"), 9008);
        socket.open();
        QVERIFY(!socket.isOpen());
        // A failed open raises exactly one message.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("TcpSocket"));
        QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("Could not connect to host"));
    }

    void messageGoesToLogWithoutNotifier()
    {
        Lidar::setMessageNotifier(nullptr);
        // QTest fails the test unless this exact warning, "source : text", is logged, so the log
        // path is checked as well as the failed open.
        QTest::ignoreMessage(QtWarningMsg, "TcpSocket : Could not connect to host");
        Lidar::TcpSocket socket;
        socket.setPeer(QStringLiteral("1.2.3"), 9008);
        socket.open();
        QVERIFY(!socket.isOpen());
    }

    void notifierDeliversOnItsOwnThread()
    {
        // Raised on a device thread, received in this (the "GUI") thread, queued.
        QThread *receiverThread = QThread::currentThread();
        QThread *seenOn = nullptr;
        QString seenText;
        // The connection's context is this object, which lives in the test thread. An emission
        // from the device thread is therefore queued and runs when this thread's event loop turns.
        connect(&m_notifier, &Lidar::SignalMessageNotifier::messageRaised, this,
                [&](const QString &, const QString &text) {
                    seenOn = QThread::currentThread();
                    seenText = text;
                });
        std::thread device([] {
            Lidar::TcpSocket socket;
            socket.setPeer(QStringLiteral("bad"), 1);
            socket.open();
        });
        device.join(); // the device thread never waited for the operator
        // The QTRY loop spins this thread's event loop, which runs the queued lambda.
        QTRY_COMPARE_WITH_TIMEOUT(seenText, QStringLiteral("Could not connect to host"), 5000);
        QCOMPARE(seenOn, receiverThread);
        // The lambda holds references to locals of this function, so it is disconnected before
        // they go out of scope.
        m_notifier.disconnect(this);
    }

    void socketLibraryStartsOnce()
    {
        // The count must start at 0; a TcpSocket still alive from an earlier test would break
        // every check here.
        QCOMPARE(Lidar::TcpSocket::instanceCount(), 0);
        QVERIFY(!Lidar::TcpSocket::socketLibraryStarted());
        {
            auto first = std::make_unique<Lidar::TcpSocket>();
            // The socket library starts with the first instance, stays started while any instance
            // exists, and stops when the count falls back to 0.
            QVERIFY(Lidar::TcpSocket::socketLibraryStarted());
            auto second = std::make_unique<Lidar::TcpSocket>();
            QCOMPARE(Lidar::TcpSocket::instanceCount(), 2);
            first.reset();
            QVERIFY(Lidar::TcpSocket::socketLibraryStarted());
            second.reset();
        }
        QCOMPARE(Lidar::TcpSocket::instanceCount(), 0);
        QVERIFY(!Lidar::TcpSocket::socketLibraryStarted());
    }

    void closeThroughTheInterface()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        auto *tcp = new Lidar::TcpSocket;
        tcp->setPeer(QStringLiteral("127.0.0.1"), server.serverPort());
        // From here on the socket is opened, closed and deleted only through its Connection base
        // pointer.
        std::unique_ptr<Lidar::Connection> connection(tcp);
        connection->open();
        QVERIFY(connection->isOpen());
        connection->close();
        QVERIFY(!connection->isOpen());
    }

private:
    // Recreated in init and destroyed in cleanup.
    std::unique_ptr<TestStation> m_station;
    // Installed globally by init for the length of each test.
    Lidar::SignalMessageNotifier m_notifier;
    QList<QString> m_messages;
};

// Runs the tests under a QCoreApplication, whose event loop the QTRY macros spin.
QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
