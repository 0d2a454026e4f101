#pragma once
// The inspection station's host as the lane's station meets it in network control mode:
// it listens for the status datagrams on "V1.0/ServerIP":"V1.0/ServerPort" and checks each
// (size, cadence, fields), sends commands to the station (single, in bursts, garbage, or
// from another loopback address that the station must ignore), writes order files in the
// local code page and reads the result file.
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>
#include <functional>

namespace lanesim {

class CommandHostEmulator : public QObject
{
    Q_OBJECT
public:
    struct Stats
    {
        quint64 statusReceived = 0, badSize = 0, badFields = 0, lateIntervals = 0, commandsSent = 0;
        qint64 worstIntervalMs = 0;
        int lastState = -1, lastCode = -1;
        QString lastSerial;
        QJsonObject toJson() const;
    };

    explicit CommandHostEmulator(QObject *parent = nullptr);

    // Listens on `host` (the station's ServerIP/ServerPort) and sends to `station`.
    bool start(const QHostAddress &host, quint16 hostPort, const QHostAddress &station, quint16 stationPort);
    quint16 hostPort() const { return m_socket.localPort(); }
    void setCommandFolder(const QString &folder) { m_commandFolder = folder; }
    void setLogFile(const QString &path);

    void send(const QByteArray &datagram);
    // From another loopback address: the station must drop it.
    void sendForeign(const QByteArray &datagram);
    // Writes "TestCmd.flag" (GB18030, CRLF) with the section "检测信息".
    bool writeOrder(const QList<QPair<QString, QString>> &values, QString *error);

    // "host send <code> [type check axle]", "host raw <hex>", "host burst <n> <hex>",
    // "host garbage <n>", "host foreign <hex>", "host order <serial> <catalogue vehicle>
    // [type name] [key=value]...", "host result", "host await state|code <n> [seconds]".
    // An await finishes later: `resume` is called then and `*async` is set.
    bool command(const QStringList &args, QString *error, std::function<void()> resume, bool *async);

    const Stats &stats() const { return m_stats; }

signals:
    void statusReceived(int state, int code, const QString &serial);

private:
    void read();
    void log(const QJsonObject &entry);
    void checkAwait();

    QUdpSocket m_socket;
    QUdpSocket m_foreign;
    QHostAddress m_station;
    quint16 m_stationPort = 0;
    QString m_commandFolder;
    QFile m_logFile;
    Stats m_stats;
    QElapsedTimer m_sinceLast;

    // A pending "await": what, value, and the scenario to resume.
    QString m_awaitWhat;
    int m_awaitValue = 0;
    std::function<void()> m_resume;
    QTimer m_awaitTimer;
};

} // namespace lanesim
