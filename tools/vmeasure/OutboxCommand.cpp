/*
 * Implements "vmeasure outbox list" and "vmeasure outbox send" against the outbox in its default
 * folder. The list command prints each entry's id, kind, state, serial, creation time, attempts
 * and last error as a JSON array. The send command hands every entry to the supervision service
 * and then to the result database, then prints their combined counts, attempt lines and the number
 * of entries left. Exit codes: 0 done, 4 if any send failed or was refused, 1 for bad usage.
 */
#include "tools/vmeasure/IntegrationCommands.h"

#include "integration/outbox/StationReporter.h"
#include "integration/resultdb/ResultDatabase.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace {

void print(const QJsonDocument &doc)
{
    const QByteArray bytes = doc.toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

} // namespace

int runOutbox(const QStringList &args)
{
    Outbox box(Outbox::defaultFolder());
    const QString what = args.value(0);
    // Each subcommand takes no further arguments; an extra one falls through to the usage text.
    if (what == QLatin1String("list") && args.size() == 1) {
        QJsonArray list;
        for (const OutboxEntry &e : box.entries()) {
            list.append(QJsonObject{{QStringLiteral("id"), e.id},
                                    {QStringLiteral("kind"), OutboxEntry::kindName(e.kind)},
                                    {QStringLiteral("state"), OutboxEntry::stateName(e.state)},
                                    {QStringLiteral("serial"), e.serial},
                                    {QStringLiteral("created"), e.created.toString(Qt::ISODate)},
                                    {QStringLiteral("attempts"), e.attempts},
                                    {QStringLiteral("lastError"), e.lastError}});
        }
        print(QJsonDocument(list));
        return 0;
    }
    if (what == QLatin1String("send") && args.size() == 1) {
        // By hand: refusals are sent again too, in order.
        supervision::GsoapTransport transport(supervision::ClientSettings::fromStation());
        outbox::SendSummary s = outbox::sendSupervision(transport, box, true);
        // The result-database send always runs after the supervision send, and its counts are
        // added into the same summary.
        s += outbox::sendResultDatabase(resultdb::Config::fromStation(), box, true);
        print(QJsonDocument(QJsonObject{{QStringLiteral("sent"), s.sent},
                                        {QStringLiteral("failed"), s.failed},
                                        {QStringLiteral("refused"), s.refused},
                                        {QStringLiteral("waiting"), s.waiting},
                                        {QStringLiteral("attempts"), QJsonArray::fromStringList(s.lines)},
                                        {QStringLiteral("left"), int(box.entries().size())}}));
        // Entries still waiting do not change the exit code; for example, 3 sent, 0 failed and 1
        // refused gives 4.
        return s.failed + s.refused == 0 ? 0 : 4;
    }
    std::fputs("usage: vmeasure outbox list | vmeasure outbox send\n"
               "  run in the station's working directory (the outbox is ../database/outbox)\n",
               stderr);
    return 1;
}
