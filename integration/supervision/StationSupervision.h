#pragma once
// The supervision service as the station uses it: every call runs on the service's own
// worker thread in the order it was asked, answers come back queued on the GUI thread,
// and the service's own boxes (unreachable, refused) go through the message gate.
#include "integration/MessageGate.h"
#include "integration/PeerWorker.h"
#include "integration/StationServices.h"
#include "integration/supervision/SupervisionClient.h"

#include <QObject>
#include <memory>

class StationSupervision : public QObject, public SupervisionService
{
public:
    using SoapTransport = supervision::SoapTransport;
    using ClockSetter = supervision::ClockSetter;
    using Interface = supervision::Interface;
    using WriteOutcome = supervision::WriteOutcome;
    using Request = supervision::Request;

    // `transport` is used on the worker thread only. `clockSetter` sets the local clock
    // (platform::setLocalClock on a real station; a recorder in tests); null: the server
    // time is only logged.
    StationSupervision(std::unique_ptr<SoapTransport> transport, MessageGate *gate, ClockSetter clockSetter,
                       int deadlineMs, QObject *parent = nullptr);
    ~StationSupervision() override;

    bool reporting() const override;
    void synchroniseClock(const StationIdentity &station, QObject *context, std::function<void()> done) override;
    void notifyInspectionStart(const VehicleForm &form, const StationIdentity &station, QObject *context,
                               std::function<void(bool accepted)> done) override;
    void notifyPhoto(const VehicleForm &form, const StationIdentity &station, const QString &photoKind,
                     QObject *context, std::function<void(bool accepted)> done) override;

    // "18R03": `done(ok, filled)` with the asked form filled as the answer says.
    void queryVehicleRecord(const VehicleForm &form, const StationIdentity &station, QObject *context,
                            std::function<void(bool ok, VehicleForm filled)> done);

    // Runs `job` with the transport on the worker, in order with every other call.
    void run(std::function<void(SoapTransport &)> job);
    template <typename R>
    void run(std::function<R(SoapTransport &)> job, QObject *context, std::function<void(R)> done, R onTimeout)
    {
        std::shared_ptr<SoapTransport> t = m_transport;
        m_worker.post<R>([t, job] { return job(*t); }, context, std::move(done), m_deadline, onTimeout);
    }

    // The service's own boxes for a write call's outcome (shown in every mode).
    void showOutcomeBox(Interface i, const WriteOutcome &outcome);

    MessageGate *gate() const { return m_gate; }
    int deadlineMs() const { return m_deadline; }

private:
    void write(Interface i, const Request &request, QObject *context, std::function<void(bool)> done);

    std::shared_ptr<SoapTransport> m_transport;
    MessageGate *m_gate;
    ClockSetter m_clockSetter;
    int m_deadline;
    PeerWorker m_worker;
};
