/*
 * Turns form files into a VehicleForm, and verdicts and save outcomes into JSON or text, for the
 * form subcommands. loadFormFile accepts only a JSON object whose every field formjson knows, and
 * loadFormFileOrComplain puts its error on standard error. verdictsJson and verdictsText show the
 * same verdicts, with percentages that are not finite left out of the text and shown as null in
 * the JSON. ConsoleMessages puts the workflow's operator boxes on standard error and answers the
 * clash question with the flag it was built with. saveExitCode turns a save outcome into the
 * process exit code.
 */
#include "tools/vmeasure/FormFile.h"

#include "station/form/FormJson.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <cstdio>

namespace {

// JSON has no NaN or infinity, so a percentage that is not finite becomes null rather than a
// number.
QJsonValue percent(double p)
{
    return std::isfinite(p) ? QJsonValue(p) : QJsonValue(QJsonValue::Null);
}

void toStderr(const QString &text)
{
    const QByteArray bytes = (text + QLatin1Char('\n')).toUtf8();
    // The UTF-8 bytes are written with their exact length and a trailing newline, so the Chinese
    // texts reach standard error unchanged.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

const char *resultName(SaveResult r)
{
    // The four enumerators are covered; the return after the switch handles a value outside them.
    switch (r) {
    case SaveResult::Stored: return "stored";
    case SaveResult::Incomplete: return "incomplete";
    case SaveResult::Declined: return "declined";
    case SaveResult::Failed: return "failed";
    }
    return "failed";
}

} // namespace

bool loadFormFile(const QString &path, VehicleForm *form, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    QJsonParseError pe;
    // At most 4 << 20 = 4194304 bytes are read, so a longer file is cut off and its incomplete
    // JSON fails to parse.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(4 << 20), &pe);
    // An array or scalar document also lands here; its parse error text may then report no error,
    // since the JSON itself was valid.
    if (!doc.isObject()) {
        *error = QStringLiteral("%1: not a JSON object (%2)").arg(path, pe.errorString());
        return false;
    }
    QStringList unknown;
    // Field names formjson does not know are collected in `unknown` and not applied; formjson's
    // own failures keep its error text.
    if (!formjson::fromJson(doc.object(), form, &unknown, error))
        return false;
    // A misspelt widget name is refused rather than silently dropped, even though `form` already
    // holds the known fields.
    if (!unknown.isEmpty()) {
        *error = QStringLiteral("%1: unknown fields %2").arg(path, unknown.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool loadFormFileOrComplain(const QString &path, VehicleForm *form)
{
    QString error;
    if (loadFormFile(path, form, &error))
        return true;
    toStderr(error);
    return false;
}

QJsonObject verdictsJson(const ResultVerdicts &v)
{
    // "result" is the text for dimensionsPass alone, and the percentages go through percent(), so
    // a non-finite one becomes null.
    return QJsonObject{
        {QStringLiteral("length"), v.lengthPass},
        {QStringLiteral("width"), v.widthPass},
        {QStringLiteral("height"), v.heightPass},
        {QStringLiteral("dimensions"), v.dimensionsPass},
        {QStringLiteral("result"), judgement::resultText(v.dimensionsPass)},
        {QStringLiteral("lengthPercent"), percent(v.lengthPercent)},
        {QStringLiteral("widthPercent"), percent(v.widthPercent)},
        {QStringLiteral("heightPercent"), percent(v.heightPercent)},
        {QStringLiteral("curbMass"), v.curbMass},
        {QStringLiteral("sideBoards"), v.sideBoards},
        {QStringLiteral("cargoLength"), v.cargoLength},
        {QStringLiteral("cargoWidth"), v.cargoWidth},
        {QStringLiteral("cargoHeight"), v.cargoHeight},
        {QStringLiteral("cargoBox"), v.cargoBox},
        {QStringLiteral("invalidItems"), QJsonArray::fromStringList(v.invalidItems)},
    };
}

QJsonObject saveJson(const SaveOutcome &out, const VehicleForm &form)
{
    QJsonArray images;
    for (const QString &i : out.images)
        images.append(i);
    return QJsonObject{
        {QStringLiteral("result"), QString::fromLatin1(resultName(out.result))},
        {QStringLiteral("stored"), out.stored()},
        {QStringLiteral("statusCode"), out.statusCode},
        {QStringLiteral("cause"), out.cause},
        {QStringLiteral("recordNumber"), form.le_Serialnumber.text},
        {QStringLiteral("recordTime"), out.recordTime},
        {QStringLiteral("replaced"), out.replaced},
        {QStringLiteral("dimensionsPass"), out.dimensionsPass},
        {QStringLiteral("images"), images},
        {QStringLiteral("resultLineError"), out.resultLineError},
    };
}

QString verdictsText(const ResultVerdicts &v)
{
    auto pct = [](double p) {
        // For example 0.3 gives " (0.30 %)" and NaN gives nothing, so the line reads just "长" and
        // the verdict.
        return std::isfinite(p) ? QStringLiteral(" (%1 %)").arg(p, 0, 'f', 2) : QString();
    };
    QString t;
    t += QStringLiteral("长 %1%2\n").arg(judgement::verdictText(v.lengthPass), pct(v.lengthPercent));
    t += QStringLiteral("宽 %1%2\n").arg(judgement::verdictText(v.widthPass), pct(v.widthPercent));
    t += QStringLiteral("高 %1%2\n").arg(judgement::verdictText(v.heightPass), pct(v.heightPercent));
    t += QStringLiteral("整备质量 %1\n").arg(judgement::verdictText(v.curbMass));
    t += QStringLiteral("栏板 %1\n").arg(judgement::verdictText(v.sideBoards));
    t += QStringLiteral("货箱 %1\n").arg(judgement::verdictText(v.cargoBox));
    if (!v.invalidItems.isEmpty())
        t += judgement::invalidItemsText(v) + QLatin1Char('\n');
    t += judgement::resultText(v.dimensionsPass) + QLatin1Char('\n');
    return t;
}

void ConsoleMessages::information(const QString &title, const QString &text)
{
    toStderr(title + QStringLiteral(": ") + text);
}

void ConsoleMessages::warning(const QString &title, const QString &text)
{
    toStderr(title + QStringLiteral(": ") + text);
}

bool ConsoleMessages::question(const QString &title, const QString &text)
{
    // The answer is printed with the question, so the log shows whether an existing record was
    // replaced.
    toStderr(title + QStringLiteral(": ") + text
             + (m_replace ? QStringLiteral(" — 是 (--replace)") : QStringLiteral(" — 否 (no --replace)")));
    // No one is asked: the answer is whatever --replace set at construction.
    return m_replace;
}

int saveExitCode(const SaveOutcome &out)
{
    // For example an incomplete save exits with its status code 7, and a stored one exits with 0
    // whatever its status code is.
    return out.stored() ? 0 : out.statusCode;
}

int subcommandUsage()
{
    std::fputs("usage:\n"
               "  vmeasure judge --form FILE [--json]\n"
               "  vmeasure save --form FILE [--replace] [--worker NAME] [--json]\n"
               "  vmeasure live ... --form FILE --store [--replace]\n"
               "      FILE: a JSON object of form fields by widget name (le_plateNo, cb_VehicleType,\n"
               "      le_length_m, ...) plus imageName and recordBase; run in the station's working\n"
               "      directory. save exits 0 when stored, else 7 (incomplete), 8 (kept the\n"
               "      existing record) or 10 (failed). A stored record goes to the supervision\n"
               "      service and the result database where the station's settings say so;\n"
               "      save waits for their answers and exits 4 when they were not accepted\n"
               "      (stored; the report stays in the outbox for \"vmeasure outbox send\").\n",
               stderr);
    // Exit code 1 after the usage text, the same value the callers use for a form file they cannot
    // read.
    return 1;
}
