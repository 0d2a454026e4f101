#pragma once
// One side scanner (Leuze ROD4 on a side of the lane): its connection and remote protocol,
// and the acquisition thread that learns the empty lane, finds the vehicle's beams in
// every scan, fills the side's live frame for the engine and records the passage.
//
// The beam range, geometry, background and state live in the engine's configuration of
// this side (bound with setConfig), so the record reader and the live thread share them.
// The engine's shared lock guards that configuration and the record stream: the thread
// holds it while it handles a scan, and every other caller of the operations marked
// "shared lock" holds it too (the engine's presence tracking already does).
#include "acquisition/AcquisitionThread.h"
#include "acquisition/ScanMailbox.h"
#include "devices/rod4/ScanTelegram.h"
#include "engine/PassageDevices.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class Dimensor;
class DistanceSensorReader;
class FrontPositionSource;
class QMutex;
struct ScanFrame;
struct SideScannerConfig;

namespace Lidar {
class Connection;
namespace ROD4 {
class AsciiRemoteProtocol;
}
} // namespace Lidar

class ROD4Scanner : public QObject, public PassageRecorder
{
    Q_OBJECT
public:
    static constexpr int BackgroundFrames = 250; // 10 s at 25 scans per second

    explicit ROD4Scanner(QObject *parent = nullptr);
    ~ROD4Scanner() override;

    // ---- links (set before startAcquisition) ------------------------------------------
    void setConfig(SideScannerConfig *config) { m_config = config; }
    void setLocks(QMutex *profileLock, QMutex *sharedLock);
    void setScanFrame(ScanFrame *frame) { m_frame = frame; }
    void setEngine(Dimensor *engine) { m_engine = engine; }
    // At most one of them; the other null.
    void setPositionSource(FrontPositionSource *front, DistanceSensorReader *sensor);

    // ---- engine operations (engine thread) --------------------------------------------
    bool connect(bool isLeft);
    // Shared lock (or the thread stopped).
    // While the thread runs, a new range waits until the scanner is between scans with no
    // record open: the device keeps streaming the segment set at the start until the
    // thread sets a new one, and the background is kept beam by beam (RangeChanged).
    void setRangeStart(int start);
    void setRangeEnd(int end);
    void setRotate(int r);
    void setLateralOffset(int mm);
    void setMountingHeight(int mm);
    bool startAcquisition();
    bool resetBackground();
    bool buildSyntheticBackground(int x, int y);
    bool loadBackground(const QString &path);
    bool saveBackground();
    void openRecord(const std::string &basePath) override;
    void closeRecord() override;
    void startMeasuring();
    void stopMeasuring() override;
    // Lock-free.
    void stopAcquisition();
    // Waits for the thread to leave its loop; false when it is still running after
    // timeoutMs (the connection is then kept, never destroyed under the thread).
    bool waitStopped(int timeoutMs);
    void disconnect();

    // ---- read from any thread -----------------------------------------------------------
    int state() const { return m_state.load(); }
    bool isConnected() const { return m_connected; }
    bool isLeft() const { return m_left; }
    bool isAcquiring() const { return m_thread.isActive(); }
    int threadResult() const { return m_thread.exitCode(); }
    bool objectFound() const { return m_objectFound.load(); }
    int currentPosition() const { return m_currentPosition.load(); }
    int startMode() const { return m_startMode; }
    // Scan telegrams decoded, frames appended to the record file since start.
    long long telegramCount() const { return m_telegrams.load(); }
    long long recordedFrames() const { return m_recordedFrames.load(); }
    int startMinimumBeams() const { return m_startMode == 1 ? 2 : 5; }
    // The thread's state before it ended: true when the connection was lost while running.
    bool connectionLost() const { return m_lost.load(); }
    // The newest decoded scan, for one reader on the GUI thread.
    ScanMailbox &latestScan() { return m_latest; }
    // A range change waits for the thread (see setRangeStart).
    bool rangeChangePending() const { return m_rangePending.load(); }
    QString backgroundFileName() const;

    // The vehicle-beam search on one decoded scan (flags, points and spreads in the
    // beams); true when a vehicle was found. Open to tests.
    static bool findVehicleBeams(std::vector<Lidar::ROD4::BeamSample> &beams,
                                 const SideScannerConfig &config, int minimumBeams);

signals:
    void Scanning(int distance);
    void Waiting();
    void BackgroundOK();
    // The connection failed while the thread was running; the thread keeps running and
    // delivers nothing more.
    void ConnectionLost();
    // The running scanner now measures beams [start, end); beams new to the range have no
    // background until one is built again.
    void RangeChanged(int start, int end);

private:
    int run();
    void takePosition();
    // One decoded scan; shared lock held. Returns the milliseconds to sleep afterwards
    // (outside the lock).
    int handleScan(const char *payload, int length, bool *backgroundDone);
    bool accumulateBackground(const Lidar::ROD4::ScanTelegram &scan);
    void measure(Lidar::ROD4::ScanTelegram &scan);
    void appendFrameLine(const Lidar::ROD4::ScanTelegram &scan);
    void connectionFailed();
    void requestRange(int start, int end); // shared lock held
    void applyPendingRange();
    void publishScan(const Lidar::ROD4::ScanTelegram &scan); // shared lock held
    void setStateLocked(int state);
    bool writeBackgroundFile(); // shared lock held
    void destroyConnection();

    SideScannerConfig *m_config = nullptr;
    QMutex *m_profileLock = nullptr;
    QMutex *m_sharedLock = nullptr;
    ScanFrame *m_frame = nullptr;
    Dimensor *m_engine = nullptr;
    FrontPositionSource *m_front = nullptr;
    DistanceSensorReader *m_sensor = nullptr;

    std::unique_ptr<Lidar::Connection> m_connection;
    std::unique_ptr<Lidar::ROD4::AsciiRemoteProtocol> m_protocol;
    QString m_address;
    int m_port = 0;
    bool m_cartesian = false;
    bool m_connected = false;
    bool m_left = false;
    int m_startMode = 0;

    std::atomic<int> m_state{1};
    std::atomic<bool> m_objectFound{false};
    std::atomic<int> m_currentPosition{0};
    int m_previousPosition = 0;
    double m_timeStamp = 0;
    int m_backgroundFrames = 0;

    std::unique_ptr<QFile> m_record; // shared lock
    std::atomic<long long> m_telegrams{0};
    std::atomic<long long> m_recordedFrames{0};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_rangePending{false};
    int m_pendingStart = 0; // shared lock
    int m_pendingEnd = 0;   // shared lock
    ScanMailbox m_latest;
    AcquisitionThread m_thread;
};
