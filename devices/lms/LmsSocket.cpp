/*
 * Qt TCP link of the front scanner: it connects, writes newline-terminated Latin-1 telegrams under
 * a mutex and logs connection events. Every received chunk goes to the receiver object as a posted
 * LmsFrameEvent, so it is handled later on the receiver's event loop rather than inside readyRead.
 */
#include "devices/lms/LmsSocket.h"

#include "devices/AcquisitionLog.h"
#include "devices/lms/LmsFrameEvent.h"

#include <QCoreApplication>
#include <QTcpSocket>

namespace lms {

LmsSocket::LmsSocket(QObject *receiver, QObject *parent)
    : QObject(parent), m_socket(new QTcpSocket(this)), m_receiver(receiver)
{
    connect(m_socket, &QTcpSocket::connected, this, &LmsSocket::socketConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &LmsSocket::socketConnectionClosed);
    connect(m_socket, &QTcpSocket::readyRead, this, &LmsSocket::socketReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &LmsSocket::socketError);
}

void LmsSocket::connectToServer(const QString &host, int port)
{
    qCDebug(lcLms511) << "trying to connect to server";
    m_socket->connectToHost(host, quint16(port), QIODevice::ReadWrite);
}

void LmsSocket::sendToServer(const QString &data, const QString &logText)
{
    {
        // The mutex keeps writes from different threads from mixing in the socket buffer.
        QMutexLocker lock(&m_writeMutex);
        // While the connection is still being made the socket keeps the bytes and sends
        // them once it stands, so start-up telegrams need not wait for it.
        m_socket->write(data.toLatin1() + '\n');
    }
    qCDebug(lcLms511).noquote() << "data sent to server: " << (logText.isNull() ? data : logText);
}

void LmsSocket::socketConnected()
{
    qCDebug(lcLms511).noquote() << "we are connected to the server " << m_socket->peerName()
                                << " at the port " << m_socket->peerPort() << " via the socket "
                                << m_socket->socketDescriptor();
    // The sensor connects this signal to its configure slot.
    emit configuration();
}

void LmsSocket::socketReadyRead()
{
    const QByteArray chunk = m_socket->readAll();
    // Each chunk travels in its own event, which Qt deletes after delivery; empty reads and a null
    // receiver post nothing.
    if (!chunk.isEmpty() && m_receiver)
        QCoreApplication::postEvent(m_receiver, new LmsFrameEvent(chunk));
}

void LmsSocket::socketConnectionClosed()
{
    qCDebug(lcLms511) << "the connection was closed";
}

void LmsSocket::socketError(QAbstractSocket::SocketError e)
{
    qCWarning(lcLms511, "socket error number %d", int(e));
}

void LmsSocket::closeSocket()
{
    // Closing drops the link; a later connectToServer can open it again.
    m_socket->close();
}

} // namespace lms
