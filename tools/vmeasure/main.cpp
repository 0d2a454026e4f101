// vmeasure measure PATH [--category N] [--ini FILE] [--json] [--light-curtain]
// vmeasure generate VEHICLE BASE [--speed MM_S] [--noise MM] [--seed N] [--size LxWxH]
//                   [--ini FILE] [--light-curtain]
// vmeasure report ID --pdf FILE [--png FILE]
// vmeasure records [--plate T] [--vin T] [--from yyyy-MM-dd] [--to yyyy-MM-dd] [--csv FILE]
// vmeasure outbox list|send, supervision time|vehicle, resultdb fetch SERIAL
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "engine/RecordSet.h"
#include "platform/ProfileIni.h"
#include "tools/lanemodel/LightCurtain.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"
#include "tools/vmeasure/IntegrationCommands.h"
#include "tools/vmeasure/LiveRun.h"
#include "tools/vmeasure/Outcome.h"
#include "tools/vmeasure/Subcommands.h"
#ifdef LANE_VMEASURE_REPORTS
#include "tools/vmeasure/RecordsCommand.h"
#include "tools/vmeasure/ReportCommand.h"
#endif

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>

namespace {

// Exit codes of measure and generate; generate also uses ReadFailed for any file it cannot write.
enum ExitCode { Complete = 0, BadUsage = 1, ReadFailed = 2, OverSpeed = 3 };

// Writes the UTF-8 bytes to standard output with no newline added; callers append their own.
void out(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

// Lists the core subcommands and the names in the vehicle catalogue; report and records are listed
// only in builds with reports.
int usage()
{
    std::fputs("usage:\n"
               "  vmeasure measure PATH [--category N] [--ini FILE] [--json] [--light-curtain]\n"
               "      PATH is a side record \"...0.rec\" or \"...1.rec\"\n"
               "  vmeasure generate VEHICLE BASE [--speed MM_S] [--noise MM] [--seed N]\n"
               "                    [--size LxWxH] [--ini FILE] [--light-curtain]\n"
               "      VEHICLE: box (with --size) or one of: ",
               stderr);
    std::fputs(lanemodel::catalogueNames().join(QStringLiteral(", ")).toUtf8().constData(), stderr);
    std::fputs("\n      writes BASE1.rec and BASE0.rec; --ini also writes the lane's settings file\n"
               "  vmeasure live ...              (vmeasure live --help)\n"
               "  vmeasure judge|save --form FILE ...  (vmeasure judge --help)\n"
               "  vmeasure outbox list|send\n"
               "  vmeasure supervision time | supervision vehicle (--plate P --plate-type T | --serial S)\n"
               "  vmeasure resultdb fetch SERIAL\n"
               "      the outside parties, from the station's working directory and settings (JSON)\n",
               stderr);
#ifdef LANE_VMEASURE_REPORTS
    std::fputs("  vmeasure report ID --pdf FILE [--png FILE]\n"
               "  vmeasure records [--plate T] [--vin T] [--from yyyy-MM-dd] [--to yyyy-MM-dd] [--csv FILE]\n",
               stderr);
#endif
    return BadUsage;
}

// Analyses one recorded passage offline, with settings read from the ini file. Exactly one
// positional argument, the path, is allowed, and any other argument starting with "--" is
// rejected. With --json, config.messages goes to standard error and progress is only collected
// into the outcome; without it, each progress line is printed as it comes.
int measure(const QStringList &args)
{
    QString path;
    QString ini = QStringLiteral("DIR4azezAduzed.ini");
    int category = 0;
    bool json = false;
    bool lightCurtain = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--json")) {
            json = true;
        } else if (a == QLatin1String("--light-curtain")) {
            lightCurtain = true; // the set's "Pin.rec" is read as the pipeline does
        } else if (a == QLatin1String("--category") && i + 1 < args.size()) {
            bool ok = false;
            category = args[++i].toInt(&ok);
            if (!ok)
                return usage();
        } else if (a == QLatin1String("--ini") && i + 1 < args.size()) {
            ini = args[++i];
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage();
        } else {
            path = a;
        }
    }
    if (path.isEmpty())
        return usage();
    // Set before the configuration below is built from the settings.
    StationSettings::setIniPath(ini);

    AnalysisConfig config = AnalysisConfig::fromSettings(category, lightCurtain);
    if (json)
        config.messages = stderr;
    Outcome o;
    PassageAnalysis::Hooks hooks;
    hooks.progress = [&o, json](const QString &text) {
        o.processing << text;
        if (!json)
            printText(text + QLatin1Char('\n'));
    };
    const PassageResult result =
        PassageAnalysis::analyse(records::baseFromSideFile(path).toLocal8Bit().toStdString(), config, hooks);
    if (result.complete())
        o.processing << QStringLiteral("计算尺寸完成！");
    takeResult(result, &o);

    if (json)
        out(QString::fromUtf8(QJsonDocument(outcomeJson(o)).toJson(QJsonDocument::Indented)));
    else
        printOutcome(o);
    // Any result other than complete or over-speed, such as a read failure, exits with ReadFailed
    // (2).
    if (o.result == QLatin1String("complete"))
        return Complete;
    return o.result == QLatin1String("over-speed") ? OverSpeed : ReadFailed;
}

// Parses LxWxH into three positive numbers; e.g. "4500x1800x1500" gives 4500, 1800 and 1500, while
// "4500x1800" or "0x1x1" fails. The outputs may already be written when it fails.
bool parseSize(const QString &text, double &l, double &w, double &h)
{
    const QStringList p = text.split(QLatin1Char('x'));
    if (p.size() != 3)
        return false;
    bool a, b, c;
    l = p[0].toDouble(&a);
    w = p[1].toDouble(&b);
    h = p[2].toDouble(&c);
    return a && b && c && l > 0 && w > 0 && h > 0;
}

// The settings file of the generator's lane: what a station at that lane would hold.
bool writeLaneIni(const QString &path, const lanemodel::LaneGeometry &lane)
{
    const QString cal = QStringLiteral("Calibration");
    // Both sides get the same start and end with no rotation; Front2Start is the lane's side plane
    // truncated to an int.
    const QList<QPair<QString, int>> values = {
        {QStringLiteral("LeftStart"), lane.start},       {QStringLiteral("LeftEnd"), lane.end},
        {QStringLiteral("LeftRotate"), 0},               {QStringLiteral("RightStart"), lane.start},
        {QStringLiteral("RightEnd"), lane.end},          {QStringLiteral("RightRotate"), 0},
        {QStringLiteral("HeightLeft"), lane.heightLeft}, {QStringLiteral("HeightRight"), lane.heightRight},
        {QStringLiteral("OffsetLeft"), lane.offsetLeft}, {QStringLiteral("OffsetRight"), lane.offsetRight},
        {QStringLiteral("Front2Start"), int(lane.sidePlane)},
        {QStringLiteral("MeasureStr"), 1},               {QStringLiteral("MeasureStart "), 0},
        {QStringLiteral("HaveBK"), 0},
    };
    // Stops at the first key that cannot be written, which can leave the file partly written.
    for (const auto &v : values) {
        if (!platform::ProfileIni::writeString(cal, v.first, QString::number(v.second), path))
            return false;
    }
    return platform::ProfileIni::writeString(QStringLiteral("LED"), QStringLiteral("LimitVelocity"),
                                             QStringLiteral("1389"), path);
}

// Simulates a passage of a box or catalogue vehicle through the default lane geometry. It writes
// the side records and, on request, the light-curtain record and the lane settings, then prints
// the vehicle's true dimensions as one JSON line.
int generate(const QStringList &args)
{
    if (args.size() < 2)
        return usage();
    const QString name = args[0];
    const QString base = args[1];
    lanemodel::PassageOptions options;
    QString ini;
    double l = 0, w = 0, h = 0;
    bool sized = false;
    bool lightCurtain = false;
    // Options start after VEHICLE and BASE; every flag except --light-curtain needs a value after
    // it, else usage is printed.
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--light-curtain")) {
            lightCurtain = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        bool ok = true;
        if (a == QLatin1String("--speed"))
            options.speed = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--noise"))
            options.noiseSigma = args[++i].toDouble(&ok);
        else if (a == QLatin1String("--seed"))
            options.seed = args[++i].toUInt(&ok);
        else if (a == QLatin1String("--size"))
            ok = sized = parseSize(args[++i], l, w, h);
        else if (a == QLatin1String("--ini"))
            ini = args[++i];
        else
            return usage();
        if (!ok)
            return usage();
    }
    // Also rejects a NaN speed, because NaN fails every comparison.
    if (!(options.speed > 0))
        return usage();
    lanemodel::Vehicle vehicle;
    if (name == QLatin1String("box")) {
        if (!sized)
            return usage();
        vehicle = lanemodel::boxVehicle(l, w, h);
    } else {
        vehicle = lanemodel::catalogueVehicle(name);
        // An unknown catalogue name gives a vehicle with no boxes, which is treated as bad usage.
        if (vehicle.boxes.empty())
            return usage();
    }
    // One default geometry is used for the records and for the ini, so a measure run with that ini
    // reads data made for the same lane.
    const lanemodel::LaneGeometry lane;
    if (!lanemodel::writeSideRecords(base, lane, vehicle, options)) {
        std::fprintf(stderr, "cannot write %s1.rec / 0.rec\n", base.toLocal8Bit().constData());
        return ReadFailed;
    }
    const lanemodel::LightCurtainGeometry curtain;
    if (lightCurtain && !lanemodel::writeLightCurtainRecord(base, curtain, lane, vehicle, options)) {
        std::fprintf(stderr, "cannot write %sPin.rec\n", base.toLocal8Bit().constData());
        return ReadFailed;
    }
    if (!ini.isEmpty() && !writeLaneIni(ini, lane)) {
        std::fprintf(stderr, "cannot write %s\n", ini.toLocal8Bit().constData());
        return ReadFailed;
    }
    // The truth goes to standard output so it can be compared with a later measure of BASE.
    QJsonObject truth = vehicle.truth.toJson();
    if (lightCurtain) // where the kingpin crosses the curtain, as the measurement reports it
        truth[QStringLiteral("kingpinPosition")] = lanemodel::kingpinCrossingPosition(curtain, vehicle);
    out(QString::fromUtf8(QJsonDocument(truth).toJson(QJsonDocument::Compact)) +
        QLatin1Char('\n'));
    return Complete;
}

} // namespace

// report is checked on the raw argv before any QCoreApplication exists, because a process can hold
// only one application object and report makes its own GUI one.
int main(int argc, char **argv)
{
#ifdef LANE_VMEASURE_REPORTS
    if (argc > 1 && qstrcmp(argv[1], "report") == 0)
        return runReport(argc, argv); // makes its own GUI application
#endif
    QCoreApplication app(argc, argv);
    // The pipeline's diagnostics go to the debug output; a tool run shows only its result.
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false\nstation.*.debug=false"));
    // mid(1) drops the program name; the command word is then taken off, so each subcommand sees
    // only its own arguments.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command == QLatin1String("measure"))
        return measure(args);
    if (command == QLatin1String("generate"))
        return generate(args);
    if (command == QLatin1String("live"))
        return runLive(args);
    if (command == QLatin1String("outbox"))
        return runOutbox(args);
    if (command == QLatin1String("supervision"))
        return runSupervision(args);
    if (command == QLatin1String("resultdb"))
        return runResultDb(args);
    if (command == QLatin1String("judge"))
        return runJudge(args);
    if (command == QLatin1String("save"))
        return runSave(args);
#ifdef LANE_VMEASURE_REPORTS
    if (command == QLatin1String("records"))
        return runRecords(args);
#endif
    // An unknown command, including report in a build without reports, prints usage and exits 1.
    return usage();
}
