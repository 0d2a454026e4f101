#pragma once
// The update server as the updater meets it: any HTTP GET is answered with an "update.xml"
// naming the version offered (set by lanesim's "update <version>").
#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

namespace lanesim {

class UpdateServer : public QObject
{
    Q_OBJECT
public:
    explicit UpdateServer(QObject *parent = nullptr);

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // Twelve digits "yyyyMMddhhmm"; anything else is refused.
    bool setVersion(const QByteArray &version);
    QByteArray version() const { return m_version; }
    int served() const { return m_served; }

private:
    void accept();

    QTcpServer m_server;
    QByteArray m_version = "201701011200";
    int m_served = 0;
};

} // namespace lanesim
