#pragma once
// The inspection supervision web service as the lane's station meets it: a SOAP server
// (the generated gSOAP server behind a small HTTP layer of its own, so faults can be
// injected at every level) that answers the server-time query with its clock, the
// vehicle query from the inspections a scenario registers, and accepts every notice.
// Each request is logged as one JSON line: its parameters, the document and the raw HTTP.
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <vector>

class QTcpSocket;

namespace lanesim {

class SupervisionEmulator : public QObject
{
    Q_OBJECT
public:
    // One registered inspection: what the service answers to "18R03".
    struct Inspection
    {
        QString jylsh, hphm, hpzl = QStringLiteral("01"), clsbdh, cllx = QStringLiteral("H21"),
                                   syr = QStringLiteral("模拟车主"), jycs = QStringLiteral("1"),
                                   jyxm = QStringLiteral("F1,M1");
        int length = 0, width = 0, height = 0, curbMass = 0, wheelbase = 0;
        int cargoLength = 0, cargoWidth = 0, cargoHeight = 0;
    };

    enum class Fault {
        None,
        Delay,       // answer after `seconds`
        Hang,        // read the request, never answer
        Refuse,      // stop listening: connections are refused
        Http500,     // HTTP 500 with a plain-text body
        Http503,     // HTTP 503
        SoapFault,   // a SOAP fault (HTTP 500)
        NotXml,      // result string that is not XML
        EmptyResult, // empty result string
        CodeNotOne,  // answer with code "-1"
        Soap11,      // a correct answer in a SOAP 1.1 envelope
    };
    static bool parseFault(const QString &name, Fault *fault);

    explicit SupervisionEmulator(QObject *parent = nullptr);
    ~SupervisionEmulator() override;

    bool listen(const QHostAddress &address = QHostAddress(QStringLiteral("127.0.0.1")), quint16 port = 9080);
    quint16 port() const { return m_port; }
    // JSON lines, appended; empty: no file (the log stays in memory either way).
    void setLogFile(const QString &path);

    // The service's clock: the computer's time plus an offset, or a fixed text answered as is.
    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; m_fixedTime.clear(); }
    void setFixedTime(const QString &text) { m_fixedTime = text; }
    void registerInspection(const Inspection &inspection);
    // `count` requests get the fault (-1: until set back to None).
    void setFault(Fault fault, int seconds = 0, int count = -1);

    // "supervision time <yyyy-MM-dd HH:mm:ss>|offset <s>", "supervision inspection <jylsh>
    // <catalogue vehicle> [hphm] [hpzl] [jyxm]", "supervision fault <name> [seconds] [count]".
    bool command(const QStringList &args, QString *error);

    const QList<QJsonObject> &requests() const { return m_log; }
    int requestCount() const { return int(m_log.size()); }
    // Forgets the requests kept in memory (a long run; the log file keeps them).
    void clearRequests() { m_log.clear(); }

signals:
    void requestLogged(const QJsonObject &entry);

private:
    struct Client;
    class Service;
    void accept();
    void read(Client *c);
    void handle(Client *c, const QByteArray &head, const QByteArray &body);
    QByteArray answerFor(const QString &op, const QString &jkid, const QString &document, Fault fault);
    void sendHttp(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);
    void log(const QJsonObject &entry);
    Fault takeFault(int *seconds);

    QTcpServer m_server;
    QHostAddress m_address;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Client>> m_clients;
    QHash<QString, Inspection> m_inspections;
    qint64 m_clockOffset = 0;
    QString m_fixedTime;
    Fault m_fault = Fault::None;
    int m_faultSeconds = 0;
    int m_faultCount = -1;
    QList<QJsonObject> m_log;
    QFile m_logFile;
};

} // namespace lanesim
