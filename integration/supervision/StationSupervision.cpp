/*
 * Turns the station's supervision calls into jobs on one worker thread that share a single
 * transport. Each public call builds its Request and document on the calling thread. It then posts
 * a job through the templated run, with the deadline and a fallback result for a missed deadline,
 * and hands the result to `done` only while the given context still exists. Write calls also pass
 * their outcome to showOutcomeBox, which reports failures through the message gate.
 */
#include "integration/supervision/StationSupervision.h"
#include "integration/IntegrationLog.h"

#include "station/state/StationState.h"

using namespace supervision;

StationSupervision::StationSupervision(std::unique_ptr<SoapTransport> transport, MessageGate *gate,
                                       ClockSetter clockSetter, int deadlineMs, QObject *parent)
    : QObject(parent),
      m_transport(std::move(transport)),
      m_gate(gate),
      m_clockSetter(std::move(clockSetter)),
      m_deadline(deadlineMs),
      m_worker(QStringLiteral("supervision"))
{
    // Only a gSOAP transport can be aborted: the worker's abort hook force-closes its socket, and
    // other transports get no hook.
    if (auto *gsoap = dynamic_cast<GsoapTransport *>(m_transport.get()))
        m_worker.setAbort([gsoap] { gsoap->abort(); });
}

StationSupervision::~StationSupervision() = default;

bool StationSupervision::reporting() const
{
    return ReportToSupervision;
}

void StationSupervision::run(std::function<void(SoapTransport &)> job)
{
    // The job holds its own shared reference, so the transport stays alive while the job is queued
    // or running.
    std::shared_ptr<SoapTransport> t = m_transport;
    m_worker.post([t, job] { job(*t); });
}

void StationSupervision::synchroniseClock(const StationIdentity &station, QObject *context,
                                          std::function<void()> done)
{
    const Request request = Request::make(Interface::ServerTime, station, serverTimeDocument(QString()));
    // Copied into the job so the worker thread never reads the member.
    ClockSetter setter = m_clockSetter;
    run<bool>(
        [request, setter](SoapTransport &t) {
            const QString time = queryServerTime(t, request);
            if (time.isEmpty()) {
                qCWarning(lcSupervision) << "no server time; the clock stays as it is";
                return false;
            }
            if (!setter) {
                qCInfo(lcSupervision).noquote() << "server time" << time << "(the clock is not set on this station)";
                return true;
            }
            QString error;
            if (!setClockFromServerTime(time, setter, &error)) {
                qCWarning(lcSupervision).noquote() << "setting the clock to" << time << "failed:" << error;
                return false;
            }
            qCInfo(lcSupervision).noquote() << "clock set to the server time" << time;
            return true;
        },
        context, [done](bool) {
            if (done)
                done();
        },
        false);
}

void StationSupervision::notifyInspectionStart(const VehicleForm &form, const StationIdentity &station,
                                               QObject *context, std::function<void(bool)> done)
{
    // The document is stamped with the time of this call, not of sending.
    const QString doc = inspectionStartDocument(InspectionData::from(form, station), QDateTime::currentDateTime());
    write(Interface::InspectionStart, Request::make(Interface::InspectionStart, station, doc), context,
          std::move(done));
}

void StationSupervision::notifyPhoto(const VehicleForm &form, const StationIdentity &station,
                                     const QString &photoKind, QObject *context, std::function<void(bool)> done)
{
    const QString doc =
        photoTriggerDocument(InspectionData::from(form, station), photoKind, QDateTime::currentDateTime());
    write(Interface::PhotoTrigger, Request::make(Interface::PhotoTrigger, station, doc), context, std::move(done));
}

void StationSupervision::write(Interface i, const Request &request, QObject *context, std::function<void(bool)> done)
{
    WriteOutcome timedOut;
    timedOut.kind = WriteOutcome::Kind::Transport;
    timedOut.text = QStringLiteral("不能连接服务器");
    timedOut.document = request.document;
    run<WriteOutcome>(
        [request](SoapTransport &t) { return writeCall(t, request); }, this,
        [this, i, context = QPointer<QObject>(context), done](WriteOutcome o) {
            showOutcomeBox(i, o);
            if (context && done)
                done(o.accepted());
        },
        timedOut);
}

void StationSupervision::showOutcomeBox(Interface i, const WriteOutcome &o)
{
    // Accepted outcomes show nothing, and neither do Unparsable or Empty ones.
    if (!m_gate || o.accepted())
        return;
    const QString title = QStringLiteral("提示");
    if (o.kind == WriteOutcome::Kind::Refused) {
        m_gate->information(title, o.refusalBoxText());
    } else if (o.kind == WriteOutcome::Kind::Transport) {
        // A transport failure has a box only for InspectionStart and InspectionEnd; a PhotoTrigger
        // that cannot reach the service shows nothing.
        if (i == Interface::InspectionStart)
            m_gate->information(title, QStringLiteral("不能连接服务器，请检查webservice地址设置"));
        else if (i == Interface::InspectionEnd)
            m_gate->information(title, QStringLiteral("不能连接服务器"));
    }
}

void StationSupervision::queryVehicleRecord(const VehicleForm &form, const StationIdentity &station,
                                            QObject *context, std::function<void(bool, VehicleForm)> done)
{
    const QString doc = vehicleQueryDocument(station.jyjgbh, form.le_Serialnumber.text, form.le_plateNo.text,
                                             form.cb_PlateNoType.text, form.le_VIN.text, station.localIP);
    const Request request = Request::make(Interface::VehicleQuery, station, doc);
    struct Result
    {
        bool ok = false;
        VehicleForm filled;
    };
    // On a missed deadline done gets false and the form as it was asked.
    Result timedOut{false, form};
    run<Result>(
        [request, form](SoapTransport &t) {
            // The job fills its own copy of the form, and done receives that copy whatever ok
            // says.
            Result r{false, form};
            r.ok = supervision::queryVehicleRecord(t, request, r.filled);
            return r;
        },
        context,
        [done](Result r) {
            if (done)
                done(r.ok, r.filled);
        },
        timedOut);
}
