// vmeasure judge --form FILE [--json]
//
// Judges a filled-in form as the station does at completion, with the item switches of
// the station's settings, and prints the verdicts (and, with --json, the form).
#include "tools/vmeasure/FormFile.h"
#include "tools/vmeasure/Outcome.h"
#include "tools/vmeasure/Subcommands.h"

#include "station/form/FormJson.h"

#include <QJsonDocument>
#include <cstdio>

int runJudge(const QStringList &args)
{
    QString path;
    bool json = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--json"))
            json = true;
        else if (args[i] == QLatin1String("--form") && i + 1 < args.size())
            path = args[++i];
        else
            return subcommandUsage();
    }
    if (path.isEmpty())
        return subcommandUsage();
    VehicleForm form;
    if (!loadFormFileOrComplain(path, &form))
        return 1;
    const ResultVerdicts v = judgement::judge(form, JudgementSwitches::fromSettings());
    if (json) {
        const QJsonObject root{{QStringLiteral("verdicts"), verdictsJson(v)},
                               {QStringLiteral("form"), formjson::toJson(form)}};
        printText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)));
    } else {
        printText(verdictsText(v));
    }
    return 0;
}
