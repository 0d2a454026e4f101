// libFuzzer target: datagrams from an RSL430, sent over loopback to the client's socket and
// read by its own read slot (header checks, reassembly of the two parts, the vehicle search
// against a built background). The input holds datagrams split at each 0xFF byte.
#include "devices/RSL430Socket.h"
#include "fuzz/FuzzSupport.h"

#include <QUdpSocket>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    static RSL430Socket *client = [] {
        auto *c = new RSL430Socket(0);
        if (!c->connectToServer(QStringLiteral("127.0.0.1"), 0))
            std::abort();
        c->setRangeEnd(RSL430Socket::BeamCount);
        c->buildBackground(1500, 2500);
        return c;
    }();
    static QUdpSocket sender;
    const QList<QByteArray> datagrams = fuzz::bytes(data, size).split('\xff');
    int sent = 0;
    for (const QByteArray &d : datagrams) {
        if (sent++ >= 16)
            break;
        if (sender.writeDatagram(d, QHostAddress::LocalHost, client->localPort()) != d.size())
            continue;
        client->socketReadyRead();
    }
    client->socketReadyRead();
    return 0;
}
