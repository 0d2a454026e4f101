#pragma once
// The supervision service's calls as blocking functions for the peer's worker thread: a
// transport that moves one request (the generated gSOAP client over HTTP, or anything a
// test hands in) and the operations that build, send and read the documents.
#include "integration/supervision/SupervisionDocuments.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class TmriJaxRpcOutAccessServiceSoapProxy;
struct soap;

namespace supervision {

// One request: the interface, the parameters taken from the station's settings fields
// at the time of the call, and the document.
struct Request
{
    Interface interface = Interface::ServerTime;
    QString dwjgdm;   // lejyjgbh + "00"
    QString zdbs;     // edit_LocalIP (the query's sqip for "18R03")
    QString document;

    static Request make(Interface i, const StationIdentity &station, const QString &document);
};

// What came back: the gSOAP status (0 for an answer; > 0 for a transport failure, an HTTP
// error or a SOAP fault; -1 for a time-out or a connection broken off), the result
// string's bytes and, on failure, the reason for the log.
struct Reply
{
    int status = 0;
    QByteArray result;
    QString detail;
};

// Why a call brought back no answer document: the operator and the log tell these apart.
enum class CallFailure {
    None,           // an answer came (status 0)
    NoConnection,   // the service could not be reached
    NoAnswerInTime, // connected, but no whole answer before the time-out (or the line broke off)
    InvalidAnswer,  // an answer came that is no SOAP answer (an HTTP error, a broken envelope, a fault)
};
CallFailure classifyReply(const Reply &reply);
// "无法连接服务器", "服务器应答超时", "服务器应答无效"; empty for None.
QString failureText(CallFailure f);
// "no connection", "no answer in time", "an answer that is not a valid document".
const char *failureLogText(CallFailure f);

class SoapTransport
{
public:
    virtual ~SoapTransport() = default;
    virtual Reply call(const Request &request) = 0;
};

// Read once at start-up: a changed endpoint or serial number takes effect at the next start.
struct ClientSettings
{
    QString endpoint;
    QString jkxlh;
    int connectTimeout = 10; // seconds
    int callTimeout = 30;    // seconds, sending and receiving each

    static ClientSettings fromStation();
};

// The generated client (TmriJaxRpcOutAccessServiceSoapProxy) in UTF-8 string mode, so
// the documents travel as the same bytes under any locale. Used by one thread at a time.
class GsoapTransport : public SoapTransport
{
public:
    explicit GsoapTransport(const ClientSettings &settings);
    ~GsoapTransport() override;
    Reply call(const Request &request) override;
    // From another thread: ends a call that is in progress (shut-down).
    void abort();
    // The generated client's runtime, for a test that replaces its I/O callbacks to hand
    // it an answer without a network.
    struct soap *runtime();

private:
    ClientSettings m_settings;
    std::unique_ptr<TmriJaxRpcOutAccessServiceSoapProxy> m_proxy;
    std::mutex m_abortMutex;
    bool m_inCall = false;
};

// A write call's outcome by the service's rules.
struct WriteOutcome
{
    enum class Kind { Accepted, Transport, Unparsable, Empty, Refused };
    Kind kind = Kind::Transport;
    CallFailure failure = CallFailure::None; // what kind of transport failure
    int status = 0;
    // "1", "不能连接服务器", "无法解析数据", "无返回数据", or a null text when refused.
    QString text;
    QString document;     // the request document
    QString answerText;   // the answer, percent-decoded
    QString reason;       // for the log: the transport's detail or the answer's message

    bool accepted() const { return kind == Kind::Accepted; }
    // "eCode: %1\n%2\n%3\n" with the status, the document and the answer.
    QString refusalBoxText() const;
};

WriteOutcome writeCall(SoapTransport &transport, const Request &request);

// "18C50": the "sj" text; a null text when the call failed, an empty one when the answer
// is unparsable, empty or not code "1".
QString queryServerTime(SoapTransport &transport, const Request &request);

// "18R03": fills `form` as the answer says; true only with code "1" and inspection items
// that include "M1".
bool queryVehicleRecord(SoapTransport &transport, const Request &request, VehicleForm &form);

// Sets the clock from a server time through `setter`; false for an empty or invalid text
// (never normalised) or when the setter fails. Keeps the current milliseconds.
using ClockSetter = std::function<bool(const QDateTime &localTime, QString *error)>;
bool setClockFromServerTime(const QString &text, const ClockSetter &setter, QString *error = nullptr);

} // namespace supervision
