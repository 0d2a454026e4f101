/*
 * Runs the lane simulation. start() reads the device configuration from the runtime folder,
 * creates the scanner emulators, serial devices, station peers and peripherals, then starts a
 * single-shot clock that scans all devices at a fixed rate against the shared world. Script lines
 * arrive through feed() and wait in a queue; next() runs them one by one through run(). Commands
 * that take time (wait, drive, asynchronous peer commands) set m_busy, which pauses the queue
 * until their timer or callback clears it and calls next() again. When a drive's passage ends,
 * passageEnded() appends the truth record, writes the weight file and resumes the queue.
 */
#include "tools/lanesim/Simulator.h"
#include "tools/lanesim/SimLog.h"

#include "tools/lanemodel/VehicleFile.h"

#include <QDir>
#include <QJsonDocument>
#include <cmath>
#include <ctime>

namespace lanesim {

using namespace lanemodel;

// std::clock counts the process's CPU time, which stats() sets beside the wall seconds of the run.
double processCpuSeconds()
{
    // Process CPU time, user and system together.
    return double(std::clock()) / CLOCKS_PER_SEC;
}

Simulator::Simulator(const RuntimePaths &paths, QObject *parent) : QObject(parent), m_paths(paths)
{
    // The timer is single-shot because onClock() reschedules it for each next due time.
    m_clock.setSingleShot(true);
    m_clock.setTimerType(Qt::PreciseTimer);
    connect(&m_clock, &QTimer::timeout, this, &Simulator::onClock);
}

Simulator::~Simulator() = default;

bool Simulator::start(FrontKind front, QString *error)
{
    const DeviceConfig cfg = readDeviceConfig(m_paths);
    // Both side scanners are always created, whatever the front kind; the flag passed to
    // sideRanges tells left from right.
    m_left = std::make_unique<Rod4Emulator>(
        QStringLiteral("left ROD4"),
        [this](double t, int a, int b, std::vector<uint16_t> &o) { m_world.sideRanges(true, t, a, b, o); });
    m_right = std::make_unique<Rod4Emulator>(
        QStringLiteral("right ROD4"),
        [this](double t, int a, int b, std::vector<uint16_t> &o) { m_world.sideRanges(false, t, a, b, o); });
    m_left->setCartesian(cfg.cartesian);
    m_right->setCartesian(cfg.cartesian);
    // Both side scanners use cfg.port, each on its own address.
    if (!m_left->listen(cfg.left, cfg.port) || !m_right->listen(cfg.right, cfg.port)) {
        *error = QStringLiteral("cannot listen on the side scanners' addresses (port %1 in use?)").arg(cfg.port);
        return false;
    }
    // The LMS and RSL fronts both sample the world at the angles they ask for through this
    // callback.
    const AngleRanges planar = [this](double t, const std::vector<double> &phis, std::vector<uint16_t> &o) {
        m_world.planarRanges(t, phis, o);
    };
    bool ok = true;
    // At most one front emulator is created; the others stay null, and scanAll() and stats() test
    // for that.
    switch (front) {
    case FrontKind::Rod4:
        m_frontRod4 = std::make_unique<Rod4Emulator>(
            QStringLiteral("front ROD4"),
            [this](double t, int a, int b, std::vector<uint16_t> &o) { m_world.frontRanges(t, a, b, o); });
        ok = m_frontRod4->listen(cfg.front, cfg.frontPort);
        break;
    case FrontKind::Lms511:
        m_lms = std::make_unique<LmsEmulator>(planar);
        ok = m_lms->listen(cfg.front, cfg.frontPort);
        break;
    case FrontKind::Rsl430:
        m_rsl = std::make_unique<Rsl430Emulator>(planar);
        ok = m_rsl->open(cfg.front, cfg.local, cfg.frontPort);
        break;
    case FrontKind::None:
        break;
    }
    // On failure, the objects made so far stay in their members and start() returns false with the
    // reason.
    if (!ok) {
        *error = QStringLiteral("cannot start the front %1 on %2:%3")
                     .arg(frontKindName(front), cfg.front.toString())
                     .arg(cfg.frontPort);
        return false;
    }
    m_peers = std::make_unique<StationPeers>(m_paths);
    m_peers->start();
    m_curtain = std::make_unique<CurtainEmulator>(m_world);
    m_ods = std::make_unique<OdsEmulator>(m_world);
    m_axle = std::make_unique<AxleMeterEmulator>(m_world);
    m_weighing = std::make_unique<WeighingEmulator>(m_world);
    // The || stops at the first line that fails to open, so the later devices are left unopened.
    if (!m_curtain->open(m_paths.serialLink(cfg.curtainPort)) || !m_ods->open(m_paths.serialLink(cfg.odsPort))
        || !m_axle->open(m_paths.serialLink(cfg.axlePort)) || !m_weighing->open(m_paths.serialLink(cfg.weightPort))) {
        *error = QStringLiteral("cannot create the serial lines under %1").arg(m_paths.dev);
        return false;
    }
    m_peripherals = std::make_unique<PeripheralEmulators>(m_paths, m_world);
    if (!m_peripherals->start(error))
        return false;
    // m_t0 and m_cpu0 are the baselines for stats(). A zero interval runs onClock() on the next
    // pass of the event loop, so scan 0 is due at once.
    m_t0 = m_world.clock();
    m_cpu0 = processCpuSeconds();
    m_clock.start(0);
    return true;
}

void Simulator::onClock()
{
    // Scan n is due at t0 + n / rate whatever the timer's jitter, so the rate cannot drift.
    const double now = m_world.clock();
    double due = m_t0 + m_index / kScanRate;
    // Example, at a rate of 100 scans per second: t0 = 0, now = 5.3 and m_index = 10 gives index
    // 530, so 520 scans count as skipped.
    if (now - due > 1.0) {
        // Suspended for a while: a real scanner does not catch up on lost scans.
        const quint64 index = quint64((now - m_t0) * kScanRate);
        m_skipped += index - m_index;
        m_index = index;
        due = m_t0 + m_index / kScanRate;
    }
    // Smaller lags are caught up with back-to-back scans, each stamped with its own due time
    // rather than now.
    while (due <= now) {
        scanAll(due);
        ++m_index;
        due = m_t0 + m_index / kScanRate;
    }
    // Rounding up keeps the timer from firing before the next scan is due; a negative wait, when
    // already late, is clamped to 0.
    m_clock.start(std::max(0, int(std::ceil((due - m_world.clock()) * 1000.0))));
}

void Simulator::scanAll(double t)
{
    // Every device is scanned with the same t, so they all see one state of the world.
    ++m_scans;
    m_left->scan(t);
    m_right->scan(t);
    if (m_frontRod4)
        m_frontRod4->scan(t);
    if (m_lms)
        m_lms->scan(t);
    if (m_rsl)
        m_rsl->scan(t);
    m_curtain->scan(t);
}

Simulator::Stats Simulator::stats() const
{
    Stats s;
    s.scans = m_scans;
    s.skipped = m_skipped;
    s.seconds = m_world.clock() - m_t0;
    s.cpuSeconds = processCpuSeconds() - m_cpu0;
    // The null checks cover stats() being called before start() has created the scanners.
    s.left = m_left ? m_left->telegramsSent() : 0; // the side scanners stay for these figures
    s.right = m_right ? m_right->telegramsSent() : 0;
    // Only one front exists at a time; for the RSL its datagram count stands for telegrams.
    s.front = m_frontRod4 ? m_frontRod4->telegramsSent()
        : m_lms           ? m_lms->telegramsSent()
        : m_rsl           ? m_rsl->datagramsSent()
                          : 0;
    return s;
}

void Simulator::feed(const QString &line)
{
    // While a command is busy the line only queues, and the callback that clears m_busy calls
    // next().
    m_queue << line;
    if (!m_busy)
        next();
}

void Simulator::stop()
{
    // Repeated calls do nothing, so finished() is emitted once. The devices stay open until
    // closeDevices().
    if (m_stopped)
        return;
    m_stopped = true;
    m_clock.stop();
    emit finished();
}

void Simulator::closeDevices()
{
    // The clock stops first, so no scan reaches a device that is being destroyed; the side
    // scanners are not reset.
    m_clock.stop();
    m_curtain.reset();
    m_ods.reset();
    m_axle.reset();
    m_weighing.reset();
    m_peripherals.reset();
    m_frontRod4.reset();
    m_lms.reset();
    m_rsl.reset();
    m_peers.reset();
}

void Simulator::next()
{
    // The loop ends as soon as a command sets m_busy; its timer or callback calls next() to go on.
    while (!m_queue.isEmpty() && !m_busy && !m_stopped) {
        const QString line = m_queue.takeFirst().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString error;
        // A failing line is logged and the script goes on with the next line.
        if (!run(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), &error))
            qCWarning(lcSim, "%s: %s", qPrintable(line), qPrintable(error));
    }
}

bool Simulator::run(const QStringList &w, QString *error)
{
    // Command words are matched case-insensitively, and vehicle names are lower-cased as map keys.
    const QString cmd = w.value(0).toLower();
    bool ok = true;
    if (cmd == QLatin1String("quit")) {
        stop();
        return true;
    }
    // Peer commands are handled only once start() has created m_peers.
    if (StationPeers::handles(cmd) && m_peers) {
        bool async = false;
        // The peer reports through async whether the callback will come later; only then does the
        // queue wait for it.
        if (!m_peers->command(w, error, [this] { m_busy = false; next(); }, &async))
            return false;
        m_busy = async;
        return true;
    }
    // command() returns true when it recognized the words, and ok carries whether they succeeded.
    if (m_peripherals && m_peripherals->command(w, &ok, error))
        return ok;
    if (cmd == QLatin1String("wait")) {
        const double s = w.value(1).toDouble(&ok);
        if (!ok || s < 0) {
            *error = QStringLiteral("wait needs seconds");
            return false;
        }
        m_busy = true;
        // Example: "wait 2.5" waits 2500 ms before the queue goes on.
        QTimer::singleShot(int(std::lround(s * 1000)), this, [this] {
            m_busy = false;
            next();
        });
        return true;
    }
    if (cmd == QLatin1String("clear")) {
        m_world.clear();
        return true;
    }
    if (cmd == QLatin1String("refuse")) {
        // A ROD4 that takes no commands: it drops every client at once, so the station's
        // start-up commands cannot be sent.
        Rod4Emulator *e = w.value(1) == QLatin1String("left")    ? m_left.get()
            : w.value(1) == QLatin1String("right")                ? m_right.get()
            : w.value(1) == QLatin1String("front")                ? m_frontRod4.get()
                                                                  : nullptr;
        if (!e) {
            *error = QStringLiteral("refuse needs left, right or front (a ROD4 front scanner)");
            return false;
        }
        // Any third word other than "off" turns refusing on, so "refuse left" alone enables it.
        e->setRefusing(w.value(2) != QLatin1String("off"));
        return true;
    }
    if (cmd == QLatin1String("noise")) {
        const double sigma = w.value(1).toDouble(&ok);
        // The dropout is optional; a non-numeric value parses as 0.
        const double dropout = w.size() > 2 ? w.value(2).toDouble() : 0;
        if (!ok || sigma < 0 || dropout < 0 || dropout > 1) {
            *error = QStringLiteral("noise needs a sigma in mm and a dropout share 0 ... 1");
            return false;
        }
        m_world.noiseSigma = sigma;
        m_world.dropoutRate = dropout;
        return true;
    }
    // The file form is tested before the box form because both start with "vehicle".
    if (cmd == QLatin1String("vehicle") && w.value(2) == QLatin1String("file")) {
        Vehicle v;
        // Words after "file" are joined with spaces again, so a path with spaces survives the
        // split. Relative paths resolve against m_baseDir.
        const QString path = QDir(m_baseDir).absoluteFilePath(w.mid(3).join(QLatin1Char(' ')));
        if (w.size() < 4 || !loadVehicleFile(path, &v, error))
            return false;
        v.name = w.value(1);
        // Defining a name again replaces the earlier vehicle.
        m_defined.insert(v.name.toLower(), v);
        return true;
    }
    if (cmd == QLatin1String("vehicle")) {
        bool o[3];
        const double l = w.value(3).toDouble(&o[0]), wd = w.value(4).toDouble(&o[1]), h = w.value(5).toDouble(&o[2]);
        // A missing word parses as not ok, and the size check also rejects definitions that are
        // too short.
        if (w.size() < 6 || w.value(2) != QLatin1String("box") || !o[0] || !o[1] || !o[2] || l <= 0 || wd <= 0
            || h <= 0) {
            *error = QStringLiteral("vehicle <name> box <length> <width> <height> [category] [curb mass], or vehicle <name> file <json>");
            return false;
        }
        Vehicle v = boxVehicle(l, wd, h);
        v.name = w.value(1);
        // Category and curb mass are optional and become 0 when absent.
        v.category = w.value(6).toInt();
        v.truth.curbMass = w.value(7).toInt();
        m_defined.insert(v.name.toLower(), v);
        return true;
    }
    if (cmd == QLatin1String("series")) {
        // The same vehicle again and again at speeds spread evenly from the slowest to the
        // fastest, each passage its own drive (and truth line), a pause between them for
        // the station to measure and arm again.
        const QString name = w.value(1).toLower();
        if (!m_defined.contains(name) && catalogueVehicle(name).boxes.empty()) {
            *error = QStringLiteral("unknown vehicle; known: %1").arg(catalogueNames().join(QLatin1Char(' ')));
            return false;
        }
        const int count = w.value(2).toInt(&ok);
        const QStringList range = w.value(3).split(QLatin1Char(':'));
        bool ok1 = false, ok2 = false;
        const double slowest = range.value(0).toDouble(&ok1);
        // Both ends are required: "800" with no colon leaves ok2 false and is rejected.
        const double fastest = range.size() == 2 ? range.value(1).toDouble(&ok2) : 0;
        double gap = 8;
        bool gapOk = true;
        // Every extra word must be gap=<s>. Example: "gap=5" sets 5 s, while "fast" or "gap=-1" is
        // an error. The last valid gap wins.
        for (int i = 4; i < w.size(); ++i) {
            bool valid = w[i].startsWith(QLatin1String("gap="));
            if (valid)
                gap = w[i].mid(4).toDouble(&valid);
            gapOk = gapOk && valid && gap >= 0;
        }
        if (!ok || count < 1 || !ok1 || !ok2 || slowest <= 0 || fastest < slowest || !gapOk) {
            *error = QStringLiteral("series <vehicle> <count> <slowest mm/s>:<fastest mm/s> [gap=<s>]");
            return false;
        }
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            // Example: count 3 over 500:1500 gives drives at 500, 1000 and 1500 mm/s.
            const double speed = count == 1 ? slowest : slowest + (fastest - slowest) * i / (count - 1);
            if (i > 0)
                lines << QStringLiteral("wait %1").arg(gap);
            lines << QStringLiteral("drive %1 %2").arg(name).arg(std::lround(speed));
        }
        // The lines go ahead of the rest of the queue, so the series finishes before any later
        // script line runs.
        m_queue = lines + m_queue;
        return true;
    }
    if (cmd == QLatin1String("drive")) {
        const QString name = w.value(1).toLower();
        // A defined vehicle takes precedence over a catalogue vehicle with the same name.
        Vehicle v = m_defined.contains(name) ? m_defined.value(name) : catalogueVehicle(name);
        if (v.boxes.empty()) {
            *error = QStringLiteral("unknown vehicle; known: %1").arg(catalogueNames().join(QLatin1Char(' ')));
            return false;
        }
        double speed = 1000, accel = 0;
        std::vector<StopSpec> stops;
        QString plate = LaneWorld::defaultPlate(v.name);
        // A bare number sets the speed, and the last one given wins.
        for (int i = 2; i < w.size(); ++i) {
            if (w[i].startsWith(QLatin1String("plate="))) {
                plate = w[i].mid(6);
            } else if (w[i].startsWith(QLatin1String("accel="))) {
                accel = w[i].mid(6).toDouble(&ok);
                if (!ok) {
                    *error = QStringLiteral("accel=<mm/s^2>");
                    return false;
                }
            } else if (w[i].startsWith(QLatin1String("stop="))) {
                const QStringList p = w[i].mid(5).split(QLatin1Char(':'));
                StopSpec st;
                st.after = p.value(0).toDouble(&ok);
                // A stop lasts 1 s with no rollback unless more fields follow.
                st.seconds = p.size() > 1 ? p.value(1).toDouble() : 1.0;
                st.rollback = p.size() > 2 ? p.value(2).toDouble() : 0.0;
                if (!ok || st.after <= 0 || st.rollback < 0) {
                    *error = QStringLiteral("stop=<mm travelled>:<seconds>[:<rollback mm>]");
                    return false;
                }
                stops.push_back(st);
            } else {
                speed = w[i].toDouble(&ok);
                if (!ok || speed <= 0) {
                    *error = QStringLiteral("speed must be positive mm/s");
                    return false;
                }
            }
        }
        PassageOptions o;
        o.approach = m_world.approach;
        o.exitMargin = m_world.exitMargin;
        const double travel = passageTravel(v, o);
        std::vector<MotionSegment> motion;
        // Stops take precedence over accel. With neither given, the motion list stays empty.
        if (!stops.empty()) {
            motion = stopAndGo(speed, travel, stops);
        } else if (accel != 0) {
            // Constant acceleration from `speed` over the whole travel.
            const double v2 = speed * speed + 2 * accel * travel;
            if (v2 <= 0) {
                *error = QStringLiteral("the vehicle would stop before it has passed; brake less");
                return false;
            }
            motion.push_back(MotionSegment{(std::sqrt(v2) - speed) / accel, speed, accel});
        }
        m_world.startPassage(v, speed, motion, m_world.clock());
        m_world.setPlate(plate);
        // The axle meter forgets the last vehicle's zones, so the new one starts without stray
        // letters.
        m_axle->reset();
        m_busy = true;
        // The queue stays paused until the passage's end time on the world clock, rounded to
        // milliseconds.
        const double left = m_world.passage()->endClock() - m_world.clock();
        QTimer::singleShot(std::max(0, int(std::lround(left * 1000))), this, &Simulator::passageEnded);
        qCInfo(lcSim, "driving %s at %.0f mm/s for %.1f s", qPrintable(v.name), speed, left);
        return true;
    }
    *error = QStringLiteral("unknown command");
    return false;
}

void Simulator::passageEnded()
{
    const QJsonObject truth = m_world.truthJson();
    // Each passage appends one compact JSON line to the truth file when a path is set.
    if (!m_truthPath.isEmpty()) {
        QFile f(m_truthPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Append))
            f.write(QJsonDocument(truth).toJson(QJsonDocument::Compact) + '\n');
        else
            qCWarning(lcSim, "cannot append to %s", qPrintable(m_truthPath));
    }
    // The weighing program's file gets the mass of the vehicle that now stands in the lane.
    QFile weight(m_paths.weightFile);
    // The file is overwritten each time; a missing curbMass is written as 0.
    if (weight.open(QIODevice::WriteOnly | QIODevice::Truncate))
        weight.write(QByteArray::number(truth.value(QStringLiteral("curbMass")).toInt()) + "\r\n");
    emit passageDone(truth);
    m_busy = false;
    next();
    // The message appears only when input has ended and nothing is queued or running.
    if (m_queue.isEmpty() && !m_busy && m_inputEnded)
        qCInfo(lcSim, "scenario done; the lane keeps running until quit or a signal");
}

} // namespace lanesim
