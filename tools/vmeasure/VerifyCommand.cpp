// vmeasure verify --declared L,W,H --count N [--category C] [--check new|inuse]
//                 [--background learn|load] [--operator NAME] [--timeout S] [--json] [--pdf FILE]
//
// Run in the station's working directory on a live lane: starts the lane's devices, learns
// or loads the background and measures the next N passages of a reference vehicle whose
// true dimensions are the declared ones. Every passage must complete; the run is then
// summed up per dimension against the judgement's tolerance, stored in the local database
// and, with --pdf, printed as a one-page certificate. Progress on standard error.
#include "tools/vmeasure/EvidenceCommands.h"
#include "tools/vmeasure/Outcome.h"

#include "acquisition/LaneDevices.h"
#include "devices/StationClock.h"
#include "engine/Dimensor.h"
#include "station/database/StationDatabase.h"
#include "station/database/VerificationRuns.h"
#include "station/judgement/Judgement.h"
#include "station/store/MeasurementStore.h"
#ifdef LANE_VMEASURE_REPORTS
#include "reports/VerificationCertificate.h"
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>

namespace {

// Exit codes of the run, as listed in usage(); 2, 3 and 7 come from a passage that did not
// complete, through failureCode().
enum ExitCode {
    WithinTolerance = 0,
    BadUsage = 1,
    ReadFailed = 2,
    OverSpeed = 3,
    DeviceFailure = 4,
    NoBackground = 5,
    TimedOut = 6,
    PassageFailed = 7,
    OutsideTolerance = 8,
    NotKept = 10,
};

// Keeps the certificate's table on one page.
constexpr int kMaxPassages = 30;

void progress(const QString &text)
{
    std::fputs(("vmeasure verify: " + text + QLatin1Char('\n')).toUtf8().constData(), stderr);
    std::fflush(stderr);
}

int usage()
{
    std::fputs("usage: vmeasure verify --declared L,W,H --count N [--category C] [--check new|inuse]\n"
               "                       [--background learn|load] [--operator NAME] [--timeout SECONDS]\n"
               "                       [--json] [--pdf FILE]\n"
               "  run in the station's working directory; N is 1 to 30. Exit 0 within tolerance,\n"
               "  8 measured but outside tolerance, 1 bad usage, 2 file read failed, 3 over speed,\n"
               "  4 device failure, 5 no background, 6 timed out, 7 passage failed, 10 not stored\n"
               "  or certificate not written\n",
               stderr);
    return BadUsage;
}

// The parsed command line; the defaults stand for an in-use check, learning the background and 600
// s allowed for each wait.
struct Options
{
    double length = 0, width = 0, height = 0;
    int count = 0;
    int category = 0;
    CheckType check = CheckType::InUse;
    bool learn = true;
    bool json = false;
    int timeoutS = 600;
    QString pdf;
    QString worker;
};

// Every flag that takes a value needs one after it; a flag without one, an unknown flag or an
// unparsable number fails the parse. A repeated flag is taken again and the last one wins.
bool parse(const QStringList &args, Options *o)
{
    bool declared = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--json"))
            o->json = true;
        else if (a == QLatin1String("--declared") && hasValue)
            ok = declared = parseDeclared(args[++i], &o->length, &o->width, &o->height);
        else if (a == QLatin1String("--count") && hasValue)
            o->count = args[++i].toInt(&ok);
        else if (a == QLatin1String("--category") && hasValue)
            o->category = args[++i].toInt(&ok);
        else if (a == QLatin1String("--check") && hasValue)
            ok = parseCheck(args[++i], &o->check);
        else if (a == QLatin1String("--timeout") && hasValue)
            o->timeoutS = args[++i].toInt(&ok);
        else if (a == QLatin1String("--pdf") && hasValue)
            o->pdf = args[++i];
        else if (a == QLatin1String("--operator") && hasValue)
            o->worker = args[++i];
        else if (a == QLatin1String("--background") && hasValue) {
            // Any word but learn or load fails; load leaves learn false.
            const QString b = args[++i];
            ok = b == QLatin1String("learn") || b == QLatin1String("load");
            o->learn = b == QLatin1String("learn");
        } else
            ok = false;
        if (!ok)
            return false;
    }
    // The operator falls back to USER, then USERNAME, and may still end up empty.
    if (o->worker.isEmpty())
        o->worker = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    // --declared is required, N must be 1 to kMaxPassages, the category must not be negative and
    // the time-out must be positive; e.g. --count 31 fails.
    return declared && o->count >= 1 && o->count <= kMaxPassages && o->category >= 0 && o->timeoutS > 0;
}

// Maps a passage that did not complete to the tool's exit code; any outcome other than a file-read
// failure or over speed becomes PassageFailed.
int failureCode(PassageOutcome outcome)
{
    switch (outcome) {
    case PassageOutcome::FileReadFailed:
        return ReadFailed;
    case PassageOutcome::OverSpeed:
        return OverSpeed;
    default:
        return PassageFailed;
    }
}

// The live lane for the run: devices started on construction's request, shut down on
// destruction.
class VerificationLane
{
public:
    // m_engine is declared before m_lane, so the engine is already constructed when it is handed
    // to LaneDevices::install; swapping the members would break this.
    explicit VerificationLane(int category) : m_lane(LaneDevices::install(m_engine))
    {
        m_engine.setCategory(category);
    }
    // Sets the lane's shutdown pause to 0 and then shuts the engine down, so an early return from
    // the run's block also stops the devices through this destructor.
    ~VerificationLane()
    {
        m_lane->setShutdownPause(0);
        m_engine.shutDown();
    }

    // On failure, the engine's status and failure text go to standard error.
    bool start()
    {
        if (m_engine.startSystem())
            return true;
        progress(QStringLiteral("start failed (status %1): %2").arg(m_engine.status()).arg(m_engine.startFailure()));
        return false;
    }

    // Learns the empty lane, or loads the stored background.
    bool background(bool learn, int timeoutMs)
    {
        if (!learn)
            return m_engine.loadBackgrounds();
        // A scanner reports its background a moment before it counts as ready: look again
        // every 100 ms rather than at the report.
        QEventLoop loop;
        const auto ready = [this] { return m_engine.state() == lane::BackgroundReady; };
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (ready())
                loop.quit();
        });
        // The single shot bounds the whole wait. The loop ends on readiness or on the time-out,
        // whichever comes first, and the final ready() decides the result.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!m_engine.buildBackground(0))
            return false;
        // Polling starts only after the background was requested; if the lane is already ready, no
        // loop is run at all.
        look.start(100);
        if (!ready())
            loop.exec();
        return ready();
    }

    // Arms the scanners and waits for the next passage's end; false on time-out.
    bool measure(int timeoutMs, PassageResult *result)
    {
        QEventLoop loop;
        bool ended = false;
        // Each connection has the loop as its context, so it is dropped when the loop leaves scope
        // and connections do not pile up across passages.
        QObject::connect(&m_engine, &Dimensor::PassageFinished, &loop, [&](const PassageResult &r) {
            *result = r;
            ended = true;
            loop.quit();
        });
        QObject::connect(&m_engine, &Dimensor::VehicleIn, &loop, [] { progress(QStringLiteral("vehicle in")); });
        // The time-out and PassageFinished both quit the loop; ended tells the two apart.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        m_engine.startMeasurement();
        progress(QStringLiteral("armed"));
        loop.exec();
        // Measurement is stopped and the engine reset whether or not the passage ended, so the
        // next call starts afresh.
        m_engine.stopMeasurement();
        m_engine.reset();
        return ended;
    }

private:
    Dimensor m_engine;
    // Not deleted here; the destructor only uses it before shutting the engine down.
    LaneDevices *m_lane; // owned by the engine
};

// Prints the reference sizes and the check type, then one tab-separated row per passage, then one
// row per statistic with a column for length, width and height, and last the overall verdict.
void printSummary(const VerificationSummary &s)
{
    const DimensionCheck *dims[3] = {&s.length, &s.width, &s.height};
    printText(QStringLiteral("校验：参考尺寸 长 %1 宽 %2 高 %3 mm，%4\n")
                  .arg(s.length.declared).arg(s.width.declared).arg(s.height.declared)
                  .arg(CheckTypeEntries().value(int(s.check))));
    printText(QStringLiteral("次序\t长度\t宽度\t高度\n"));
    for (int i = 0; i < s.passages.size(); ++i)
        printText(QStringLiteral("%1\t%2\t%3\t%4\n").arg(i + 1).arg(s.passages[i].length)
                      .arg(s.passages[i].width).arg(s.passages[i].height));
    // Takes a generic formatter, so every statistic row uses the column order of dims.
    auto row = [&](const QString &label, auto value) {
        QString line = label;
        for (const DimensionCheck *d : dims)
            line += QLatin1Char('\t') + value(*d);
        printText(line + QLatin1Char('\n'));
    };
    row(QStringLiteral("平均误差"), [](const DimensionCheck &d) { return QString::number(d.meanError, 'f', 1); });
    row(QStringLiteral("标准差"), [](const DimensionCheck &d) { return QString::number(d.sd, 'f', 1); });
    row(QStringLiteral("最大误差"), [](const DimensionCheck &d) { return QString::number(d.maxError, 'f', 0); });
    row(QStringLiteral("允许误差"), [](const DimensionCheck &d) { return QString::number(d.tolerance, 'f', 0); });
    row(QStringLiteral("结论"), [](const DimensionCheck &d) { return judgement::verdictText(d.withinTolerance); });
    printText(QStringLiteral("校验结论：%1\n").arg(judgement::verdictText(s.withinTolerance())));
}

} // namespace

// The order of steps matters. The database is opened first, so a run that cannot be kept fails
// before any passage. Devices, background and the N passages then run inside one scope, so the
// lane is shut down before the summary is stored.
int runVerify(int argc, char **argv)
{
#ifdef LANE_VMEASURE_REPORTS
    // The certificate's fonts need a GUI application; the tool never opens a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false\nstation.*.debug=false"));
    Options o;
    // mid(2) drops the program name and "verify".
    if (!parse(app.arguments().mid(2), &o))
        return usage();
#ifndef LANE_VMEASURE_REPORTS
    if (!o.pdf.isEmpty()) {
        progress(QStringLiteral("this vmeasure is built without the certificate (--pdf)"));
        return BadUsage;
    }
#endif

    // The run is kept in the station's own database (made as the station makes it on a
    // fresh lane); a database that cannot be used stops the run before the vehicle is
    // driven through N times.
    QString dbError;
    // The callback keeps only the message text, which is printed with the failure.
    if (!StationDatabase::open([&dbError](const QString &, const QString &text) { dbError = text; })) {
        progress(QStringLiteral("cannot open the station database: %1").arg(dbError));
        return NotKept;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    StationClock::start();
    QVector<VerificationPassage> passages;
    {
        // Any failure inside this block returns at once; the lane's destructor then shuts the
        // devices down.
        VerificationLane lane(o.category);
        if (!lane.start())
            return DeviceFailure;
        if (!lane.background(o.learn, o.timeoutS * 1000)) {
            progress(QStringLiteral("background not ready"));
            return NoBackground;
        }
        progress(QStringLiteral("background ready"));
        // Every passage must complete: the first time-out or incomplete passage ends the run with
        // its code, and nothing is stored.
        for (int n = 0; n < o.count; ++n) {
            PassageResult r;
            if (!lane.measure(o.timeoutS * 1000, &r)) {
                progress(QStringLiteral("no passage completed within %1 s").arg(o.timeoutS));
                return TimedOut;
            }
            if (!r.complete()) {
                progress(QStringLiteral("passage %1 failed: %2").arg(n + 1).arg(r.failureText));
                return failureCode(r.outcome);
            }
            passages.append({r.length, r.width, r.height});
            progress(QStringLiteral("passage %1 of %2: length %3 width %4 height %5")
                         .arg(n + 1).arg(o.count).arg(r.length).arg(r.width).arg(r.height));
        }
    }
    // Covers device start, background and all passages; e.g. 12345 ms prints as 12.3 s.
    progress(QStringLiteral("%1 passages in %2 s").arg(o.count).arg(elapsed.elapsed() / 1000.0, 0, 'f', 1));

    VerificationRun run;
    run.time = QDateTime::currentDateTime();
    run.worker = o.worker;
    run.category = o.category;
    run.summary = summariseVerification(o.length, o.width, o.height, o.check, passages);
    // A missing station name or lane code is reported but does not stop the run from being stored.
    if (!store::readStationSetting(&run.dept, &run.linecode))
        progress(QStringLiteral("station name and lane code not readable"));
    QString error;
    const qint64 id = storeVerificationRun(run, &error);
    // The tolerance verdict sets the exit code unless storing or the certificate fails, which
    // overrides it with NotKept; the summary is still printed either way.
    int code = run.summary.withinTolerance() ? WithinTolerance : OutsideTolerance;
    if (id < 0) {
        progress(QStringLiteral("run not stored: %1").arg(error));
        code = NotKept;
    }
#ifdef LANE_VMEASURE_REPORTS
    if (!o.pdf.isEmpty() && !reports::writeVerificationCertificate(o.pdf, run, &error)) {
        progress(QStringLiteral("cannot write %1: %2").arg(o.pdf, error));
        code = NotKept;
    }
#endif
    StationDatabase::close();

    if (o.json) {
        QJsonObject root = verificationJson(run.summary);
        root[QStringLiteral("within_tolerance")] = run.summary.withinTolerance();
        // A negative run_id means the run was not stored.
        root[QStringLiteral("run_id")] = double(id);
        // Compact, so the whole result is a single line.
        printText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    } else {
        printSummary(run.summary);
    }
    return code;
}
