/*
 * Serves one fixed XML update answer over HTTP to each client. Every accepted socket gets a
 * readyRead handler that waits for the end of the request header. It then writes a single 200
 * response carrying m_version, counts it in m_served and closes the connection. m_version is
 * always twelve digits, because setVersion refuses anything else.
 */
#include "tools/lanesim/UpdateServer.h"

#include <QTcpSocket>

namespace lanesim {

UpdateServer::UpdateServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &UpdateServer::accept);
}

bool UpdateServer::listen(const QHostAddress &address, quint16 port)
{
    return m_server.listen(address, port);
}

bool UpdateServer::setVersion(const QByteArray &version)
{
    if (version.size() != 12)
        return false;
    for (char c : version)
        if (c < '0' || c > '9')
            return false;
    m_version = version;
    return true;
}

void UpdateServer::accept()
{
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
            // The request is read whole (its header) before the one answer goes out.
            if (!s->peek(8192).contains("\r\n\r\n"))
                return;
            // The header and any body are drained before answering. disconnectFromHost follows, so
            // each connection is answered exactly once, however many requests it sends.
            s->readAll();
            const QByteArray body = "<?xml version=\"1.0\"?><update><version>" + m_version + "</version></update>\n";
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
                     + "\r\nConnection: close\r\n\r\n" + body);
            ++m_served;
            s->disconnectFromHost();
        });
    }
}

} // namespace lanesim
