// vmeasure save --form FILE [--replace] [--worker NAME] [--json]
//
// Stores a filled-in form as the station's "保存" does, in the station's working
// directory (database "../database/database.db", pictures under the data root). A record
// number that is stored already is replaced only with --replace. Exit code 0 when stored,
// else the status code: 7 incomplete, 8 kept the existing record, 10 failed.
#include "tools/vmeasure/FormFile.h"
#include "tools/vmeasure/Outcome.h"
#include "tools/vmeasure/Subcommands.h"

#include "station/database/StationDatabase.h"
#include "station/form/FormJson.h"

#include <QJsonDocument>
#include <cstdio>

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

    ConsoleMessages messages(replace);
    SaveOptions options = SaveOptions::fromStation(&messages);
    options.networkControlMode = false; // the clash is answered by --replace
    options.worker = workerGiven ? worker : form.le_surveyor.text;
    const ResultVerdicts verdicts = judgement::judge(form, JudgementSwitches::fromSettings());
    const SaveOutcome out = savedata(form, options);
    if (json) {
        QJsonObject root = saveJson(out, form);
        root[QStringLiteral("verdicts")] = verdictsJson(verdicts);
        root[QStringLiteral("form")] = formjson::toJson(form);
        printText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    } else {
        const QString result = saveJson(out, form).value(QStringLiteral("result")).toString();
        printText(QStringLiteral("%1 %2 %3\n").arg(result, form.le_Serialnumber.text, form.lb_InfoLabel.text));
    }
    StationDatabase::close();
    return saveExitCode(out);
}
