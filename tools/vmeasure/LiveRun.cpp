// vmeasure live [--count N] [--category N] [--background learn|load] [--json] [--timeout S] [--led] [--cameras]
//
// Run in the station's working directory (a runtime folder laid out by "lanesim prepare"):
// starts the lane's devices, learns or loads the background, arms the scanners, waits for
// each passage to complete or fail, prints its result as "vmeasure measure" does, and shuts
// the devices down. Progress lines go to standard error; results to standard output.
#include "tools/vmeasure/LiveRun.h"
#include "tools/vmeasure/LivePeripherals.h"
#include "tools/vmeasure/LiveStore.h"
#include "tools/vmeasure/Outcome.h"

#include "acquisition/LaneDevices.h"
#include "devices/StationClock.h"
#include "engine/Dimensor.h"
#include "engine/LaneCodes.h"
#include "station/state/StationState.h"
#include "tools/vmeasure/FormFile.h"
#include "workflow/MeasuringWorkflow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

enum ExitCode {
    AllComplete = 0,
    BadUsage = 1,
    ReadFailed = 2,
    OverSpeed = 3,
    DeviceFailure = 4,
    NoBackground = 5,
    TimedOut = 6,
    Aborted = 7,
    RecordIncomplete = 8, // a record could not be written whole
    ScanGap = 9,          // a scanner's scans stopped coming or skipped
};

void progress(const QString &text)
{
    const QByteArray bytes = (QStringLiteral("vmeasure live: ") + text + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

int liveUsage()
{
    std::fputs("usage: vmeasure live [--count N] [--category N] [--background learn|load] [--json]\n"
               "                     [--timeout SECONDS] [--led] [--cameras]\n"
               "                     [--form FILE --store [--replace]]\n"
               "      run in the station's working directory of a runtime folder\n",
               stderr);
    return BadUsage;
}

double processCpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

// Runs the event loop until `done` holds or `timeoutMs` passes (0: no limit); false on
// time-out. The loop sleeps between looks, so waiting costs no processor time.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs)
{
    if (done())
        return true;
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    QTimer tick;
    bool ok = true;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
        else if (timeoutMs > 0 && t.elapsed() > timeoutMs) {
            ok = false;
            loop.quit();
        }
    });
    tick.start(50);
    loop.exec();
    return ok;
}

} // namespace

int runLive(const QStringList &allArgs)
{
    LivePeripherals::Options peripheralOptions;
    const QStringList args = LivePeripherals::takeOptions(allArgs, &peripheralOptions);
    int count = 1;
    int category = 0;
    bool learn = true;
    bool json = false;
    int timeoutS = 600;
    LiveStore::Args storeArgs;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        bool ok = true;
        if (a == QLatin1String("--json"))
            json = true;
        else if (a == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt(&ok);
        else if (a == QLatin1String("--category") && i + 1 < args.size())
            category = args[++i].toInt(&ok);
        else if (a == QLatin1String("--timeout") && i + 1 < args.size())
            timeoutS = args[++i].toInt(&ok);
        else if (a == QLatin1String("--background") && i + 1 < args.size()) {
            const QString b = args[++i];
            ok = b == QLatin1String("learn") || b == QLatin1String("load");
            learn = b == QLatin1String("learn");
        } else
            ok = storeArgs.take(args, i);
        if (!ok || count < 1 || timeoutS < 0)
            return liveUsage();
    }

    // The main window starts the station clock before anything else.
    StationClock::start();
    QString storeError;
    const std::unique_ptr<LiveStore> store = LiveStore::create(storeArgs, &storeError);
    if (storeArgs.store && !store) {
        progress(storeError);
        return BadUsage;
    }
    // The tool stands in for the operator at the station: no host, no order files and no
    // supervision service take part, whatever the station's settings say.
    NetworkControlMode = false;
    CommandFileMode = false;
    ReportToSupervision = false;
    // The station's own workflow with the lane's devices: the steps it takes are the ones
    // the window and the host take.
    StationServices services;
    if (store)
        services.vehicleInfo = store->vehicleInfoSource();
    // --led and --cameras: the station's board and cameras, driven by the workflow.
    LivePeripherals peripherals(peripheralOptions);
    peripherals.install(services);
    MeasuringWorkflowOptions workflowOptions;
    workflowOptions.shutdownWaitMs = 0;
    workflowOptions.engineShutdownPauseMs = 0;
    MeasuringWorkflow flow(std::move(services), std::make_unique<ConsoleMessages>(storeArgs.replace), workflowOptions);
    Dimensor &engine = flow.engine();
    LaneDevices *lane = flow.lane();
    engine.setCategory(category);
    if (store)
        store->attach(&flow);
    peripherals.watch(engine);

    // The connections stay while `current` is replaced for every passage.
    Outcome current;
    QObject context;
    QObject::connect(&engine, &Dimensor::VehicleIn, &context, [] { progress(QStringLiteral("vehicle in")); });
    QObject::connect(&engine, &Dimensor::VehicleOut, &context, [] { progress(QStringLiteral("vehicle out")); });
    collectOutcome(engine, &context, &current, !json);
    bool lost = false;
    for (ROD4Scanner *s : {&lane->left(), &lane->right()})
        QObject::connect(s, &ROD4Scanner::ConnectionLost, &context, [&lost, s] {
            lost = true;
            progress(QStringLiteral("%1 scanner connection lost").arg(s->isLeft() ? "left" : "right"));
        });
    QObject::connect(&lane->front(), &ROD4ScannerFront::SettingError, &context, [](int code) {
        progress(QStringLiteral("前置雷达设置异常，代码:%1").arg(code));
    });

    flow.VSSystemInit();
    waitFor([&] { return !flow.waiting(); }, 0);
    if (!flow.scannersStarted()) {
        progress(QStringLiteral("start failed (status %1): front %2, distance sensor %3, left %4, right %5")
                     .arg(engine.status())
                     .arg(engine.frontPresent())
                     .arg(engine.distanceSensorPresent())
                     .arg(engine.leftPresent())
                     .arg(engine.rightPresent()));
        if (json)
            printText(QStringLiteral("{\"result\": \"device-failure\", \"status\": %1}\n").arg(engine.status()));
        lane->setShutdownPause(0);
        engine.shutDown();
        return DeviceFailure;
    }
    progress(QStringLiteral("started (device mode %1, front %2)")
                 .arg(engine.deviceMode())
                 .arg(engine.frontPresent() ? QStringLiteral("scanner") : QStringLiteral("distance sensor")));

    // The window greets at its start-up.
    flow.services().led->greet();
    // As the window's exit once confirmed: the farewell on the wire, then the devices down.
    auto shutDown = [&] {
        bool exited = false;
        QObject::connect(&flow, &MeasuringWorkflow::exitDone, &context, [&exited] { exited = true; });
        flow.exitStation();
        waitFor([&] { return exited; }, 0);
        progress(QStringLiteral("threads stopped in %1 ms%2")
                     .arg(lane->lastThreadStopMs(), 0, 'f', 1)
                     .arg(lane->lastStopClean() ? QString() : QStringLiteral(" (not all)")));
    };

    if (learn) {
        flow.VSSystemBuildBackground();
        const bool ok = waitFor([&] { return flow.backgroundReady(); }, timeoutS * 1000);
        if (!ok) {
            progress(QStringLiteral("background not learnt (status %1)").arg(engine.state()));
            shutDown();
            return NoBackground;
        }
    } else {
        flow.VSSystemReadBackground();
        if (!flow.backgroundReady()) {
            progress(QStringLiteral("stored background not loaded"));
            shutDown();
            return NoBackground;
        }
    }
    // The scanners report their background a moment before they take the next order;
    // the engine armed alone (no --store) would find them not ready yet.
    if (!waitFor([&] { return engine.state() == lane::BackgroundReady; }, 5000))
        progress(QStringLiteral("scanners not ready after the background (status %1)").arg(engine.state()));
    progress(QStringLiteral("background ready"));

    int exitCode = AllComplete;
    for (int n = 0; n < count; ++n) {
        current = Outcome();
        current.result = QStringLiteral("timeout");
        if (store) {
            if (!store->prepare(timeoutS * 1000)) {
                progress(QStringLiteral("new measurement refused: %1").arg(flow.form().lb_InfoLabel.text));
                exitCode = DeviceFailure;
                break;
            }
            flow.StartMeasure();
            waitFor([&] { return !flow.waiting(); }, timeoutS * 1000);
        } else {
            // No vehicle to bring in: the engine is armed alone, the board told as the
            // workflow tells it when it arms.
            engine.startMeasurement();
            flow.services().led->showControlSpeed(QString());
        }
        const double cpu0 = processCpuSeconds();
        QElapsedTimer armed;
        armed.start();
        progress(QStringLiteral("armed"));
        // The share of one processor the station uses while armed and idle, measured until
        // the vehicle comes in.
        bool vehicleSeen = false;
        double idleCpuShare = -1;
        QMetaObject::Connection in = QObject::connect(&engine, &Dimensor::VehicleIn, &context, [&] {
            if (!vehicleSeen && armed.elapsed() > 0)
                idleCpuShare = (processCpuSeconds() - cpu0) / (armed.nsecsElapsed() / 1e9);
            vehicleSeen = true;
        });
        const bool done = waitFor([&] { return current.finished; }, timeoutS * 1000);
        QObject::disconnect(in);
        if (!done) {
            progress(QStringLiteral("no passage completed within %1 s").arg(timeoutS));
            exitCode = TimedOut;
        }
        engine.stopMeasurement();
        if (idleCpuShare >= 0)
            progress(QStringLiteral("armed idle: %1 % of one core over %2 s")
                         .arg(idleCpuShare * 100, 0, 'f', 2)
                         .arg(armed.elapsed() / 1000.0, 0, 'f', 1));

        if (store)
            store->finish();
        if (json) {
            QJsonObject root = outcomeJson(current);
            peripherals.addTo(root);
            root[QStringLiteral("recordBase")] = QString::fromLocal8Bit(current.passage.recordBase.c_str());
            root[QStringLiteral("telegrams")] = QJsonObject{
                {QStringLiteral("left"), double(lane->left().telegramCount())},
                {QStringLiteral("right"), double(lane->right().telegramCount())},
                {QStringLiteral("front"), double(lane->front().telegramCount())}};
            root[QStringLiteral("recordedFrames")] = QJsonObject{
                {QStringLiteral("left"), double(lane->left().recordedFrames())},
                {QStringLiteral("right"), double(lane->right().recordedFrames())}};
            root[QStringLiteral("armedIdleCpu")] = idleCpuShare;
            root[QStringLiteral("connectionLost")] = lost;
            if (store)
                root[QStringLiteral("store")] = store->lastResult();
            printText(QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
        } else {
            printOutcome(current);
            if (store)
                printText(store->lastText());
        }
        if (current.result == QLatin1String("over-speed") && exitCode == AllComplete)
            exitCode = OverSpeed;
        else if (current.result == QLatin1String("file-read-failed") && exitCode == AllComplete)
            exitCode = ReadFailed;
        else if (current.result == QLatin1String("aborted") && exitCode == AllComplete)
            exitCode = Aborted;
        else if (current.result == QLatin1String("record-incomplete") && exitCode == AllComplete)
            exitCode = RecordIncomplete;
        else if (current.result == QLatin1String("scan-gap") && exitCode == AllComplete)
            exitCode = ScanGap;
        // A lost connection ends the run: the lane measures again only after a new start.
        if (exitCode == TimedOut || current.result == QLatin1String("aborted"))
            break;
        engine.reset();
    }
    progress(QStringLiteral("telegrams: left %1, right %2, front %3")
                 .arg(lane->left().telegramCount())
                 .arg(lane->right().telegramCount())
                 .arg(lane->front().telegramCount()));
    shutDown();
    return exitCode;
}
