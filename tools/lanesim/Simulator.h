#pragma once
// The whole simulated lane: the world, every device the runtime folder's configuration
// names, the scan clock, and the command queue that drives vehicles through.
#include "tools/lanesim/Emulators.h"
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/PeripheralEmulators.h"
#include "tools/lanesim/Runtime.h"
#include "tools/lanesim/SerialDevices.h"
#include "tools/lanesim/StationPeers.h"

#include <QFile>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace lanesim {

constexpr double kScanRate = 25.0;

class Simulator : public QObject
{
    Q_OBJECT
public:
    explicit Simulator(const RuntimePaths &paths, QObject *parent = nullptr);
    ~Simulator() override;

    LaneWorld &world() { return m_world; }
    // The supervision service and the station host ("supervision …", "host …" lines).
    StationPeers *peers() const { return m_peers.get(); }

    // Starts the devices: the side scanners, the front device `front`, the serial devices
    // on their pseudo-terminals. False with a reason when one cannot start.
    bool start(FrontKind front, QString *error);
    void setTruthFile(const QString &path) { m_truthPath = path; }
    // Folder that relative vehicle files are found in (the scenario file's).
    void setBaseDir(const QString &dir) { m_baseDir = dir; }

    // Command lines: "wait <s>", "drive <vehicle> [speed mm/s] [accel=<mm/s^2>] [stop=<mm>:<s>[:<rollback mm>]]...",
    // "vehicle <name> box <length> <width> <height> [category] [curb mass]", "vehicle <name> file <json>",
    // "noise <sigma mm> [dropout share]", "series <vehicle> <count> <slowest>:<fastest mm/s> [gap=<s>]",
    // "clear", "quit". Lines are run one after another; a drive ends when the vehicle has stopped.
    void feed(const QString &line);
    // No more lines will come; the lane keeps running until "quit" or stop().
    void endOfInput() { m_inputEnded = true; }
    void stop();
    // Closes every device (the serial links go with them); the object stays usable for stats().
    void closeDevices();

    // Scans made by the clock, the time they took, and the share of one processor used.
    struct Stats
    {
        quint64 scans = 0, skipped = 0;
        double seconds = 0, cpuSeconds = 0;
        quint64 left = 0, right = 0, front = 0;
    };
    Stats stats() const;
    PeripheralEmulators *peripherals() { return m_peripherals.get(); }
    bool busy() const { return m_busy; }

signals:
    void finished();
    void passageDone(const QJsonObject &truth);

private:
    void onClock();
    void scanAll(double t);
    void next();
    bool run(const QStringList &words, QString *error);
    void passageEnded();

    RuntimePaths m_paths;
    LaneWorld m_world;
    std::unique_ptr<Rod4Emulator> m_left, m_right, m_frontRod4;
    std::unique_ptr<LmsEmulator> m_lms;
    std::unique_ptr<Rsl430Emulator> m_rsl;
    std::unique_ptr<CurtainEmulator> m_curtain;
    std::unique_ptr<OdsEmulator> m_ods;
    std::unique_ptr<AxleMeterEmulator> m_axle;
    std::unique_ptr<WeighingEmulator> m_weighing;
    std::unique_ptr<StationPeers> m_peers;
    std::unique_ptr<PeripheralEmulators> m_peripherals;
    QMap<QString, lanemodel::Vehicle> m_defined;

    QTimer m_clock;
    double m_t0 = 0;
    quint64 m_scans = 0, m_skipped = 0, m_index = 0;
    double m_cpu0 = 0;

    QStringList m_queue;
    bool m_busy = false, m_inputEnded = false, m_stopped = false;
    QString m_truthPath;
    QString m_baseDir = QStringLiteral(".");
};

double processCpuSeconds();

} // namespace lanesim
