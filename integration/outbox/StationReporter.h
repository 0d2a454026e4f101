#pragma once
// The hand-over of a stored record: the dimension result and the end notice to the
// supervision service, the update of the result database's row. Everything goes through
// the outbox (written before it is sent, removed once accepted) on the party's worker
// thread, so the save never waits and nothing is lost when a party is away. A timer
// resends in order what failed on the way; refusals wait for a resend by hand.
#include "integration/StationServices.h"
#include "integration/outbox/Outbox.h"
#include "integration/resultdb/ResultDbService.h"
#include "integration/supervision/StationSupervision.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <memory>

namespace outbox {

struct SendSummary
{
    int sent = 0;    // accepted and removed
    int failed = 0;  // failed on the way: stays pending
    int refused = 0; // refused by the party: stays until resent by hand
    int waiting = 0; // not due (an end notice behind its dimension result, a refusal on the timer)
    QStringList lines; // one per attempt, for a tool to print

    SendSummary &operator+=(const SendSummary &o);
};

// Sends the due supervision entries oldest first: pending ones, refused ones too when
// `byHand`; an end notice only once its record's dimension result is accepted. Stops at
// the first failure on the way (the service is away; order is kept). `outcomes` gets the
// outcome of every entry tried, by id.
SendSummary sendSupervision(supervision::SoapTransport &transport, Outbox &box, bool byHand,
                            QHash<QString, supervision::WriteOutcome> *outcomes = nullptr);
// The same for the result database's updates; nothing is tried while the feature is off.
SendSummary sendResultDatabase(const resultdb::Config &config, Outbox &box, bool byHand,
                               QHash<QString, resultdb::WriteResult> *results = nullptr);

} // namespace outbox

// How the hand-over of one stored record went, party by party. A party not tried is off
// for this station; what was not accepted stays in the outbox for the resend.
struct ReportOutcome
{
    bool supervisionTried = false;
    bool supervisionQueued = false; // in the outbox (false: not even that; the next start queues it)
    bool supervisionAccepted = false; // the dimension result and the end notice
    QString supervisionError;
    bool resultDbTried = false;
    bool resultDbQueued = false;
    bool resultDbWritten = false;
    QString resultDbError;

    bool tried() const { return supervisionTried || resultDbTried; }
    bool ok() const { return (!supervisionTried || supervisionAccepted) && (!resultDbTried || resultDbWritten); }
};

class StationReporter : public QObject, public RecordReporter
{
public:
    // `supervision` and `resultDb` may be null (the party is not used by this program).
    StationReporter(StationSupervision *supervision, ResultDbService *resultDb, std::shared_ptr<Outbox> box,
                    MessageGate *gate, QObject *parent = nullptr);

    void recordStored(const VehicleForm &form, const StationIdentity &station, bool dimensionsPass,
                      const QDateTime &storedAt) override;
    // The same; `done` (unless `context` is gone) once every party has answered or timed
    // out, after its boxes are posted.
    void recordStored(const VehicleForm &form, const StationIdentity &station, bool dimensionsPass,
                      const QDateTime &storedAt, QObject *context, std::function<void(ReportOutcome)> done);

    // Start-up: queues what stored records still owe (a crash came between their commit
    // and the outbox); `done` with the number of entries queued.
    void queueUnreported(QObject *context = nullptr, std::function<void(int)> done = nullptr);
    // Resends once now (start-up) and then every `seconds`.
    void startResending(int seconds);
    // Sends what is due on both parties; `done` once both are through.
    void resend(bool byHand, QObject *context, std::function<void(outbox::SendSummary)> done);

    Outbox &box() { return *m_box; }

private:
    StationSupervision *m_supervision;
    ResultDbService *m_resultDb;
    std::shared_ptr<Outbox> m_box;
    MessageGate *m_gate;
    QTimer m_timer;
    bool m_resending = false;
};
