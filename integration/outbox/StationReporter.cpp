/*
 * Turns a stored record into outbox entries for the supervision service and the result database,
 * queues them on each party's worker thread, and sends whatever is due. recordStored builds the
 * entries on the calling thread. The worker then writes them with queueRecord (all or none),
 * clears the record's due mark through the main thread, and runs sendSupervision or
 * sendResultDatabase over the whole outbox, picking this record's outcomes out by id.
 * queueUnreported repeats the queuing at start-up for records whose due mark is still set, and
 * resend, run by the timer or by hand, drains the outbox. Each entry point counts its outstanding
 * parties in a shared Join and calls done after the last answer, but only while its context object
 * still exists.
 */
#include "integration/outbox/StationReporter.h"
#include "integration/IntegrationLog.h"
#include "platform/HandOver.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"
#include "station/store/MeasurementStore.h"
#include "station/store/ReportsDue.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

using namespace supervision;
using resultdb::WriteResult;

namespace outbox {

SendSummary &SendSummary::operator+=(const SendSummary &o)
{
    sent += o.sent;
    failed += o.failed;
    refused += o.refused;
    waiting += o.waiting;
    lines += o.lines;
    return *this;
}

namespace {

Interface interfaceOf(OutboxEntry::Kind k)
{
    // Only supervision entries reach this, so every kind other than the end notice maps to the
    // dimension result interface.
    return k == OutboxEntry::Kind::InspectionEnd ? Interface::InspectionEnd : Interface::DimensionResult;
}

QString line(const OutboxEntry &e, const QString &what)
{
    return QStringLiteral("%1 %2 %3: %4").arg(e.id, OutboxEntry::kindName(e.kind), e.serial, what);
}

QList<OutboxEntry> supervisionEntries(const VehicleForm &form, const StationIdentity &station, bool dimensionsPass,
                                      const QDateTime &storedAt)
{
    const InspectionData d = InspectionData::from(form, station);
    OutboxEntry result;
    result.kind = OutboxEntry::Kind::DimensionResult;
    result.serial = form.le_Serialnumber.text;
    result.document = dimensionResultDocument(d, form.le_length_m.text, form.le_width_m.text, form.le_height_m.text,
                                              dimensionsPass ? QStringLiteral("1") : QStringLiteral("2"));
    // The request is built with an empty document only to take its dwjgdm and zdbs, so a later
    // resend needs no station identity.
    const Request request = Request::make(Interface::DimensionResult, station, QString());
    result.dwjgdm = request.dwjgdm;
    result.zdbs = request.zdbs;
    result.created = storedAt;
    // The end notice is a copy of the result entry, so it shares its serial, codes and created
    // time. sendSupervision holds it back by whether a dimension result with the same serial is
    // still listed, not by this Waiting state.
    OutboxEntry end = result;
    end.kind = OutboxEntry::Kind::InspectionEnd;
    end.state = OutboxEntry::State::Waiting;
    end.document = inspectionEndDocument(d, storedAt);
    // The order matters: recordStored reads the result as entries[0] and the end notice as
    // entries[1].
    return {result, end};
}

OutboxEntry resultDbEntry(const VehicleForm &form, const QDateTime &storedAt)
{
    OutboxEntry update;
    update.kind = OutboxEntry::Kind::ResultDatabase;
    update.serial = form.le_Serialnumber.text;
    update.values = resultdb::makeUpdate(form, storedAt).values;
    update.created = storedAt;
    return update;
}

// `entries` is taken by reference so the ids that add gives end up in the caller's list. An empty
// list counts as queued.
bool queueRecord(Outbox &box, QList<OutboxEntry> &entries, QString *error)
{
    if (entries.isEmpty())
        return true;
    QList<OutboxEntry::Kind> kinds;
    for (const OutboxEntry &e : entries)
        kinds << e.kind;
    // Older entries of the same record and kinds go first, so a record saved again never has two
    // copies waiting.
    box.removeRecord(entries.first().serial, kinds);
    for (int i = 0; i < entries.size(); ++i) {
        // If the first add succeeds and the second fails, the inner loop removes the first entry,
        // and the record is not in the outbox at all.
        if (!box.add(entries[i], error)) {
            // All of the record or none: an end notice without its result would never be due.
            for (int j = 0; j < i; ++j)
                box.remove(entries[j].id);
            return false;
        }
    }
    return true;
}

QString notQueuedText(const QString &error)
{
    return QStringLiteral("上报未能写入待发送队列（%1）").arg(error);
}

// From a party's worker: the record's report to `party` is safely in the outbox, so its
// due mark goes. The local database is the main thread's; a mark that a shut-down keeps
// from going only makes the next start look into the outbox once more.
void markQueued(const QString &serial, store::ReportParty party)
{
    // Without an application instance nothing is posted and the due mark stays.
    if (QCoreApplication *app = QCoreApplication::instance())
        handover::post(app, [serial, party] { store::clearDueReport(serial, party); });
}

// A due report found at start: queued unless the outbox holds all of the record's entries
// already (the crash came after the outbox was written). A part of them (the crash came
// in between) is replaced by the whole. The number of entries queued.
int queueDue(Outbox &box, QList<OutboxEntry> entries, const QString &serial, store::ReportParty party)
{
    QList<OutboxEntry::Kind> kinds;
    for (const OutboxEntry &e : entries)
        kinds << e.kind;
    // Every kind is already on disk, so nothing is added and only the due mark is cleared.
    if (box.holdsAll(serial, kinds)) {
        markQueued(serial, party);
        return 0;
    }
    QString error;
    // `entries` is this function's own copy, so the ids add writes stay here, and its first
    // entry's created time is what the log line shows.
    if (!queueRecord(box, entries, &error)) {
        qCWarning(lcOutbox).noquote() << "the report of" << serial << "stays owed:" << error;
        return 0;
    }
    qCInfo(lcOutbox).noquote() << "the report of" << serial << "owed since" << entries.first().created.toString(Qt::ISODate)
                               << "queued";
    markQueued(serial, party);
    return int(entries.size());
}

} // namespace

SendSummary sendSupervision(SoapTransport &transport, Outbox &box, bool byHand,
                            QHash<QString, WriteOutcome> *outcomes)
{
    SendSummary s;
    const QList<OutboxEntry> all =
        box.entries({OutboxEntry::Kind::DimensionResult, OutboxEntry::Kind::InspectionEnd});
    // Records whose dimension result is still in the outbox: their end notice waits.
    QSet<QString> resultOutstanding;
    // This covers a dimension result in any state, so an end notice also waits behind a refused
    // result.
    for (const OutboxEntry &e : all)
        if (e.kind == OutboxEntry::Kind::DimensionResult)
            resultOutstanding.insert(e.serial);
    // `e` is a copy so that attempts, state and lastError can be changed and written back with
    // update.
    for (OutboxEntry e : all) {
        // Entries come oldest first, so a result accepted earlier in this loop has already left
        // the set. Example: R1 is accepted, its serial is removed at the erase below, and E1,
        // listed after it, is sent in the same run.
        if (e.kind == OutboxEntry::Kind::InspectionEnd && resultOutstanding.contains(e.serial)) {
            ++s.waiting;
            continue;
        }
        // On the timer a refusal is skipped and counted as waiting. A hand resend tries it again.
        if (e.state == OutboxEntry::State::Refused && !byHand) {
            ++s.waiting;
            continue;
        }
        Request r;
        r.interface = interfaceOf(e.kind);
        r.dwjgdm = e.dwjgdm;
        r.zdbs = e.zdbs;
        r.document = e.document;
        const WriteOutcome o = writeCall(transport, r);
        if (outcomes)
            outcomes->insert(e.id, o);
        // The attempt count is stored only by update; an accepted entry is removed along with it.
        ++e.attempts;
        if (o.accepted()) {
            box.remove(e.id);
            if (e.kind == OutboxEntry::Kind::DimensionResult)
                resultOutstanding.remove(e.serial);
            ++s.sent;
            s.lines << line(e, QStringLiteral("accepted"));
            continue;
        }
        // With a reason the error reads "text: reason", otherwise just the text.
        e.lastError = o.reason.isEmpty() ? o.text : o.text + QStringLiteral(": ") + o.reason;
        if (o.kind == WriteOutcome::Kind::Refused) {
            e.state = OutboxEntry::State::Refused;
            box.update(e);
            ++s.refused;
            s.lines << line(e, QStringLiteral("refused, %1").arg(o.reason));
            continue;
        }
        // Any failure that is neither accepted nor refused becomes pending again, but only a
        // transport failure ends the run. Other failures go on to the next entry.
        e.state = OutboxEntry::State::Pending;
        box.update(e);
        ++s.failed;
        s.lines << line(e, QStringLiteral("failed, %1").arg(e.lastError));
        if (o.kind == WriteOutcome::Kind::Transport)
            break; // the service is away: the rest keeps its order for the next run
    }
    return s;
}

SendSummary sendResultDatabase(const resultdb::Config &config, Outbox &box, bool byHand,
                               QHash<QString, WriteResult> *results)
{
    SendSummary s;
    const QList<OutboxEntry> all = box.entries({OutboxEntry::Kind::ResultDatabase});
    // While the feature is off, every update counts as waiting and none is tried or changed.
    if (!config.enabled()) {
        s.waiting = int(all.size());
        return s;
    }
    for (OutboxEntry e : all) {
        if (e.state == OutboxEntry::State::Refused && !byHand) {
            ++s.waiting;
            continue;
        }
        resultdb::Update u;
        u.serial = e.serial;
        u.values = e.values;
        const WriteResult w = resultdb::write(config, u);
        if (results)
            results->insert(e.id, w);
        ++e.attempts;
        if (w.status == WriteResult::Status::Written) {
            box.remove(e.id);
            ++s.sent;
            s.lines << line(e, QStringLiteral("written, %1 row(s)").arg(w.rowsAffected));
            continue;
        }
        // A statement the server rejects today (a column being changed) may pass after the
        // administrator's repair, so it is tried again like a connection failure.
        e.state = OutboxEntry::State::Pending;
        e.lastError = w.error;
        box.update(e);
        ++s.failed;
        s.lines << line(e, QStringLiteral("failed, %1").arg(w.error));
        // Only a connection failure stops the run. A rejected statement stays pending and the next
        // update is still tried.
        if (w.status == WriteResult::Status::ConnectFailed)
            break;
    }
    return s;
}

} // namespace outbox

using namespace outbox;

StationReporter::StationReporter(StationSupervision *supervision, ResultDbService *resultDb,
                                 std::shared_ptr<Outbox> box, MessageGate *gate, QObject *parent)
    : QObject(parent), m_supervision(supervision), m_resultDb(resultDb), m_box(std::move(box)), m_gate(gate)
{
    // A tick is skipped while an earlier resend has not finished both parties.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_resending)
            resend(false, this, nullptr);
    });
}

void StationReporter::recordStored(const VehicleForm &form, const StationIdentity &station, bool dimensionsPass,
                                   const QDateTime &storedAt)
{
    // Without a context or done, the outcome is not reported to anyone.
    recordStored(form, station, dimensionsPass, storedAt, nullptr, nullptr);
}

void StationReporter::recordStored(const VehicleForm &form, const StationIdentity &station, bool dimensionsPass,
                                   const QDateTime &storedAtIn, QObject *context,
                                   std::function<void(ReportOutcome)> done)
{
    // An invalid save time falls back to now, and that time goes into both the entries and the
    // notices.
    const QDateTime storedAt = storedAtIn.isValid() ? storedAtIn : QDateTime::currentDateTime();
    const QString serial = form.le_Serialnumber.text;
    // The workers capture this shared_ptr, so the outbox outlives the lambdas whatever happens to
    // the reporter.
    std::shared_ptr<Outbox> box = m_box;

    // The parties answer one by one; `done` follows the last answer.
    struct Join
    {
        int outstanding = 0;
        ReportOutcome outcome;
    };
    auto join = std::make_shared<Join>();
    const bool toSupervision = m_supervision && ReportToSupervision;
    // One count per party in use, from 0 to 2. Each party's answer calls `answered` once.
    join->outstanding = (toSupervision ? 1 : 0) + (m_resultDb ? 1 : 0);
    QPointer<QObject> ctx(context);
    auto answered = [join, ctx, done] {
        if (--join->outstanding == 0 && ctx && done)
            done(join->outcome);
    };
    // A party that is off is owed nothing.
    if (!toSupervision)
        store::clearDueReport(serial, store::ReportParty::Supervision);
    if (!m_resultDb)
        store::clearDueReport(serial, store::ReportParty::ResultDatabase);
    // With no party in use, done is still posted through the event loop, so the caller always
    // hears afterwards rather than from inside this call.
    if (join->outstanding == 0) {
        if (context && done)
            QMetaObject::invokeMethod(context, [done] { done(ReportOutcome{}); }, Qt::QueuedConnection);
        return;
    }

    if (toSupervision) {
        QList<OutboxEntry> entries = supervisionEntries(form, station, dimensionsPass, storedAt);
        struct Sent
        {
            WriteOutcome result, end;
            bool endTried = false;
            bool queued = true;
            QString queueError;
        };
        // This is the answer used when the worker does not reply. Its `queued` stays true, so a
        // timeout reads as queued with a transport failure on the result.
        Sent timedOut;
        timedOut.result.kind = WriteOutcome::Kind::Transport;
        timedOut.result.text = QStringLiteral("不能连接服务器");
        m_supervision->run<Sent>(
            [box, entries, serial](SoapTransport &t) mutable {
                Sent s;
                if (!queueRecord(*box, entries, &s.queueError)) {
                    // Not in the outbox: the record's due mark stays, and the next start queues it.
                    s.queued = false;
                    s.result.kind = WriteOutcome::Kind::Transport;
                    return s;
                }
                markQueued(serial, store::ReportParty::Supervision);
                QHash<QString, WriteOutcome> outcomes;
                // This sends the whole outbox oldest first, not only this record. This record's
                // two outcomes are picked out by id afterwards.
                sendSupervision(t, *box, false, &outcomes);
                // Not tried means queued behind an earlier record while the service is away.
                s.result = outcomes.value(entries[0].id, WriteOutcome{});
                // The end notice is tried only after its result was accepted in the same run.
                s.endTried = outcomes.contains(entries[1].id);
                s.end = outcomes.value(entries[1].id);
                return s;
            },
            this,
            [this, join, answered](Sent s) {
                ReportOutcome &o = join->outcome;
                o.supervisionTried = true;
                o.supervisionQueued = s.queued;
                // The detail prefers the reason over the text and is appended in full-width
                // parentheses. With neither, only `what` is returned.
                auto failure = [](const QString &what, const WriteOutcome &w) {
                    const QString detail = !w.reason.isEmpty() ? w.reason : w.text;
                    return detail.isEmpty() ? what : what + QStringLiteral("（") + detail + QStringLiteral("）");
                };
                // Nothing was written to the outbox, so no outcome box is shown and the due mark
                // is left for the next start.
                if (!s.queued) {
                    o.supervisionError = notQueuedText(s.queueError);
                    if (!NetworkControlMode && m_gate)
                        m_gate->information(QStringLiteral("上传数据"), o.supervisionError);
                    answered();
                    return;
                }
                m_supervision->showOutcomeBox(Interface::DimensionResult, s.result);
                if (!s.result.accepted()) {
                    if (!NetworkControlMode && m_gate)
                        m_gate->information(QStringLiteral("上传数据"), QStringLiteral("上传数据到服务器失败！"));
                    o.supervisionError = failure(QStringLiteral("上传数据到服务器失败！"), s.result);
                } else if (!s.endTried) {
                    o.supervisionError = QStringLiteral("无法通知服务器完成测量！");
                } else {
                    m_supervision->showOutcomeBox(Interface::InspectionEnd, s.end);
                    if (!s.end.accepted() && !NetworkControlMode && m_gate)
                        m_gate->information(QStringLiteral("上传数据"), QStringLiteral("无法通知服务器完成测量！"));
                    // Supervision counts as accepted only through the end notice, which is reached
                    // only after an accepted result.
                    o.supervisionAccepted = s.end.accepted();
                    if (!o.supervisionAccepted)
                        o.supervisionError = failure(QStringLiteral("无法通知服务器完成测量！"), s.end);
                }
                answered();
            },
            timedOut);
    }

    if (m_resultDb) {
        const OutboxEntry update = resultDbEntry(form, storedAt);
        struct Written
        {
            bool tried = true; // false: the line has no result database
            bool queued = true;
            WriteResult w;
        };
        Written timedOut;
        // On a timeout the update reads as a connection failure but as tried and queued.
        timedOut.w.status = WriteResult::Status::ConnectFailed;
        timedOut.w.error = QStringLiteral("数据库无响应");
        m_resultDb->run<Written>(
            [box, update, serial](const resultdb::Config &c) mutable {
                Written r;
                // The feature is off for this line, so the due mark is cleared and no entry is
                // written.
                if (!c.enabled()) {
                    r.tried = false; // nothing owed
                    markQueued(serial, store::ReportParty::ResultDatabase);
                    return r;
                }
                // A one-entry list lets queueRecord give the update its id, which is then used to
                // find its result.
                QList<OutboxEntry> entries{update};
                QString error;
                if (!queueRecord(*box, entries, &error)) {
                    r.queued = false;
                    r.w.status = WriteResult::Status::ConnectFailed;
                    r.w.error = notQueuedText(error);
                    return r;
                }
                markQueued(serial, store::ReportParty::ResultDatabase);
                QHash<QString, WriteResult> results;
                sendResultDatabase(c, *box, false, &results);
                if (results.contains(entries[0].id)) {
                    r.w = results.value(entries[0].id);
                    return r;
                }
                // The id is missing only when an earlier update's connection failure ended the run
                // before this one.
                r.w.status = WriteResult::Status::ConnectFailed;
                r.w.error = QStringLiteral("queued behind earlier updates");
                return r;
            },
            this,
            [this, join, answered](Written r) {
                // An untried party leaves the result database fields false, and ok() then ignores
                // it.
                if (r.tried) {
                    m_resultDb->showWriteBox(r.w);
                    ReportOutcome &o = join->outcome;
                    o.resultDbTried = true;
                    o.resultDbQueued = r.queued;
                    o.resultDbWritten = r.w.status == WriteResult::Status::Written;
                    o.resultDbError = r.w.error;
                }
                answered();
            },
            timedOut);
    }
}

void StationReporter::queueUnreported(QObject *context, std::function<void(int)> done)
{
    QString error;
    const QList<store::DueReport> due = store::dueReports(QString(), &error);
    if (!error.isEmpty())
        qCWarning(lcOutbox).noquote() << "the reports stored records still owe cannot be read:" << error;
    // Leftover temporary files are cleared before any new entry is written.
    m_box->removeLeftovers();
    StationIdentity station;
    // The station identity is read only when something is owed. The notices are built with today's
    // settings, not those at save time.
    if (!due.isEmpty()) {
        store::readStationSetting(&station.dept, &station.linecode);
        station.jyjgbh = StationSettings::stringValue(keys::Jyjgbh);
        station.gwjysbbh = StationSettings::stringValue(keys::Gwjysbbh);
        station.localIP = StationSettings::stringValue(keys::LocalIP);
    }
    struct Join
    {
        // The count starts at 1 for this call itself. The queued finished(0) at the end releases
        // it, so done never fires before the loop has counted every party, nor inside this call.
        int outstanding = 1;
        int queued = 0;
    };
    auto join = std::make_shared<Join>();
    QPointer<QObject> ctx(context);
    auto finished = [join, ctx, done](int queued) {
        join->queued += queued;
        if (--join->outstanding == 0 && ctx && done)
            done(join->queued);
    };
    const bool toSupervision = m_supervision && ReportToSupervision;
    std::shared_ptr<Outbox> box = m_box;
    for (const store::DueReport &r : due) {
        const QString serial = r.serial;
        // Any party other than supervision is treated as the result database.
        if (r.party == store::ReportParty::Supervision) {
            if (!toSupervision) {
                store::clearDueReport(serial, r.party); // reporting is off: owed to nobody
                continue;
            }
            ++join->outstanding;
            QList<OutboxEntry> entries = supervisionEntries(r.form, station, r.dimensionsPass, r.storedAt);
            m_supervision->run<int>(
                [box, entries, serial](SoapTransport &) mutable {
                    return queueDue(*box, entries, serial, store::ReportParty::Supervision);
                },
                this, finished, 0);
        } else if (m_resultDb) {
            ++join->outstanding;
            const OutboxEntry update = resultDbEntry(r.form, r.storedAt);
            m_resultDb->run<int>(
                [box, update, serial](const resultdb::Config &c) {
                    if (!c.enabled()) {
                        markQueued(serial, store::ReportParty::ResultDatabase);
                        return 0;
                    }
                    return queueDue(*box, {update}, serial, store::ReportParty::ResultDatabase);
                },
                this, finished, 0);
        } else {
            // Without a result database service the report is owed to nobody.
            store::clearDueReport(serial, r.party);
        }
    }
    QMetaObject::invokeMethod(this, [finished] { finished(0); }, Qt::QueuedConnection);
}

void StationReporter::startResending(int seconds)
{
    // Any value below one second is raised to one; for example, 0 gives a 1000 ms interval. The
    // first resend runs at once without waiting for a tick.
    m_timer.start(qMax(1, seconds) * 1000);
    resend(false, this, nullptr);
}

void StationReporter::resend(bool byHand, QObject *context, std::function<void(SendSummary)> done)
{
    // The flag stays raised until the last party's summary arrives in `finish`.
    m_resending = true;
    struct Join
    {
        int outstanding = 0;
        SendSummary total;
    };
    auto join = std::make_shared<Join>();
    join->outstanding = (m_supervision ? 1 : 0) + (m_resultDb ? 1 : 0);
    QPointer<QObject> ctx(context);
    // The summaries are added up. Only the last arrival clears the flag, writes a log line (only
    // if anything was tried) and calls done.
    auto finish = [this, join, ctx, done](SendSummary s) {
        join->total += s;
        if (--join->outstanding > 0)
            return;
        m_resending = false;
        if (join->total.sent + join->total.failed + join->total.refused > 0)
            qCInfo(lcOutbox) << "resent:" << join->total.sent << "accepted," << join->total.failed << "failed,"
                             << join->total.refused << "refused," << join->total.waiting << "waiting";
        if (ctx && done)
            done(join->total);
    };
    // With neither party in use, one queued empty summary still clears the flag and reaches done.
    if (join->outstanding == 0) {
        join->outstanding = 1;
        QMetaObject::invokeMethod(this, [finish] { finish(SendSummary{}); }, Qt::QueuedConnection);
        return;
    }
    std::shared_ptr<Outbox> box = m_box;
    // An empty summary is what `finish` gets from a party that does not answer.
    SendSummary none;
    if (m_supervision)
        m_supervision->run<SendSummary>([box, byHand](SoapTransport &t) { return sendSupervision(t, *box, byHand); },
                                        this, finish, none);
    if (m_resultDb)
        m_resultDb->run<SendSummary>(
            [box, byHand](const resultdb::Config &c) { return sendResultDatabase(c, *box, byHand); }, this, finish,
            none);
}
