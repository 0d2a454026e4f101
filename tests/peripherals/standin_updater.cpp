// Stands in for the updater program in tests. Started in its own folder, it notes that it
// started, fetches the update server's "update.xml" into tmp/ when "standin.conf" names a
// URL, listens on 127.0.0.1:6665 (then writes "listening") and appends what arrives to
// "received.log". It ends after the first message or after 15 s.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QFile started(QStringLiteral("started"));
    if (started.open(QIODevice::WriteOnly))
        started.write(QByteArray::number(QCoreApplication::applicationPid()));
    started.close();

    QNetworkAccessManager net;
    QFile conf(QStringLiteral("standin.conf"));
    if (conf.open(QIODevice::ReadOnly)) {
        const QByteArray url = conf.readLine().trimmed();
        if (url.startsWith("url=")) {
            QNetworkReply *reply = net.get(QNetworkRequest(QUrl(QString::fromLatin1(url.mid(4)))));
            QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
                QDir().mkpath(QStringLiteral("tmp"));
                QFile f(QStringLiteral("tmp/update.xml"));
                if (reply->error() == QNetworkReply::NoError && f.open(QIODevice::WriteOnly))
                    f.write(reply->readAll());
                reply->deleteLater();
            });
        }
    }

    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 6665))
        return 1;
    // Tells a test that a station may contact it now.
    QFile listening(QStringLiteral("listening"));
    if (listening.open(QIODevice::WriteOnly))
        listening.close();
    QObject::connect(&server, &QTcpServer::newConnection, &app, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, s, [s, &app] {
                QFile log(QStringLiteral("received.log"));
                if (log.open(QIODevice::WriteOnly | QIODevice::Append))
                    log.write(s->readAll() + '\n');
                log.close();
                QTimer::singleShot(0, &app, &QCoreApplication::quit);
            });
        }
    });
    QTimer::singleShot(15000, &app, &QCoreApplication::quit);
    return app.exec();
}
