#pragma once
// A plain TCP client of the tests: writes command bytes and reads whole STX ... ETX
// telegrams, as the station's side of a scanner connection does.
#include <QTcpSocket>
#include <QtTest>

struct TelegramClient
{
    QTcpSocket socket;
    QByteArray input;

    bool connectTo(quint16 port, const QHostAddress &address = QHostAddress::LocalHost)
    {
        socket.connectToHost(address, port);
        return socket.waitForConnected(5000);
    }
    // Next complete telegram including STX and ETX; empty when none arrives.
    QByteArray telegram()
    {
        auto complete = [this] {
            input += socket.readAll();
            const int stx = int(input.indexOf('\x02'));
            return stx >= 0 && input.indexOf('\x03', stx) > stx;
        };
        if (!QTest::qWaitFor(complete, 5000))
            return {};
        const int stx = int(input.indexOf('\x02'));
        const int etx = int(input.indexOf('\x03', stx));
        const QByteArray t = input.mid(stx, etx - stx + 1);
        input.remove(0, etx + 1);
        return t;
    }
    // Sends STX, text, ETX and `trailer` (the LMS511 client adds a line feed); returns the answer.
    QByteArray command(const QByteArray &text, const QByteArray &trailer = QByteArray())
    {
        socket.write('\x02' + text + '\x03' + trailer);
        return telegram();
    }
};
