// lanesim: the simulated lane.
//   lanesim prepare DIR [--front rod4|lms511|rsl430|none] [--led serial|network|none]
//   lanesim run --runtime DIR [--front KIND] [--scenario FILE] [--truth FILE]
//   lanesim probe --runtime DIR [--seconds N]     (scan rate as a station would see it)
#include "tools/lanesim/Simulator.h"
#include "tools/lanesim/SimLog.h"
#include "platform/HandOver.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace lanesim;

namespace {

// Set only by the signal handler and read by run's polling timer, so no Qt call happens inside the
// handler.
std::atomic<bool> g_signalled{false};

void onSignal(int)
{
    g_signalled = true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: lanesim prepare DIR [--front rod4|lms511|rsl430|none] [--led serial|network|none]\n"
                 "       lanesim run --runtime DIR [--front KIND] [--scenario FILE] [--truth FILE]\n"
                 "       lanesim probe --runtime DIR [--seconds N]\n");
    return 2;
}

// Returns the argument after the first occurrence of name, or an empty string when the name is
// absent or last. Example: "--front lms511" yields "lms511".
QString option(const QStringList &args, const QString &name)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

int prepare(const QStringList &args)
{
    // args[0] is the program and args[1] the command, so DIR is args[2] and must not be an option.
    if (args.size() < 3 || args[2].startsWith(QLatin1String("--")))
        return usage();
    // The defaults are the rod4 front and a serial LED. An unrecognised --front or --led value
    // prints usage instead of falling back.
    FrontKind front = FrontKind::Rod4;
    const QString f = option(args, QStringLiteral("--front"));
    if (!f.isEmpty() && !parseFrontKind(f, &front))
        return usage();
    LaneWorld world;
    QString error;
    const RuntimePaths paths(args[2]);
    LedKind led = LedKind::Serial;
    const QString l = option(args, QStringLiteral("--led"));
    if (!l.isEmpty() && !parseLedKind(l, &led))
        return usage();
    // Writes the runtime configuration from a default LaneWorld's lane and layout, then the
    // peripherals; the first failure stops and prints its error.
    if (!prepareRuntime(paths, front, world.lane, world.layout, &error)
        || !preparePeripherals(paths, led, &error)) {
        std::fprintf(stderr, "lanesim: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("runtime folder %s ready (front %s)\n"
                "station: cd %s && XDG_CONFIG_HOME=%s/config LANE_DATA_ROOT=%s <station>\n",
                qPrintable(paths.dir), qPrintable(frontKindName(front)), qPrintable(paths.station),
                qPrintable(paths.dir), qPrintable(paths.dir));
    return 0;
}

int run(QCoreApplication &app, const QStringList &args)
{
    const QString dir = option(args, QStringLiteral("--runtime"));
    if (dir.isEmpty())
        return usage();
    const RuntimePaths paths(dir);
    if (!QFileInfo::exists(paths.ini)) {
        std::fprintf(stderr, "lanesim: %s has no configuration; run lanesim prepare %s first\n", qPrintable(paths.dir),
                     qPrintable(paths.dir));
        return 1;
    }
    // The configured front kind is the default. Naming a different kind only warns, because the
    // station follows the configuration.
    const FrontKind configured = readDeviceConfig(paths).frontKind;
    FrontKind front = configured;
    const QString f = option(args, QStringLiteral("--front"));
    if (!f.isEmpty() && !parseFrontKind(f, &front))
        return usage();
    if (front != configured && front != FrontKind::None)
        std::fprintf(stderr, "lanesim: the configuration names a %s front scanner; the station will not find the %s\n",
                     qPrintable(frontKindName(configured)), qPrintable(frontKindName(front)));

    Simulator sim(paths);
    sim.setTruthFile(option(args, QStringLiteral("--truth")));
    QString error;
    if (!sim.start(front, &error)) {
        std::fprintf(stderr, "lanesim: %s\n", qPrintable(error));
        return 1;
    }
    // Quitting on finished is what ends app.exec() below.
    QObject::connect(&sim, &Simulator::finished, &app, &QCoreApplication::quit);
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN); // a station that goes away is not our end
#endif
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Polling every 100 ms turns SIGINT or SIGTERM into sim.stop() on the event loop, within about
    // a tenth of a second.
    QTimer signalPoll;
    QObject::connect(&signalPoll, &QTimer::timeout, &sim, [&sim] {
        if (g_signalled)
            sim.stop();
    });
    signalPoll.start(100);

    const QString scenario = option(args, QStringLiteral("--scenario"));
    if (!scenario.isEmpty()) {
        QFile file(scenario);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            std::fprintf(stderr, "lanesim: cannot read %s\n", qPrintable(scenario));
            return 1;
        }
        // The scenario's folder becomes the simulator's base directory. Every line is then fed in
        // file order, and endOfInput follows the last.
        sim.setBaseDir(QFileInfo(scenario).absolutePath());
        QTextStream in(&file);
        while (!in.atEnd())
            sim.feed(in.readLine());
        sim.endOfInput();
    } else {
        // Standard input is read on a thread of its own and handed over line by line.
        std::thread([&sim] {
            std::string line;
            while (std::getline(std::cin, line)) {
                const QString l = QString::fromStdString(line);
                // The line is copied into the posted call, so feed runs through handover::post and
                // never from the reader thread itself.
                handover::post(&sim, [&sim, l] { sim.feed(l); });
            }
            handover::post(&sim, [&sim] { sim.endOfInput(); });
        }).detach();
    }
    std::fprintf(stderr, "lanesim: lane running (front %s); devices of %s\n", qPrintable(frontKindName(front)),
                 qPrintable(paths.dir));
    app.exec();
    // Both rates guard against zero seconds. The CPU share is CPU time over wall time, so 0.5 s in
    // 20 s prints 2.50 %.
    const Simulator::Stats s = sim.stats();
    std::fprintf(stderr,
                 "lanesim: %llu scans in %.1f s (%.3f scans/s, %llu skipped); telegrams left %llu right %llu "
                 "front %llu; cpu %.2f s = %.2f %% of one core\n",
                 (unsigned long long)s.scans, s.seconds, s.seconds > 0 ? s.scans / s.seconds : 0.0,
                 (unsigned long long)s.skipped, (unsigned long long)s.left, (unsigned long long)s.right,
                 (unsigned long long)s.front, s.cpuSeconds, s.seconds > 0 ? 100.0 * s.cpuSeconds / s.seconds : 0.0);
    // This flush is needed because _Exit ends the process without flushing stdio.
    std::fflush(stderr);
    sim.closeDevices();
    // The standard-input thread may still wait for a line; leave without joining it.
    std::_Exit(0);
}

// Connects to the ROD4 scanners as the station does and counts their data telegrams.
int probe(QCoreApplication &app, const QStringList &args)
{
    const QString dir = option(args, QStringLiteral("--runtime"));
    if (dir.isEmpty())
        return usage();
    // --seconds defaults to 10.
    const double seconds = option(args, QStringLiteral("--seconds")).isEmpty()
        ? 10
        : option(args, QStringLiteral("--seconds")).toDouble();
    const DeviceConfig cfg = readDeviceConfig(RuntimePaths(dir));
    LaneWorld world;
    // Each Target owns a socket and a cutter and sits behind unique_ptr. The raw pointer captured
    // by its readyRead handler therefore stays valid when targets reallocates.
    struct Target
    {
        const char *name;
        QHostAddress address;
        quint16 port;
        int first, last;
        QTcpSocket socket;
        StxEtxCutter cutter;
        quint64 telegrams = 0, gaps = 0;
        quint32 lastScan = 0;
    };
    std::vector<std::unique_ptr<Target>> targets;
    auto add = [&](const char *name, const QHostAddress &a, quint16 port, int first, int last) {
        auto t = std::make_unique<Target>();
        t->name = name;
        t->address = a;
        t->port = port;
        t->first = first;
        t->last = last;
        targets.push_back(std::move(t));
    };
    // Left and right are always probed over the lane span; the front is probed only when the
    // configuration names a rod4 front.
    add("left", cfg.left, cfg.port, world.lane.start, world.lane.end);
    add("right", cfg.right, cfg.port, world.lane.start, world.lane.end);
    if (cfg.frontKind == FrontKind::Rod4)
        add("front", cfg.front, cfg.frontPort, world.layout.frontStart, world.layout.frontEnd);
    QElapsedTimer clock;
    for (auto &t : targets) {
        Target *raw = t.get();
        QObject::connect(&t->socket, &QTcpSocket::readyRead, &app, [raw] {
            raw->cutter.append(raw->socket.readAll());
            QByteArray p;
            while (raw->cutter.next(p)) {
                // Data telegrams carry 15 header characters plus 6 per beam, so with first 0 and
                // last 100 anything under 615 bytes is skipped.
                if (p.size() < 15 + 6 * (raw->last - raw->first))
                    continue; // a reply to a command
                const quint32 scan = p.left(10).trimmed().toUInt();
                // Any break in consecutive scan numbers counts as one gap, whatever its size; the
                // first telegram only sets the baseline.
                if (raw->telegrams > 0 && scan != raw->lastScan + 1)
                    ++raw->gaps;
                raw->lastScan = scan;
                ++raw->telegrams;
            }
        });
        t->socket.connectToHost(t->address, t->port);
        // Connects one scanner at a time with a blocking 3 s wait; any silent scanner ends the
        // probe with exit code 1.
        if (!t->socket.waitForConnected(3000)) {
            std::fprintf(stderr, "lanesim probe: %s scanner at %s:%u does not answer\n", t->name,
                         qPrintable(t->address.toString()), unsigned(t->port));
            return 1;
        }
        // In a single write, stops measuring, deletes all twelve segments, creates segment 1 over
        // the target's span and starts measuring again.
        QByteArray start = framed("M-");
        for (int n = 1; n <= 12; ++n)
            start += framed("DS " + QByteArray::number(n));
        start += framed("CS 1 " + QByteArray::number(t->first) + ' ' + QByteArray::number(t->last) + " 0 0");
        start += framed("M+");
        t->socket.write(start);
    }
    clock.start();
    QTimer::singleShot(int(seconds * 1000), &app, &QCoreApplication::quit);
    app.exec();
    const double elapsed = clock.nsecsElapsed() * 1e-9;
    for (auto &t : targets) {
        const double rate = t->telegrams / elapsed;
        // With a rate of 25, 24.5 scans/s prints -2.000 %.
        std::printf("%s: %llu telegrams in %.1f s = %.3f scans/s (%+.3f %% from 25), %llu gaps\n", t->name,
                    (unsigned long long)t->telegrams, elapsed, rate, (rate / kScanRate - 1) * 100,
                    (unsigned long long)t->gaps);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The cameras and the LED board draw text; no window is ever shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Created after QT_QPA_PLATFORM is settled so the chosen platform takes effect; an already set
    // value is kept.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Empty when no command is given, which falls through to usage.
    const QString cmd = args.value(1);
    if (cmd == QLatin1String("prepare"))
        return prepare(args);
    if (cmd == QLatin1String("run"))
        return run(app, args);
    if (cmd == QLatin1String("probe"))
        return probe(app, args);
    return usage();
}
