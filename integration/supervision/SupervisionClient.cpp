/*
 * Carries station requests to the supervision web service over gSOAP and interprets the replies.
 * Request::make fills the caller fields. GsoapTransport::call sends a write or query operation and
 * returns a Reply with the status, raw result and fault text, and classifyReply maps a failed
 * status to a CallFailure with matching box and log texts. writeCall, queryServerTime and
 * queryVehicleRecord each make one call and read its answer document, while abort can cut a
 * running call short.
 */
#include "integration/supervision/SupervisionClient.h"

#include "config/StationSettings.h"
#include "integration/IntegrationLog.h"

#include "soapTmriJaxRpcOutAccessServiceSoapProxy.h"

namespace supervision {

Request Request::make(Interface i, const StationIdentity &station, const QString &document)
{
    Request r;
    r.interface = i;
    // dwjgdm is the station's jyjgbh with "00" appended, so "123" gives "12300".
    r.dwjgdm = station.jyjgbh + QStringLiteral("00");
    r.zdbs = station.localIP;
    r.document = document;
    return r;
}

ClientSettings ClientSettings::fromStation()
{
    ClientSettings s;
    s.endpoint = StationSettings::stringValue(keys::Endpoint);
    s.jkxlh = StationSettings::stringValue(keys::Jkxlh);
    // These are the same peer time-out keys and clamping as the result database: anything below 1
    // becomes 1 second.
    s.connectTimeout = qMax(1, StationSettings::intValue(keys::PeerConnectTimeout));
    s.callTimeout = qMax(1, StationSettings::intValue(keys::PeerCallTimeout));
    return s;
}

namespace {

// Answers larger than this are cut off by the runtime; the document reader caps lower.
constexpr quint64 kMaxMessageBytes = 1024 * 1024;

std::string utf8(const QString &s)
{
    // toStdString encodes UTF-8, which matches the proxy being created with SOAP_C_UTFSTRING.
    return s.toStdString();
}

// An answer that came but is no document is logged as such, with its size instead of
// an empty root name.
void logAnswer(const QString &what, const Reply &reply, const Answer &a)
{
    if (a.kind == Answer::Kind::Unparsable)
        qCWarning(lcSupervision).noquote() << what << ": an answer that is not a valid document (" << reply.result.size()
                                           << "bytes)";
    else
        qCDebug(lcSupervision).noquote() << what << "answer root" << a.rootName << "code" << a.code;
}

} // namespace

GsoapTransport::GsoapTransport(const ClientSettings &settings)
    : m_settings(settings),
      m_proxy(std::make_unique<TmriJaxRpcOutAccessServiceSoapProxy>(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING))
{
    soap *s = m_proxy->soap;
    // gSOAP takes these time-outs in seconds; send, receive and the whole transfer share
    // callTimeout.
    s->connect_timeout = m_settings.connectTimeout;
    s->send_timeout = m_settings.callTimeout;
    s->recv_timeout = m_settings.callTimeout;
    s->transfer_timeout = m_settings.callTimeout;
    s->recv_maxlength = kMaxMessageBytes;
    s->maxlevel = kMaxAnswerDepth;
}

GsoapTransport::~GsoapTransport() = default;

Reply GsoapTransport::call(const Request &request)
{
    {
        std::lock_guard<std::mutex> lock(m_abortMutex);
        // Set under the mutex so abort force-closes the socket only while a call is running.
        m_inCall = true;
    }
    const std::string endpoint = m_settings.endpoint.toStdString();
    // Both operations get xtlb "18", an empty SOAP action, and "1" for cjbh, dwmc, yhbz and yhxm;
    // isWrite picks writeObjectOut or queryObjectOut.
    const std::string xtlb = "18", one = "1";
    const std::string jkxlh = utf8(m_settings.jkxlh), jkid = utf8(interfaceId(request.interface));
    const std::string dwjgdm = utf8(request.dwjgdm), zdbs = utf8(request.zdbs), doc = utf8(request.document);
    std::string result;
    int status;
    if (isWrite(request.interface))
        status = m_proxy->writeObjectOut(endpoint.c_str(), "", xtlb, jkxlh, jkid, one, dwjgdm, one, one, one, zdbs,
                                         doc, result);
    else
        status = m_proxy->queryObjectOut(endpoint.c_str(), "", xtlb, jkxlh, jkid, one, dwjgdm, one, one, one, zdbs,
                                         doc, result);
    Reply reply;
    reply.status = status;
    reply.result = QByteArray::fromStdString(result);
    // On failure the fault string, with its detail in parentheses when there is one, becomes
    // reply.detail.
    if (status != SOAP_OK) {
        const char *fault = m_proxy->soap_fault_string();
        const char *detail = m_proxy->soap_fault_detail();
        reply.detail = QString::fromUtf8(fault ? fault : "");
        if (detail)
            reply.detail += QStringLiteral(" (") + QString::fromUtf8(detail) + QLatin1Char(')');
    }
    // Frees the runtime's per-call data, which is why it comes only after the result and fault
    // texts have been copied out.
    m_proxy->destroy();
    {
        std::lock_guard<std::mutex> lock(m_abortMutex);
        m_inCall = false;
    }
    // Logged for every call, successful ones included with status 0.
    qCDebug(lcSupervision) << "Error code:" << status << interfaceId(request.interface) << reply.detail;
    return reply;
}

struct soap *GsoapTransport::runtime()
{
    return m_proxy->soap;
}

// Does nothing between calls; during one it closes the socket so the blocked call ends with an
// error status.
void GsoapTransport::abort()
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    if (m_inCall)
        m_proxy->soap_force_close_socket();
}

CallFailure classifyReply(const Reply &reply)
{
    if (reply.status == SOAP_OK)
        return CallFailure::None;
    // The runtime reports a receive time-out, and a peer that closed before its answer was
    // whole, as end of input.
    if (reply.status == SOAP_EOF)
        return CallFailure::NoAnswerInTime;
    // For socket-level errors, a detail mentioning a time-out (matched as "imeout", so either case
    // of its first letter counts) without the word "connect" is NoAnswerInTime; anything else is
    // NoConnection.
    if (reply.status == SOAP_TCP_ERROR || reply.status == SOAP_UDP_ERROR || reply.status == SOAP_SSL_ERROR) {
        // A time-out after the connection stood is the answer not coming, not the service missing.
        if (reply.detail.contains(QLatin1String("imeout")) && !reply.detail.contains(QLatin1String("connect")))
            return CallFailure::NoAnswerInTime;
        return CallFailure::NoConnection;
    }
    // Any other nonzero status, such as a SOAP fault, is InvalidAnswer.
    return CallFailure::InvalidAnswer;
}

QString failureText(CallFailure f)
{
    switch (f) {
    case CallFailure::None: return QString();
    case CallFailure::NoConnection: return QStringLiteral("无法连接服务器");
    case CallFailure::NoAnswerInTime: return QStringLiteral("服务器应答超时");
    case CallFailure::InvalidAnswer: return QStringLiteral("服务器应答无效");
    }
    // Reached only with a value outside the enum.
    return QString();
}

const char *failureLogText(CallFailure f)
{
    switch (f) {
    case CallFailure::None: return "an answer";
    case CallFailure::NoConnection: return "no connection";
    case CallFailure::NoAnswerInTime: return "no answer in time";
    case CallFailure::InvalidAnswer: return "an answer that is not a valid document";
    }
    return "";
}

QString WriteOutcome::refusalBoxText() const
{
    // showOutcomeBox calls this only for Refused outcomes, whose reply status is 0. The box
    // therefore reads "eCode: 0", then the sent document and the decoded answer, one per line.
    return QStringLiteral("eCode: %1\n%2\n%3\n").arg(status).arg(document, answerText);
}

WriteOutcome writeCall(SoapTransport &transport, const Request &request)
{
    WriteOutcome out;
    out.document = request.document;
    const Reply reply = transport.call(request);
    out.status = reply.status;
    // gSOAP reports a time-out or a connection broken off before the answer as -1; that is
    // the transport failing too, not an empty answer.
    if (reply.status != 0) {
        out.kind = WriteOutcome::Kind::Transport;
        out.failure = classifyReply(reply);
        out.text = QStringLiteral("不能连接服务器");
        // The reason is the failure's box text, followed by "：" and the detail when there is one.
        out.reason = reply.detail.isEmpty() ? failureText(out.failure)
                                            : failureText(out.failure) + QStringLiteral("：") + reply.detail;
        qCWarning(lcSupervision).noquote() << interfaceId(request.interface) << failureLogText(out.failure)
                                           << "(status" << reply.status << "):" << reply.detail;
        return out;
    }
    // The answer text is kept percent-decoded for the refusal box; the document itself is read
    // from the raw bytes.
    out.answerText = percentDecodeUtf8(QString::fromUtf8(reply.result));
    const Answer a = readAnswer(reply.result);
    logAnswer(interfaceId(request.interface), reply, a);
    switch (a.kind) {
    case Answer::Kind::Unparsable:
        out.kind = WriteOutcome::Kind::Unparsable;
        out.text = QStringLiteral("无法解析数据");
        break;
    case Answer::Kind::Empty:
        out.kind = WriteOutcome::Kind::Empty;
        out.text = QStringLiteral("无返回数据");
        break;
    case Answer::Kind::Document:
        // Only a successful document is Accepted, marked by the text "1"; a refused one carries
        // the service's code and message as its reason.
        if (a.success()) {
            out.kind = WriteOutcome::Kind::Accepted;
            out.text = QStringLiteral("1");
        } else {
            out.kind = WriteOutcome::Kind::Refused;
            out.text = QString();
            out.reason = QStringLiteral("code %1: %2").arg(a.code, a.message);
        }
        break;
    }
    if (!out.accepted())
        qCWarning(lcSupervision) << interfaceId(request.interface) << "not accepted:" << out.text << out.reason;
    return out;
}

QString queryServerTime(SoapTransport &transport, const Request &request)
{
    const Reply reply = transport.call(request);
    // Any transport failure gives an empty string, which synchroniseClock takes as no server time.
    if (reply.status != 0) {
        qCWarning(lcSupervision).noquote() << "server time:" << failureLogText(classifyReply(reply)) << "(status"
                                           << reply.status << "):" << reply.detail;
        return QString();
    }
    const Answer a = readAnswer(reply.result);
    logAnswer(QStringLiteral("server time"), reply, a);
    return serverTimeOf(a);
}

bool queryVehicleRecord(SoapTransport &transport, const Request &request, VehicleForm &form)
{
    const Reply reply = transport.call(request);
    if (reply.status != 0) {
        qCWarning(lcSupervision).noquote() << "vehicle query:" << failureLogText(classifyReply(reply)) << "(status"
                                           << reply.status << "):" << reply.detail;
        return false;
    }
    const Answer a = readAnswer(reply.result);
    logAnswer(QStringLiteral("vehicle query"), reply, a);
    // The record is applied to the form before success is checked; true needs both a successful
    // answer and M1 among the inspection items.
    const bool withM1 = applyVehicleRecord(a, form);
    if (a.success() && !withM1)
        qCWarning(lcSupervision) << "vehicle query: the inspection items have no M1";
    return a.success() && withM1;
}

bool setClockFromServerTime(const QString &text, const ClockSetter &setter, QString *error)
{
    // Empty text fails without setting error.
    if (text.isEmpty())
        return false;
    QDateTime t = parseServerTime(text);
    if (!t.isValid()) {
        if (error)
            *error = QStringLiteral("invalid server time \"%1\"").arg(text);
        return false;
    }
    // The milliseconds of the current local time are added to the parsed time: a parsed …:00.000
    // with the clock at ….437 gives …:00.437.
    t = t.addMSecs(QTime::currentTime().msec());
    return setter(t, error);
}

} // namespace supervision
