#pragma once
// TCP link of an LMS sensor: connects, writes telegrams and posts every received chunk to
// the sensor as an LmsFrameEvent.
#include <QAbstractSocket>
#include <QMutex>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace lms {

class LmsSocket : public QObject
{
    Q_OBJECT
public:
    // `receiver` gets the received chunks; it must outlive the link.
    explicit LmsSocket(QObject *receiver, QObject *parent = nullptr);
    QTcpSocket *socket() const { return m_socket; }

signals:
    void configuration();

public slots:
    void connectToServer(const QString &host, int port);
    // Writes the text in ASCII followed by a line feed. `logText` replaces the text in the
    // log when it carries a secret.
    void sendToServer(const QString &data, const QString &logText = QString());
    void socketConnected();
    void socketReadyRead();
    void socketConnectionClosed();
    void socketError(QAbstractSocket::SocketError e);
    void closeSocket();

private:
    QTcpSocket *m_socket;
    QMutex m_writeMutex;
    QObject *m_receiver;
};

} // namespace lms
