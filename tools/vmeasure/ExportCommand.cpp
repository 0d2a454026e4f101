// vmeasure export RECORDING --ply FILE [--ini FILE] [--category N] [--light-curtain]
//                 [--declared L,W,H --check new|inuse] [--json]
// vmeasure export --id RECORD_ID --ply FILE [--json]
//
// The passage runs through the same reading and analysis as the measurement; its vehicle
// points are written as a PLY file, red where they lie beyond a declared value's
// tolerance, as the station's 3D view shows them. A stored record is found through its
// record path in the station's working directory, with its own declared values and check
// type; its category is the folder it was recorded in.
#include "tools/vmeasure/EvidenceCommands.h"
#include "tools/vmeasure/Outcome.h"

#include "config/StationSettings.h"
#include "platform/DrivePathMap.h"
#include "station/evidence/PointCloudFile.h"
#include "station/evidence/RecordingAnalysis.h"
#include "station/judgement/OverLimit.h"
#ifdef LANE_VMEASURE_REPORTS
#include "tools/vmeasure/RecordsDatabase.h"
#endif

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

namespace {

enum ExitCode { Written = 0, BadUsage = 1, CannotRead = 2, OverSpeed = 3, NoSuchRecord = 4 };

void err(const QString &text)
{
    std::fputs((text + QLatin1Char('\n')).toUtf8().constData(), stderr);
}

int usage()
{
    err(QStringLiteral(
        "usage: vmeasure export RECORDING --ply FILE [--ini FILE] [--category N] [--light-curtain]\n"
        "                       [--declared L,W,H --check new|inuse] [--json]\n"
        "       vmeasure export --id RECORD_ID --ply FILE [--json]\n"
        "  RECORDING is a side record \"...0.rec\" or \"...1.rec\"; --id runs in the station's working\n"
        "  directory. Exit 0 written, 1 bad usage, 2 recording, database or file unusable,\n"
        "  3 over speed (nothing measured), 4 no such record"));
    return BadUsage;
}

#ifdef LANE_VMEASURE_REPORTS
// The stored record's scan file and its marking rule; the exit code on failure.
int storedRecord(const QString &id, QString *sidePath, OverLimitRule *rule)
{
    VehicleForm form;
    reports::BrowseResult found;
    const int refused = openStoredRecord(id, &form, &found);
    closeRecordsDatabase();
    if (refused)
        return refused;
    *sidePath = platform::DrivePathMap::toLocal(found.scanPath);
    form.category = recordCategory(found.scanPath);
    *rule = overLimitRule(form);
    return Written;
}
#endif

} // namespace

bool parseDeclared(const QString &text, double *length, double *width, double *height)
{
    const QStringList v = text.split(QLatin1Char(','));
    if (v.size() != 3)
        return false;
    double *out[3] = {length, width, height};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        *out[i] = v[i].trimmed().toDouble(&ok);
        if (!ok || !(*out[i] > 0))
            return false;
    }
    return true;
}

bool parseCheck(const QString &text, CheckType *check)
{
    if (text == QLatin1String("new"))
        *check = CheckType::NewVehicle;
    else if (text == QLatin1String("inuse"))
        *check = CheckType::InUse;
    else
        return false;
    return true;
}

int runExport(const QStringList &args)
{
    QString recording, id, ply, ini;
    int category = 0;
    bool categoryGiven = false, lightCurtain = false, json = false, declared = false, checkGiven = false;
    OverLimitRule rule;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--light-curtain"))
            lightCurtain = true;
        else if (a == QLatin1String("--ply") && hasValue)
            ply = args[++i];
        else if (a == QLatin1String("--id") && hasValue)
            id = args[++i];
        else if (a == QLatin1String("--ini") && hasValue)
            ini = args[++i];
        else if (a == QLatin1String("--category") && hasValue) {
            category = args[++i].toInt(&ok);
            ok = ok && category >= 0;
            categoryGiven = true;
        } else if (a == QLatin1String("--declared") && hasValue)
            ok = declared = parseDeclared(args[++i], &rule.length, &rule.width, &rule.height);
        else if (a == QLatin1String("--check") && hasValue)
            ok = checkGiven = parseCheck(args[++i], &rule.check);
        else if (a.startsWith(QLatin1String("--")) || !recording.isEmpty())
            ok = false;
        else
            recording = a;
        if (!ok)
            return usage();
    }
    // A stored record brings its own category, declared values and check type.
    const bool stored = !id.isEmpty();
    if (ply.isEmpty() || stored == !recording.isEmpty() || declared != checkGiven
        || (stored && (declared || categoryGiven || lightCurtain || !ini.isEmpty())))
        return usage();

    if (!ini.isEmpty())
        StationSettings::setIniPath(ini);
    if (stored) {
#ifdef LANE_VMEASURE_REPORTS
        if (const int code = storedRecord(id, &recording, &rule))
            return code;
        category = std::max(0, recordCategory(recording));
#else
        err(QStringLiteral("this vmeasure is built without the station's records (--id)"));
        return BadUsage;
#endif
    }
    QElapsedTimer clock;
    clock.start();
    const PassageResult result = analyseRecording(recording, category, lightCurtain);
    const double analysisMs = clock.nsecsElapsed() / 1e6;
    if (!result.complete()) {
        err(QStringLiteral("%1: %2").arg(recording, result.failureText));
        return result.outcome == PassageOutcome::OverSpeed ? OverSpeed : CannotRead;
    }

    clock.restart();
    const PointCloudWrite w = writePassageCloud(ply, result, rule);
    const double writeMs = clock.nsecsElapsed() / 1e6;
    if (!w.ok) {
        err(QStringLiteral("cannot write %1: %2").arg(ply, w.error));
        return CannotRead;
    }

    if (json) {
        const QJsonObject o{{QStringLiteral("file"), QFileInfo(ply).absoluteFilePath()},
                            {QStringLiteral("points"), double(w.points)},
                            {QStringLiteral("overLimit"), double(w.overLimit)},
                            {QStringLiteral("bytes"), double(w.bytes)},
                            {QStringLiteral("analysisMs"), analysisMs},
                            {QStringLiteral("writeMs"), writeMs},
                            {QStringLiteral("recordBase"), QString::fromLocal8Bit(result.recordBase.c_str())},
                            {QStringLiteral("category"), category},
                            {QStringLiteral("length"), result.length},
                            {QStringLiteral("width"), result.width},
                            {QStringLiteral("height"), result.height}};
        printText(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        printText(QStringLiteral("%1: %2 个点，%3 个超限，%4 字节；长 %5 宽 %6 高 %7 mm\n")
                      .arg(ply).arg(w.points).arg(w.overLimit).arg(w.bytes)
                      .arg(result.length).arg(result.width).arg(result.height));
    }
    return Written;
}
