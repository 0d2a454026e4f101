// vmeasure save --form FILE [--replace] [--worker NAME] [--json]
//
// Stores a filled-in form as the station's "保存" does, in the station's working
// directory (database "../database/database.db", pictures under the data root). A record
// number that is stored already is replaced only with --replace. Like the station after
// its save, a stored record is then handed to the supervision service ("V1.0/ConnectNetmode")
// and the result database ("ResultDB/…") where configured, through the outbox, and the
// answers are awaited. Exit code 0 when stored (and reported), 4 when stored but not
// reported (the report stays in the outbox: "vmeasure outbox send"), else the status code:
// 7 incomplete, 8 kept the existing record, 10 failed.
#include "tools/vmeasure/FormFile.h"
#include "tools/vmeasure/Outcome.h"
#include "tools/vmeasure/Subcommands.h"

#include "config/StationSettings.h"
#include "integration/StationIntegration.h"
#include "integration/outbox/StationReporter.h"
#include "integration/resultdb/ResultDatabase.h"
#include "station/database/StationDatabase.h"
#include "station/form/FormJson.h"
#include "station/state/StationState.h"
#include "station/store/FiledPictures.h"
#include "station/store/ReportsDue.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <cstdio>

namespace {

constexpr int kNotReported = 4;

// Hands the stored record to the station's reporter and waits for every party's answer
// (each bounded by the party's time-out); false when no party is configured.
bool reportStored(const VehicleForm &form, const SaveOutcome &out, const std::shared_ptr<OperatorMessages> &messages,
                  ReportOutcome *outcome)
{
    const bool toSupervision = ReportToSupervision;
    const bool toResultDb = resultdb::Config::fromStation().enabled();
    if (!toSupervision && !toResultDb)
        return false;
    QObject owner; // outlives the services below: it owns what they share
    StationServices services;
    IntegrationOptions options;
    options.messages = messages;
    options.resend = false; // this record only; "vmeasure outbox send" resends the rest
    StationIntegration::install(services, &owner, std::move(options));
    auto *reporter = dynamic_cast<StationReporter *>(services.reporter.get());
    if (!reporter) {
        // Configured but not to be had: a failure of each configured party, never "nothing owed".
        const QString why = QStringLiteral("上报服务未能启动");
        outcome->supervisionTried = toSupervision;
        outcome->resultDbTried = toResultDb;
        outcome->supervisionError = toSupervision ? why : QString();
        outcome->resultDbError = toResultDb ? why : QString();
        return true;
    }
    StationIdentity station;
    station.dept = out.dept;
    station.linecode = out.linecode;
    station.jyjgbh = StationSettings::stringValue(keys::Jyjgbh);
    station.gwjysbbh = StationSettings::stringValue(keys::Gwjysbbh);
    station.localIP = StationSettings::stringValue(keys::LocalIP);
    QEventLoop loop;
    reporter->recordStored(form, station, out.dimensionsPass, out.storedAt, &loop, [&](ReportOutcome o) {
        *outcome = o;
        loop.quit();
    });
    loop.exec();
    // Then what earlier runs stored and a crash kept from the outbox.
    reporter->queueUnreported(&loop, [&](int) { loop.quit(); });
    loop.exec();
    // The parties' boxes were posted before the answer: let them reach standard error.
    QCoreApplication::sendPostedEvents();
    return true;
}

QJsonObject reportJson(bool configured, const ReportOutcome &o)
{
    auto party = [](bool tried, bool ok, const char *good) {
        return QString::fromLatin1(!tried ? "off" : ok ? good : "failed");
    };
    QJsonObject r{{QStringLiteral("configured"), configured},
                  {QStringLiteral("ok"), o.ok()},
                  {QStringLiteral("supervision"), party(o.supervisionTried, o.supervisionAccepted, "accepted")},
                  {QStringLiteral("resultDatabase"), party(o.resultDbTried, o.resultDbWritten, "written")},
                  {QStringLiteral("queued"), (!o.supervisionTried || o.supervisionQueued)
                                                 && (!o.resultDbTried || o.resultDbQueued)}};
    if (!o.supervisionError.isEmpty())
        r.insert(QStringLiteral("supervisionError"), o.supervisionError);
    if (!o.resultDbError.isEmpty())
        r.insert(QStringLiteral("resultDatabaseError"), o.resultDbError);
    return r;
}

} // namespace

int runSave(const QStringList &args)
{
    QString path;
    QString worker;
    bool workerGiven = false;
    bool json = false;
    bool replace = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json"))
            json = true;
        else if (args[i] == QLatin1String("--replace"))
            replace = true;
        else if (args[i] == QLatin1String("--form") && i + 1 < args.size())
            path = args[++i];
        else if (args[i] == QLatin1String("--worker") && i + 1 < args.size()) {
            worker = args[++i];
            workerGiven = true;
        } else
            return subcommandUsage();
    }
    if (path.isEmpty())
        return subcommandUsage();
    VehicleForm form;
    if (!loadFormFileOrComplain(path, &form))
        return 1;
    if (!StationDatabase::open([](const QString &title, const QString &text) {
            std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        }))
        return 10;

    station::loadModeMirrors(); // reporting to the supervision service as the station has it
    // As the station does at its start: pictures an interrupted save left without their record.
    store::sweepUnnamedPictures(QDateTime::currentDateTime().addSecs(-60));
    auto messages = std::make_shared<ConsoleMessages>(replace);
    SaveOptions options = SaveOptions::fromStation(messages.get());
    options.networkControlMode = false; // the clash is answered by --replace
    options.worker = workerGiven ? worker : form.le_surveyor.text;
    const ResultVerdicts verdicts = judgement::judge(form, JudgementSwitches::fromSettings());
    const SaveOutcome out = savedata(form, options);
    // Only once the record is committed, as the station does.
    ReportOutcome report;
    const bool reported = out.stored() && reportStored(form, out, messages, &report);
    if (out.stored() && !reported) {
        // Reporting is off: the record owes nothing.
        store::clearDueReport(form.le_Serialnumber.text, store::ReportParty::Supervision);
        store::clearDueReport(form.le_Serialnumber.text, store::ReportParty::ResultDatabase);
    }
    if (json) {
        QJsonObject root = saveJson(out, form);
        root[QStringLiteral("verdicts")] = verdictsJson(verdicts);
        root[QStringLiteral("form")] = formjson::toJson(form);
        if (out.stored())
            root[QStringLiteral("report")] = reportJson(reported, report);
        printText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    } else {
        const QString result = saveJson(out, form).value(QStringLiteral("result")).toString();
        printText(QStringLiteral("%1 %2 %3\n").arg(result, form.le_Serialnumber.text, form.lb_InfoLabel.text));
    }
    StationDatabase::close();
    if (reported && !report.ok()) {
        QStringList why;
        if (report.supervisionTried && !report.supervisionAccepted)
            why << QStringLiteral("监管平台：") + report.supervisionError;
        if (report.resultDbTried && !report.resultDbWritten)
            why << QStringLiteral("结果数据库：") + report.resultDbError;
        const bool queued = (!report.supervisionTried || report.supervisionQueued)
            && (!report.resultDbTried || report.resultDbQueued);
        // Only what is in the outbox may be called queued; the rest is queued at the next start.
        const QString where = queued
            ? QStringLiteral("上报留在待发送队列，可用 vmeasure outbox send 重发")
            : QStringLiteral("上报未能写入待发送队列，下次启动时重新排队");
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("测量记录已保存，但上报失败：%1；%2")
                         .arg(why.join(QStringLiteral("；")), where)
                         .toUtf8()
                         .constData());
        return kNotReported;
    }
    return saveExitCode(out);
}
