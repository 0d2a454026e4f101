/*
 * Emulates the supervision SOAP service for the lane's station. accept() collects connections;
 * read() buffers each one until a whole HTTP request (Content-Length or chunked) has arrived, then
 * handle() takes one pending fault and either answers at the HTTP level or runs a fresh gSOAP
 * Service over the body. The Service records the operation and parameters and asks answerFor() for
 * the result document, built from the clock settings and the inspections that command() registers.
 * Every request is logged in memory, to the optional JSON-lines file and through requestLogged,
 * and each connection carries exactly one answer before it is closed.
 */
#include "tools/lanesim/SupervisionEmulator.h"
#include "tools/lanesim/SimLog.h"
#include "tools/lanemodel/Vehicle.h"

#include "soapTmriJaxRpcOutAccessServiceSoapService.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <sstream>

namespace lanesim {

namespace {

// Requests whose buffered bytes exceed 1 MiB are answered with HTTP 413 in read().
constexpr qsizetype kMaxRequest = 1024 * 1024;

// Maps scenario fault words to enum values; parseFault(), faultName() and the error text listing
// valid names all read this one table.
const QList<QPair<QString, SupervisionEmulator::Fault>> &faultNames()
{
    using F = SupervisionEmulator::Fault;
    static const QList<QPair<QString, F>> names{
        {QStringLiteral("none"), F::None},          {QStringLiteral("delay"), F::Delay},
        {QStringLiteral("hang"), F::Hang},          {QStringLiteral("refuse"), F::Refuse},
        {QStringLiteral("http500"), F::Http500},    {QStringLiteral("http503"), F::Http503},
        {QStringLiteral("soapfault"), F::SoapFault}, {QStringLiteral("notxml"), F::NotXml},
        {QStringLiteral("empty"), F::EmptyResult},  {QStringLiteral("code"), F::CodeNotOne},
        {QStringLiteral("soap11"), F::Soap11},
    };
    return names;
}

// Gives the word logged for the fault taken by each request.
QString faultName(SupervisionEmulator::Fault f)
{
    for (const auto &n : faultNames())
        if (n.second == f)
            return n.first;
    return QString();
}

// The query's conditions by element name.
QHash<QString, QString> conditions(const QString &document)
{
    QHash<QString, QString> out;
    QXmlStreamReader xml(document);
    QString current;
    while (!xml.atEnd()) {
        const auto t = xml.readNext();
        if (t == QXmlStreamReader::StartElement)
            current = xml.name().toString();
        else if (t == QXmlStreamReader::Characters && !current.isEmpty())
            out[current] += xml.text().toString();
        else if (t == QXmlStreamReader::EndElement)
            current.clear();
    }
    return out;
}

// Used for the plate field of the vehicle query, which may arrive percent-encoded.
QString percentDecoded(const QString &s)
{
    return QUrl::fromPercentEncoding(s.toLatin1());
}

// Builds <root><head><code/><message/></head>, plus <body><vehispara> with the record's fields in
// the given order only when the record is non-empty.
QByteArray answerDocument(const QString &code, const QString &message, const QList<QPair<QString, QString>> &record)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("root"));
    w.writeStartElement(QStringLiteral("head"));
    w.writeTextElement(QStringLiteral("code"), code);
    w.writeTextElement(QStringLiteral("message"), message);
    w.writeEndElement();
    if (!record.isEmpty()) {
        w.writeStartElement(QStringLiteral("body"));
        w.writeStartElement(QStringLiteral("vehispara"));
        for (const auto &kv : record)
            w.writeTextElement(kv.first, kv.second);
        w.writeEndElement();
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

bool SupervisionEmulator::parseFault(const QString &name, Fault *fault)
{
    for (const auto &n : faultNames()) {
        // Matching is case-insensitive on the given name because the table holds lower-case words
        // only.
        if (n.first == name.toLower()) {
            *fault = n.second;
            return true;
        }
    }
    return false;
}

// Per-connection state: the bytes received so far and whether a reply has been started, after
// which further input is ignored.
struct SupervisionEmulator::Client
{
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
    bool answered = false;
};

// The generated server's two operations, answered by the emulator.
class SupervisionEmulator::Service : public TmriJaxRpcOutAccessServiceSoapService
{
public:
    // Both input and output use UTF-8 strings with plain (non-encoded) SOAP, matching the
    // station's documents.
    Service(SupervisionEmulator *owner, Fault fault)
        : TmriJaxRpcOutAccessServiceSoapService(SOAP_C_UTFSTRING | SOAP_ENC_PLAIN, SOAP_C_UTFSTRING | SOAP_ENC_PLAIN),
          m_owner(owner), m_fault(fault)
    {
    }
    // handle() builds one Service per request and serves it on string streams, so no copies of the
    // service object are made.
    TmriJaxRpcOutAccessServiceSoapService *copy() override { return nullptr; }

    int queryObjectOut(const std::string &xtlb, const std::string &jkxlh, const std::string &jkid,
                       const std::string &cjbh, const std::string &dwjgdm, const std::string &dwmc,
                       const std::string &yhbz, const std::string &yhxm, const std::string &zdbs,
                       const std::string &doc, std::string &result) override
    {
        return answer("queryObjectOut", {xtlb, jkxlh, jkid, cjbh, dwjgdm, dwmc, yhbz, yhxm, zdbs}, doc, result);
    }
    int writeObjectOut(const std::string &xtlb, const std::string &jkxlh, const std::string &jkid,
                       const std::string &cjbh, const std::string &dwjgdm, const std::string &dwmc,
                       const std::string &yhbz, const std::string &yhxm, const std::string &zdbs,
                       const std::string &doc, std::string &result) override
    {
        return answer("writeObjectOut", {xtlb, jkxlh, jkid, cjbh, dwjgdm, dwmc, yhbz, yhxm, zdbs}, doc, result);
    }

    QString op;
    QJsonObject params;
    QString document;
    QByteArray result;

private:
    // Parameters are stored under the names in `names`, index for index with `values`; both
    // operations pass nine values in that order.
    int answer(const char *operation, const std::vector<std::string> &values, const std::string &doc,
               std::string &out)
    {
        static const char *const names[] = {"xtlb", "jkxlh", "jkid", "cjbh", "dwjgdm", "dwmc", "yhbz", "yhxm", "zdbs"};
        op = QLatin1String(operation);
        for (size_t i = 0; i < values.size(); ++i)
            params.insert(QLatin1String(names[i]), QString::fromStdString(values[i]));
        document = QString::fromStdString(doc);
        // The operation and parameters are already recorded at this point, so a SOAP fault request
        // still shows them in the log.
        if (m_fault == Fault::SoapFault)
            return soap_receiverfault("emulated service failure", nullptr);
        // Switching to SOAP 1.1 here is seen again by handle(), which then sends text/xml instead
        // of application/soap+xml.
        if (m_fault == Fault::Soap11)
            soap_set_version(soap, 1);
        result = m_owner->answerFor(op, params.value(QStringLiteral("jkid")).toString(), document, m_fault);
        out = result.toStdString();
        return SOAP_OK;
    }

    SupervisionEmulator *m_owner;
    Fault m_fault;
};

SupervisionEmulator::SupervisionEmulator(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SupervisionEmulator::accept);
}

// Aborting the sockets drops every open connection, including ones held by the Hang fault, before
// the server goes away.
SupervisionEmulator::~SupervisionEmulator()
{
    for (auto &c : m_clients)
        c->socket->abort();
}

// m_port is taken from the server after binding, so port 0 yields the port the system chose, and
// setFault() can listen on it again later.
bool SupervisionEmulator::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    if (!m_server.listen(address, port))
        return false;
    m_port = m_server.serverPort();
    return true;
}

// The previous file is always closed first; an empty path leaves logging to memory and the signal.
void SupervisionEmulator::setLogFile(const QString &path)
{
    m_logFile.close();
    if (path.isEmpty())
        return;
    m_logFile.setFileName(path);
    if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Append))
        qCWarning(lcSim, "supervision: cannot append to %s", qPrintable(path));
}

void SupervisionEmulator::registerInspection(const Inspection &inspection)
{
    m_inspections.insert(inspection.jylsh, inspection);
}

// Refuse closes the listening socket; any other fault reopens it on the remembered address and
// port, but only after a first successful listen() has set m_port.
void SupervisionEmulator::setFault(Fault fault, int seconds, int count)
{
    m_fault = fault;
    m_faultSeconds = seconds;
    m_faultCount = count;
    if (fault == Fault::Refuse) {
        m_server.close();
    } else if (!m_server.isListening() && m_port != 0) {
        if (!m_server.listen(m_address, m_port))
            qCWarning(lcSim, "supervision: cannot listen again on port %u", unsigned(m_port));
    }
}

// Called once per request, Hang and Delay included. With count 2, the first request gets the fault
// (count 1), the second also gets it and resets to None, and the third is served normally; a count
// of -1 never runs out.
SupervisionEmulator::Fault SupervisionEmulator::takeFault(int *seconds)
{
    const Fault f = m_fault;
    *seconds = m_faultSeconds;
    if (f != Fault::None && m_faultCount > 0 && --m_faultCount == 0)
        setFault(Fault::None);
    return f;
}

bool SupervisionEmulator::command(const QStringList &args, QString *error)
{
    const QString what = args.value(0).toLower();
    // "time offset" is checked before plain "time", otherwise the offset would be taken as a fixed
    // time text.
    if (what == QLatin1String("time") && args.value(1) == QLatin1String("offset")) {
        bool ok = false;
        const qint64 s = args.value(2).toLongLong(&ok);
        if (!ok) {
            *error = QStringLiteral("supervision time offset <seconds>");
            return false;
        }
        setClockOffset(s);
        return true;
    }
    if (what == QLatin1String("time")) {
        if (args.size() < 2) {
            *error = QStringLiteral("supervision time <yyyy-MM-dd HH:mm:ss> | offset <seconds>");
            return false;
        }
        // The words after "time" are joined back with single spaces, so "time 2020-01-01 08:00:00"
        // keeps its date and time parts together.
        setFixedTime(args.mid(1).join(QLatin1Char(' ')));
        return true;
    }
    if (what == QLatin1String("inspection")) {
        // An unknown catalogue name gives a vehicle with no boxes, which is reported as a usage
        // error together with a missing argument.
        const lanemodel::Vehicle v = lanemodel::catalogueVehicle(args.value(2).toLower());
        if (args.size() < 3 || v.boxes.empty()) {
            *error = QStringLiteral("supervision inspection <jylsh> <catalogue vehicle> [hphm] [hpzl] [jyxm]");
            return false;
        }
        Inspection i;
        i.jylsh = args[1];
        i.hphm = args.value(3, QStringLiteral("鄂A12345"));
        i.hpzl = args.value(4, QStringLiteral("01"));
        i.jyxm = args.value(5, i.jyxm);
        // The identifier is "LSIM" followed by the last 13 characters of jylsh, left-padded with
        // zeros: jylsh "42" gives "LSIM0000000000042".
        i.clsbdh = QStringLiteral("LSIM") + args[1].right(13).rightJustified(13, QLatin1Char('0'));
        i.length = int(v.truth.length);
        i.width = int(v.truth.width);
        i.height = int(v.truth.height);
        i.curbMass = v.truth.curbMass;
        // The wheelbase is the first axle distance, or 0 for a vehicle without axle distances.
        i.wheelbase = v.truth.axleDistances.empty() ? 0 : v.truth.axleDistances.front();
        i.cargoLength = v.truth.cargoLength;
        i.cargoWidth = v.truth.cargoWidth;
        i.cargoHeight = v.truth.leftBoard;
        registerInspection(i);
        return true;
    }
    if (what == QLatin1String("fault")) {
        Fault f;
        if (!parseFault(args.value(1), &f)) {
            QStringList names;
            for (const auto &n : faultNames())
                names << n.first;
            *error = QStringLiteral("supervision fault <%1> [seconds] [count]").arg(names.join(QLatin1Char('|')));
            return false;
        }
        // Missing seconds read as 0; a missing count gives -1, so the fault stays until it is set
        // back to none.
        setFault(f, args.value(2).toInt(), args.size() > 3 ? args.value(3).toInt() : -1);
        return true;
    }
    *error = QStringLiteral("supervision time|inspection|fault ...");
    return false;
}

void SupervisionEmulator::accept()
{
    // Several connections can be pending for one signal, so the queue is drained in a loop.
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        auto c = std::make_unique<Client>();
        c->socket = s;
        Client *raw = c.get();
        // The lambdas hold the raw Client pointer; it stays valid because the Client is only
        // erased from m_clients in the disconnect handler itself.
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] {
            for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
                if (it->get() == raw) {
                    raw->socket->deleteLater();
                    m_clients.erase(it);
                    break;
                }
            }
        });
        m_clients.push_back(std::move(c));
    }
}

void SupervisionEmulator::read(Client *c)
{
    c->buffer += c->socket->readAll();
    // Bytes that arrive after the reply has started are still appended but never parsed.
    if (c->answered)
        return;
    if (c->buffer.size() > kMaxRequest) {
        c->answered = true;
        sendHttp(c->socket, 413, "text/plain", "request too large");
        return;
    }
    // Nothing is parsed until the blank line ending the headers has arrived; each later readyRead
    // re-parses the whole buffer.
    const qsizetype end = c->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = c->buffer.left(end + 4);
    QByteArray body = c->buffer.mid(end + 4);
    qsizetype length = -1;
    bool chunked = false;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray l = line.trimmed().toLower();
        // "content-length:" is 15 characters, so mid(15) is the value after the colon.
        if (l.startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
        else if (l.startsWith("transfer-encoding:") && l.contains("chunked"))
            chunked = true;
    }
    if (chunked) {
        QByteArray plain;
        qsizetype at = 0;
        // Chunks are "size[;ext]\r\ndata\r\n" with a hex size. For "5\r\nhello\r\n0\r\n\r\n" the
        // first chunk needs 10 bytes and yields "hello", then the zero-size chunk ends the body.
        // An incomplete chunk returns and waits for more data.
        for (;;) {
            const qsizetype eol = body.indexOf("\r\n", at);
            if (eol < 0)
                return;
            bool ok = false;
            const qsizetype size = body.mid(at, eol - at).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok) {
                c->answered = true;
                sendHttp(c->socket, 400, "text/plain", "bad chunk");
                return;
            }
            if (size == 0)
                break;
            if (body.size() < eol + 2 + size + 2)
                return;
            plain += body.mid(eol + 2, size);
            at = eol + 2 + size + 2;
        }
        body = plain;
    } else if (length >= 0) {
        if (body.size() < length)
            return;
        body.truncate(length);
    }
    c->answered = true;
    handle(c, head, body);
}

void SupervisionEmulator::handle(Client *c, const QByteArray &head, const QByteArray &body)
{
    int seconds = 0;
    // The fault is taken before anything else, so every request, answered or not, uses up one of
    // the fault's count.
    const Fault fault = takeFault(&seconds);
    QJsonObject entry;
    entry.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    entry.insert(QStringLiteral("fault"), faultName(fault));
    entry.insert(QStringLiteral("http"), QString::fromUtf8(head + body));

    int status = 200;
    QByteArray type = "application/soap+xml; charset=utf-8";
    QByteArray reply;
    // HTTP-level faults skip SOAP parsing, so their log entry has no op, params or document.
    if (fault == Fault::Http500 || fault == Fault::Http503) {
        status = fault == Fault::Http500 ? 500 : 503;
        type = "text/plain; charset=utf-8";
        reply = fault == Fault::Http500 ? "internal error" : "service unavailable";
    } else {
        Service service(this, fault);
        std::istringstream in(body.toStdString());
        std::ostringstream out;
        service.soap->is = &in;
        service.soap->os = &out;
        const int rc = service.serve();
        reply = QByteArray::fromStdString(out.str());
        // A failed serve (bad envelope, SOAP fault) still returns gSOAP's output as the body, with
        // HTTP 500.
        if (rc != SOAP_OK)
            status = 500;
        if (service.soap->version == 1)
            type = "text/xml; charset=utf-8";
        entry.insert(QStringLiteral("op"), service.op);
        entry.insert(QStringLiteral("params"), service.params);
        entry.insert(QStringLiteral("jkid"), service.params.value(QStringLiteral("jkid")));
        entry.insert(QStringLiteral("document"), service.document);
        entry.insert(QStringLiteral("answer"), QString::fromUtf8(service.result));
    }
    entry.insert(QStringLiteral("status"), status);
    log(entry);

    // The entry is logged before this point, so a hanging request still appears in the log.
    if (fault == Fault::Hang)
        return; // the connection stays open until the station gives up
    // The QPointer lets a delayed reply find out that the socket was deleted after the peer
    // disconnected in the meantime.
    QPointer<QTcpSocket> socket = c->socket;
    auto send = [this, socket, status, type, reply] {
        if (socket)
            sendHttp(socket, status, type, reply);
    };
    if (fault == Fault::Delay && seconds > 0)
        QTimer::singleShot(seconds * 1000, this, send);
    else
        send();
}

// NotXml, EmptyResult and CodeNotOne replace the answer for every operation; the other faults fall
// through to the normal answers.
QByteArray SupervisionEmulator::answerFor(const QString &op, const QString &jkid, const QString &document, Fault fault)
{
    if (fault == Fault::NotXml)
        return "this is not an XML document <";
    if (fault == Fault::EmptyResult)
        return QByteArray();
    if (fault == Fault::CodeNotOne)
        return answerDocument(QStringLiteral("-1"), QStringLiteral("模拟的拒绝：数据不完整"), {});
    // This query answers with the service clock in field "sj": the fixed text if one is set,
    // otherwise the computer's time plus the offset.
    if (op == QLatin1String("queryObjectOut") && jkid == QLatin1String("18C50")) {
        const QString t = m_fixedTime.isEmpty()
            ? QDateTime::currentDateTime().addSecs(m_clockOffset).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            : m_fixedTime;
        return answerDocument(QStringLiteral("1"), QStringLiteral("成功"), {{QStringLiteral("sj"), t}});
    }
    if (op == QLatin1String("queryObjectOut") && jkid == QLatin1String("18R03")) {
        const QHash<QString, QString> q = conditions(document);
        const Inspection *found = nullptr;
        const QString jylsh = q.value(QStringLiteral("jylsh"));
        // A matching jylsh wins; otherwise the last registered inspection with the decoded hphm
        // and the exact hpzl is used.
        if (!jylsh.isEmpty() && m_inspections.contains(jylsh)) {
            found = &*m_inspections.constFind(jylsh);
        } else {
            const QString hphm = percentDecoded(q.value(QStringLiteral("hphm")));
            for (const Inspection &i : m_inspections)
                if (i.hphm == hphm && i.hpzl == q.value(QStringLiteral("hpzl")))
                    found = &i;
        }
        if (!found)
            return answerDocument(QStringLiteral("-1"), QStringLiteral("没有找到该车辆的检验信息"), {});
        const Inspection &i = *found;
        auto n = [](int v) { return QString::number(v); };
        return answerDocument(QStringLiteral("1"), QStringLiteral("成功"),
                              {{QStringLiteral("hphm"), i.hphm},
                               {QStringLiteral("hpzl"), i.hpzl},
                               {QStringLiteral("clsbdh"), i.clsbdh},
                               {QStringLiteral("cllx"), i.cllx},
                               {QStringLiteral("syr"), i.syr},
                               {QStringLiteral("cwkc"), n(i.length)},
                               {QStringLiteral("cwkk"), n(i.width)},
                               {QStringLiteral("cwkg"), n(i.height)},
                               {QStringLiteral("jylsh"), i.jylsh},
                               {QStringLiteral("jycs"), i.jycs},
                               {QStringLiteral("zbzl"), n(i.curbMass)},
                               {QStringLiteral("zj"), n(i.wheelbase)},
                               {QStringLiteral("hxnbcd"), n(i.cargoLength)},
                               {QStringLiteral("hxnbkd"), n(i.cargoWidth)},
                               {QStringLiteral("hxnbgd"), n(i.cargoHeight)},
                               {QStringLiteral("jyxm"), i.jyxm},
                               {QStringLiteral("clpp1"), QStringLiteral("模拟")},
                               {QStringLiteral("clxh"), QStringLiteral("SIM-1")},
                               {QStringLiteral("fdjh"), QStringLiteral("E000001")},
                               {QStringLiteral("csys"), QStringLiteral("A")}});
    }
    // Every write is accepted with code "1" regardless of its document.
    if (op == QLatin1String("writeObjectOut"))
        return answerDocument(QStringLiteral("1"), QStringLiteral("成功"), {});
    return answerDocument(QStringLiteral("-1"), QStringLiteral("未知的接口"), {});
}

void SupervisionEmulator::sendHttp(QTcpSocket *socket, int status, const QByteArray &contentType,
                                   const QByteArray &body)
{
    // Statuses not listed here get the reason "Bad Request", which fits the 400 that read() sends.
    const QByteArray reason = status == 200 ? "OK"
        : status == 500                     ? "Internal Server Error"
        : status == 503                     ? "Service Unavailable"
        : status == 413                     ? "Payload Too Large"
                                            : "Bad Request";
    // Each reply closes the connection, so a client sends one request per connection, matching the
    // single-answer flag in read().
    QByteArray http = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket->write(http);
    socket->disconnectFromHost();
}

void SupervisionEmulator::log(const QJsonObject &entry)
{
    // Keeps the newest requests only: a long simulated day must not grow without bound.
    if (m_log.size() >= 10000)
        m_log.removeFirst();
    m_log.append(entry);
    if (m_logFile.isOpen()) {
        // Flushing after every entry keeps the file complete even if the process is stopped
        // mid-run.
        m_logFile.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        m_logFile.flush();
    }
    emit requestLogged(entry);
}

} // namespace lanesim
