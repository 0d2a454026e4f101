// The axle meter and the weighing unit as the station polls them from its GUI thread,
// against devices on pseudo-terminals: the weighing unit streams a 12-byte frame every
// 100 ms at 4800 baud (a byte every 2.1 ms), the treadle sends a letter now and then.
// Figures: the share of one core the polling thread uses, and the longest a single poll
// held it. Its floor, measured in turns with it: two timers of the same intervals that do
// nothing, what any polling at these rates costs the event loop on this machine.
#include "config/StationSettings.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int seconds = 20;

struct Line
{
    int master = -1;
    QString slave;
    bool open()
    {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
            return false;
        slave = QString::fromLocal8Bit(::ptsname(master));
        return true;
    }
    ~Line()
    {
        if (master >= 0)
            ::close(master);
    }
};

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void ReadersPolling(benchmark::State &state)
{
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
    StationSettings::setIniPath(dir.filePath("DIR4azezAduzed.ini"));
    StationSettings::setValue(keys::SerialDevicePattern, dir.path() + "/COM{n}");
    Line axle, weight;
    if (!axle.open() || !weight.open()) {
        state.SkipWithError("no pseudo-terminals");
        return;
    }
    QFile::link(axle.slave, dir.filePath("COM3"));
    QFile::link(weight.slave, dir.filePath("COM5"));

    std::atomic<bool> run{true};
    std::thread devices([&] {
        using namespace std::chrono;
        const char frame[] = "\x02+0125000" "1B\x03";
        auto next = steady_clock::now();
        int tick = 0;
        while (run) {
            for (int i = 0; i < 12 && run; ++i) { // 4800 baud: one byte every 2.08 ms
                [[maybe_unused]] const ssize_t n = ::write(weight.master, frame + i, 1);
                std::this_thread::sleep_for(microseconds(2083));
            }
            if (++tick % 10 == 0) { // a wheel now and then: B, C, A
                for (char c : {'B', 'C', 'A'}) {
                    [[maybe_unused]] const ssize_t n = ::write(axle.master, &c, 1);
                }
            }
            next += milliseconds(100);
            std::this_thread::sleep_until(next);
        }
    });

    AxleMeterReader axleReader;
    WeightReader weightReader;
    axleReader.setPositionSource([] { return 15000; });
    axleReader.open();

    // Share of one core the thread uses while the event loop runs for `ms`.
    const auto shareOver = [](int ms) {
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
        return (threadCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    };
    QTimer empty10, empty20;
    int emptyTicks = 0;
    QObject::connect(&empty10, &QTimer::timeout, [&emptyTicks] { ++emptyTicks; });
    QObject::connect(&empty20, &QTimer::timeout, [&emptyTicks] { ++emptyTicks; });

    for (auto _ : state) {
        // Readers and floor in turns, a quarter of the time each, so both meet the same
        // load on a shared machine.
        double share = 0, floor = 0;
        const int slice = seconds * 1000 / 4;
        for (int round = 0; round < 2; ++round) {
            axleReader.startMeasure();
            weightReader.start();
            share += shareOver(slice) / 2;
            axleReader.stop();
            weightReader.stop();
            empty10.start(WeightReader::PollIntervalMs);
            empty20.start(AxleMeterReader::PollIntervalMs);
            floor += shareOver(slice) / 2;
            empty10.stop();
            empty20.stop();
        }
        const double longestUs = double(std::max(axleReader.longestPollNs(), weightReader.longestPollNs())) / 1000.0;
        state.counters["cpuPercent"] = share * 100;
        state.counters["floorPercent"] = floor * 100;
        state.counters["longestPollUs"] = longestUs;
        state.counters["polls"] = double(axleReader.polls() + weightReader.polls());
        std::printf("\nboth readers polling for %d s (axle every %d ms, weight every %d ms): %d + %d polls, "
                    "%zu axle events, reading \"%s\"\n",
                    seconds / 2, AxleMeterReader::PollIntervalMs, WeightReader::PollIntervalMs, axleReader.polls(),
                    weightReader.polls(), axleReader.events().size(), qPrintable(weightReader.reading()));
        std::printf("  polling thread: %.3f %% of one core (limit 1 %%); longest poll %.1f us "
                    "(axle %.1f us, weight %.1f us)\n",
                    share * 100, longestUs, double(axleReader.longestPollNs()) / 1000.0,
                    double(weightReader.longestPollNs()) / 1000.0);
        std::printf("  floor, two empty timers at the same intervals (%d ticks): %.3f %% of one core; "
                    "readers / floor %.2f, the reading itself %.3f %%\n\n",
                    emptyTicks, floor * 100, floor > 0 ? share / floor : 0.0, (share - floor) * 100);
    }
    run = false;
    devices.join();
    StationSettings::setIniPath(QString());
}
BENCHMARK(ReadersPolling)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("station.*=false"));
    if (const char *s = std::getenv("BENCH_METERS_SECONDS"))
        seconds = std::max(1, std::atoi(s));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
