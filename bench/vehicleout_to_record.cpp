// VehicleOut to the stored record under automatic operation (outside CI): the main window with
// the real LED board and cameras takes its orders from the command folder, measures on the
// simulated lane and saves each record itself. The cameras change state passage by passage
// (none, healthy, hanging, refusing), so every state sees the same load on the machine, and
// the time from VehicleOut to the committed record is printed per passage and per state.
//   vehicleout_to_record [--count N] [--vehicle NAME] [--speed MM_PER_S] [--modes LIST]
// LIST is a comma-separated choice of none, healthy, hang, refuse (default all four); N passages
// each (default 10). Run it in a network namespace of its own (the lane binds fixed loopback
// ports).
#include "config/StationSettings.h"
#include "integration/PeripheralServices.h"
#include "station/state/StationState.h"
#include "bench/WindowBenchSupport.h"
#include "ui/NoFramMain.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {


// Every wait in this bench goes through the shared helper with 10 as its third argument; the soak
// bench calls the same helper with two arguments only.
template <typename Pred>
bool waitFor10(Pred done, int timeoutMs)
{
    return benchwindow::waitFor(done, timeoutMs, 10);
}

// One clock serves the whole run and is started first in main. VehicleOut and the record's storage
// are both stamped from it, so their difference is the figure printed per passage.
QElapsedTimer g_clock;

// The station's cameras, with the capture switched off for the "none" passages (as a station
// without cameras: no snapshot is asked for at all).
class SwitchableCameras : public CameraService
{
public:
    // Takes ownership of the real camera service and re-emits its three signals from the wrapper,
    // so anything connected to the installed service still receives frames, snapshots and
    // connection failures.
    explicit SwitchableCameras(std::unique_ptr<CameraService> real) : m_real(std::move(real))
    {
        connect(m_real.get(), &CameraService::liveFrame, this, &CameraService::liveFrame);
        connect(m_real.get(), &CameraService::snapshotTaken, this, &CameraService::snapshotTaken);
        connect(m_real.get(), &CameraService::connectFailed, this, &CameraService::connectFailed);
    }
    void connectCameras() override { m_real->connectCameras(); }
    // With capturing false the request is dropped here and the real service never sees it;
    // connecting the cameras is always passed on.
    void captureSnapshot(int n) override
    {
        if (capturing)
            m_real->captureSnapshot(n);
    }
    // Set by main before every passage; it is false only in the none state.
    bool capturing = true;

private:
    std::unique_ptr<CameraService> m_real;
};

// The order as the command system would give it: one vehicle per order, a new record number
// each time.
class OrderSource : public VehicleInfoSource
{
public:
    // Answers every query with the caller's form filled in as a fixed vehicle whose plate, VIN and
    // record serial come from number. With number 1, the plate ends in 10001 and the serial is A1
    // followed by today's date and 0001.
    void queryVehicleInfo(const VehicleForm &form, const StationIdentity &, bool, QObject *context,
                          std::function<void(VehicleInfoAnswer)> done) override
    {
        VehicleInfoAnswer a;
        a.ok = a.hasData = true;
        a.filled = form;
        a.filled.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
        a.filled.le_plateNo.text = QStringLiteral("苏E%1").arg(10000 + number);
        a.filled.le_VIN.text = QStringLiteral("LGAX4C354J10%1").arg(10000 + number);
        a.filled.le_VehicleOwner.text = QStringLiteral("苏州运输公司");
        a.filled.le_Serialnumber.text = QStringLiteral("A1%1%2")
                                            .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                                            .arg(number, 4, 10, QLatin1Char('0'));
        a.filled.le_length.text = QStringLiteral("9000");
        a.filled.le_width.text = QStringLiteral("2500");
        a.filled.le_height.text = QStringLiteral("3500");
        // The answer is delivered from the event loop, never inside the call, and is dropped if
        // context is destroyed first.
        QTimer::singleShot(0, context, [done, a] { done(a); });
    }
    // Advanced by main after each passage, so the next order gets new numbers.
    int number = 1;
};

// Replaces the station's reporter: each stored record is stamped with the shared clock, and its
// serial and its count of non-empty picture paths are kept for main to read.
class StoredClock : public RecordReporter
{
public:
    void recordStored(const VehicleForm &form, const StationIdentity &, bool, const QDateTime &) override
    {
        storedAtMs = g_clock.elapsed();
        record = form.le_Serialnumber.text;
        pictures = 0;
        for (const QString &p : form.SavedRecordImages)
            pictures += !p.isEmpty();
        // Main compares this count before and after a passage to tell whether that passage's
        // record was stored.
        ++stored;
    }
    qint64 storedAtMs = -1;
    QString record;
    int pictures = 0;
    int stored = 0;
};

int fail(const char *what)
{
    std::fprintf(stderr, "vehicleout_to_record: %s\n", what);
    return 1;
}

// A time of -1 means it was not obtained: either no results time was reported, or no record was
// stored within the wait.
struct Passage
{
    QString mode;
    qint64 toResultsMs = -1, toStoredMs = -1;
    int pictures = 0;
};

} // namespace

// Settings for the command folder and automatic checking are written after the lane is prepared
// and before the window is built. The window then gets the wrapped services and learns the
// background, and count passages run per mode, each started by dropping an order file.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    g_clock.start();
    int count = 10;
    QString vehicle = QStringLiteral("boxtruck");
    int speed = 1000;
    QStringList modes = {QStringLiteral("none"), QStringLiteral("healthy"), QStringLiteral("hang"),
                         QStringLiteral("refuse")};
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--vehicle"))
            vehicle = args[i + 1];
        else if (args[i] == QLatin1String("--speed"))
            speed = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--modes"))
            modes = args[i + 1].split(QLatin1Char(','));
    }
    // An empty LIST also stops here, since splitting an empty string yields one empty entry.
    for (const QString &m : modes)
        if (m != QLatin1String("none") && m != QLatin1String("healthy") && m != QLatin1String("hang")
            && m != QLatin1String("refuse"))
            return fail("modes are none, healthy, hang, refuse");
    QLoggingCategory::setFilterRules(
        QStringLiteral("devices.*.debug=false\nengine.*.debug=false\nui.status.info=false\nworkflow.status.info=false"));
    qRegisterMetaType<std::string>("std::string");
    benchwindow::BenchLane lane;
    QString error = lane.prepare();
    if (!error.isEmpty())
        return fail(qPrintable(error));
    // The command folder sits in the lane's directory and is created if absent.
    const QString commands = lane.dir() + QStringLiteral("/cmd");
    QDir().mkpath(commands);
    StationSettings::setValue(keys::CommandNetFilePath, commands);
    StationSettings::setValue(keys::CommandNetmode, QStringLiteral("1"));
    StationSettings::setValue(keys::AutoCheck, QStringLiteral("1"));
    error = lane.startSimulator();
    if (!error.isEmpty())
        return fail(qPrintable(error));
    QProcess &sim = lane.simulator();
    lane.logIn();
    // Every order goes through the command folder, so the bench refuses to run when command-file
    // mode is off after login.
    if (!CommandFileMode)
        return fail("command file mode is off");

    // The three raw pointers kept below stay valid only while the window owning the services
    // lives; none of them is used after window.reset().
    StationServices services;
    peripherals::install(services);
    auto cams = std::make_unique<SwitchableCameras>(std::move(services.cameras));
    SwitchableCameras *cameras = cams.get();
    services.cameras = std::move(cams);
    auto o = std::make_unique<OrderSource>();
    OrderSource *orders = o.get();
    services.vehicleInfo = std::move(o);
    auto r = std::make_unique<StoredClock>();
    StoredClock *stored = r.get();
    services.reporter = std::move(r);
    services.fillMissing();

    NoFramMainOptions options;
    options.quit = [] {};
    auto window = std::make_unique<NoFramMain>(std::move(services), options);
    window->show();
    qint64 vehicleOutMs = -1;
    // Queued after the window's own slot, which asks for the snapshots.
    QObject::connect(&window->engine(), &Dimensor::VehicleOut, window.get(),
                     [&] { vehicleOutMs = g_clock.elapsed(); });

    window->workflow().VSSystemInit();
    if (!waitFor10([&] { return window->scannersStarted(); }, 30000))
        return fail("scanners not started");
    window->workflow().VSSystemBuildBackground();
    if (!waitFor10([&] { return window->backgroundReady() && window->engineState() == 6; }, 60000))
        return fail("background not learnt");

    auto camera = [&](const char *what) {
        sim.write(QStringLiteral("camera 1 %1\ncamera 2 %1\n").arg(QLatin1String(what)).toLatin1());
    };
    std::vector<Passage> passages;
    // Modes take turns passage by passage. With all four modes and count 10 there are 40 passages,
    // and passage n=5 runs in modes[1], healthy.
    for (int n = 0; n < count * int(modes.size()); ++n) {
        Passage p;
        p.mode = modes[n % modes.size()];
        cameras->capturing = p.mode != QLatin1String("none");
        // Refuse is sent to the simulator as off, and none as on. In none the simulated cameras
        // keep running and only the station's snapshot requests are dropped.
        camera(p.mode == QLatin1String("hang") ? "hang" : p.mode == QLatin1String("refuse") ? "off" : "on");
        // The cameras settle into their state (a hanging request runs into its time-out).
        waitFor10([] { return false; }, 3000);

        const int before = window->lastPassage().count;
        const int storedBefore = stored->stored;
        // Reset so that a VehicleOut from an earlier passage cannot be paired with this passage's
        // record.
        vehicleOutMs = -1;
        // An empty file named TestCmd.flag in the command folder is the order; the wait below
        // confirms that the window took it and armed for a passage.
        QFile order(commands + QStringLiteral("/TestCmd.flag"));
        if (!order.open(QIODevice::WriteOnly))
            return fail("cannot write the order");
        order.close();
        if (!waitFor10([&] { return window->autoCheckBusy() && window->engineState() == 9; }, 20000))
            return fail("order not taken");
        sim.write(QStringLiteral("drive %1 %2\n").arg(vehicle).arg(speed).toLatin1());
        if (!waitFor10([&] { return window->lastPassage().count > before; }, 300000))
            return fail("passage did not end");
        // Waits up to 5 s more for the record; if none arrives, toStoredMs stays -1 and the
        // passage is counted as not stored.
        waitFor10([&] { return stored->stored > storedBefore; }, 5000);
        ++orders->number;
        const NoFramMain::PassageFigures f = window->lastPassage();
        p.toResultsMs = f.resultsMs;
        // Both stamps must come from this passage: a record stored and a VehicleOut seen.
        if (stored->stored > storedBefore && vehicleOutMs >= 0)
            p.toStoredMs = stored->storedAtMs - vehicleOutMs;
        p.pictures = stored->pictures;
        passages.push_back(p);
        std::printf("%2d %-8s %-9s VehicleOut->results %5lld ms, ->stored %5lld ms, record %s, pictures %d, "
                    "length %s\n",
                    n + 1, qPrintable(p.mode), qPrintable(f.outcome), p.toResultsMs, p.toStoredMs,
                    qPrintable(stored->record), p.pictures, qPrintable(window->form().le_length_m.text));
        std::fflush(stdout);
        // Drains the simulator's error output every passage so it does not build up in the process
        // buffer over the run.
        sim.readAllStandardError();
    }
    // Leaves the simulated cameras on before shutdown, whatever the last mode was.
    camera("on");

    std::printf("\nVehicleOut to the stored record (automatic save), per camera state:\n");
    qint64 baseline = -1;
    for (const QString &mode : modes) {
        std::vector<qint64> v;
        int missing = 0;
        for (const Passage &p : passages)
            if (p.mode == mode) {
                if (p.toStoredMs >= 0)
                    v.push_back(p.toStoredMs);
                else
                    ++missing;
            }
        // A mode whose passages stored nothing prints only its count of missing records.
        if (v.empty()) {
            std::printf("  %-8s no record stored (%d passages)\n", qPrintable(mode), missing);
            continue;
        }
        std::sort(v.begin(), v.end());
        // Median of the sorted times: with four values it is the mean of v[1] and v[2], with three
        // it is v[1].
        const qint64 median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        // The baseline is known only once none has been summed, so modes listed before none in
        // LIST print no comparison.
        if (mode == QLatin1String("none"))
            baseline = median;
        std::printf("  %-8s %zu stored, %d not; median %lld ms, max %lld ms", qPrintable(mode), v.size(), missing,
                    median, v.back());
        if (baseline >= 0 && mode != QLatin1String("none"))
            std::printf(", median %+lld ms against no cameras", median - baseline);
        std::printf("\n");
    }

    window->workflow().VSSystemSystemShutdown();
    waitFor10([&] { return !window->scannersStarted(); }, 10000);
    window.reset();
    sim.write("quit\n");
    sim.waitForFinished(10000);
    return 0;
}
