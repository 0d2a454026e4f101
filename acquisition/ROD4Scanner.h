#pragma once
// One side scanner (Leuze ROD4 on a side of the lane) on its ROD4Session: its acquisition
// thread learns the empty lane, finds the vehicle's beams in every scan, fills the side's
// live frame for the engine and records the passage.
//
// The scanner owns its configuration (beam range, geometry, background); stored records
// read by the engine configure the engine's own copy, never this one. Locks, each held
// only for memory work, never across a pause or a file:
// - the configuration lock guards the configuration and the background counters; the
//   acquisition thread holds it while it decodes and searches a scan;
// - the engine's shared lock is taken only around the engine's per-frame calls;
// - the record slot's lock: opening, ending and appending to a record are memory work
//   (whichever thread sees the passage begin or end does the first two); the file is
//   created, written and closed by this scanner's thread with no lock held, or by the
//   end-of-vehicle work that finishes the ended record.
// Lock order: shared, then configuration or record, then profile.
#include "acquisition/AcquisitionThread.h"
#include "acquisition/ROD4Session.h"
#include "engine/ScanMailbox.h"
#include "devices/rod4/ScanTelegram.h"
#include "engine/PassageDevices.h"
#include "engine/SideScannerConfig.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class Dimensor;
class DistanceSensorReader;
class FrontPositionSource;
struct ScanFrame;


class ROD4Scanner : public QObject, public PassageRecorder
{
    Q_OBJECT
public:
    static constexpr int BackgroundFrames = 250; // 10 s at 25 scans per second

    explicit ROD4Scanner(QObject *parent = nullptr);
    ~ROD4Scanner() override;

    // ---- links (set before startAcquisition) ------------------------------------------
    void setLocks(QMutex *profileLock, QMutex *sharedLock);
    void setScanFrame(ScanFrame *frame) { m_frame = frame; }
    void setEngine(Dimensor *engine) { m_engine = engine; }
    // At most one of them; the other null.
    void setPositionSource(FrontPositionSource *front, DistanceSensorReader *sensor);

    // ---- engine operations (engine thread) --------------------------------------------
    bool connect(bool isLeft);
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
    // Takes `values` as the learnt background of the configured range (state 6).
    void setBackground(std::vector<qint32> values);
    bool saveBackground();
    void openRecord(const std::string &basePath) override;
    std::shared_ptr<records::RecordStream> closeRecord() override;
    void startMeasuring();
    void stopMeasuring() override;
    // Lock-free.
    void stopAcquisition();
    // Waits until the thread has had its start-up commands accepted (Ready), has ended
    // (Ended: refused commands, no ASCII protocol) or timeoutMs has passed.
    AcquisitionThread::Start waitStarted(int timeoutMs) { return m_session.waitStarted(timeoutMs); }
    // Waits for the thread to leave its loop; false when it is still running after
    // timeoutMs (the connection is then kept, never destroyed under the thread).
    bool waitStopped(int timeoutMs);
    void disconnect();

    // ---- read from any thread -----------------------------------------------------------
    int state() const { return m_state.load(); }
    // A copy of the configuration (range, geometry, background) as it stands.
    SideScannerConfig config() const;
    bool isConnected() const { return m_session.isConnected(); }
    // Connected with the ASCII remote protocol (the only one spoken).
    bool hasProtocol() const { return m_session.hasProtocol(); }
    bool isLeft() const { return m_left; }
    bool isAcquiring() const { return m_session.isActive(); }
    int threadResult() const { return m_session.exitCode(); }
    bool objectFound() const { return m_objectFound.load(); }
    int currentPosition() const { return m_currentPosition.load(); }
    int startMode() const { return m_startMode; }
    // Scan telegrams decoded, frames appended to the record file since start.
    long long telegramCount() const { return m_telegrams.load(); }
    long long recordedFrames() const { return m_records.written(); }
    // Station-clock time of the last scan the thread handled (0 before the first), and the
    // longest interval between two handled scans since resetScanGap() (s).
    double lastScanTime() const { return m_lastScanTime.load(); }
    double longestScanGap() const { return m_longestGap.load(); }
    void resetScanGap() { m_longestGap = 0; }
    int startMinimumBeams() const { return m_startMode == 1 ? 2 : 5; }
    // The thread's state before it ended: true when the connection was lost while running.
    bool connectionLost() const { return m_session.connectionLost(); }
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
    // The learnt background is in use but could not be stored to `path` (a later start
    // that loads the stored background would not find this one).
    void BackgroundNotStored(QString path);
    // The connection failed while the thread was running; the thread keeps running and
    // delivers nothing more.
    void ConnectionLost();
    // The running scanner now measures beams [start, end); beams new to the range have no
    // background until one is built again.
    void RangeChanged(int start, int end);

private:
    // What the acquisition thread does after a scan, outside the configuration lock.
    struct ScanOutcome
    {
        int pause = 0;               // ms to sleep afterwards
        bool backgroundDone = false; // the learnt background is complete
        bool measured = false;       // state 9: the engine's per-frame calls follow
        bool closeRecord = false;    // state 8: a record still open is closed
        bool found = false;
        double gapSeconds = 0;       // state 9: scans stopped coming for this long
        int skippedScans = 0;        // state 9: scan numbers skipped
        int backgroundStart = 0; // the range the background was learnt for
        int backgroundEnd = 0;
        std::vector<qint32> backgroundToSave;
    };

    int run();
    // One telegram from the session's loop.
    void scanArrived(const char *payload, int length, Lidar::ROD4::ScanTelegram &scan);
    void takePosition();
    // One decoded scan; configuration lock held.
    void handleScan(const char *payload, int length, Lidar::ROD4::ScanTelegram &scan, ScanOutcome *out);
    bool accumulateBackground(const Lidar::ROD4::ScanTelegram &scan);
    void fillLiveFrame(const std::vector<Lidar::ROD4::BeamSample> &beams);
    // The engine's per-frame calls (shared lock), then the frame line (memory, then written
    // out with no lock held).
    void reportFrame(const Lidar::ROD4::ScanTelegram &scan, bool found);
    void appendFrameLine(const Lidar::ROD4::ScanTelegram &scan);
    void connectionFailed();
    void requestRange(int start, int end); // configuration lock held
    // Takes a waiting range at the start of the loop or between scans; false when it must
    // wait longer (a record is open). The segment itself is set by the caller.
    bool takePendingRange(int *start, int *end);
    void applyPendingRange();
    void publishScan(const Lidar::ROD4::ScanTelegram &scan); // configuration lock held
    bool writeBackgroundFile(int start, int end, const std::vector<qint32> &values) const;

    QMutex *m_profileLock = nullptr;
    QMutex *m_sharedLock = nullptr;
    ScanFrame *m_frame = nullptr;
    Dimensor *m_engine = nullptr;
    FrontPositionSource *m_front = nullptr;
    DistanceSensorReader *m_sensor = nullptr;

    QString m_address;
    int m_port = 0;
    bool m_cartesian = false;
    bool m_left = false;
    int m_startMode = 0;

    mutable QMutex m_configLock;
    SideScannerConfig m_config; // configuration lock
    int m_backgroundFrames = 0; // configuration lock
    // A record's header names the range: from the moment openRecord reads it until the
    // record is closed, a new range waits.
    bool m_recordHeld = false; // configuration lock
    std::atomic<bool> m_rangePending{false};
    int m_pendingStart = 0; // configuration lock
    int m_pendingEnd = 0;   // configuration lock
    // A background file loaded while the thread runs, for a range it has yet to switch to.
    std::vector<qint32> m_pendingBackground; // configuration lock
    int m_pendingBackgroundStart = 0;        // configuration lock
    bool m_pendingHasBackground = false;     // configuration lock

    std::atomic<int> m_state{1};
    std::atomic<bool> m_objectFound{false};
    std::atomic<int> m_currentPosition{0};
    int m_previousPosition = 0;
    double m_timeStamp = 0;
    std::atomic<double> m_lastScanTime{0};
    qint64 m_lastScanNumber = -1; // acquisition thread
    std::atomic<double> m_longestGap{0};

    records::RecordSlot m_records;
    std::atomic<long long> m_telegrams{0};
    ScanMailbox m_latest; // written by the acquisition thread only
    // Last: its destructor stops the thread before anything the thread uses goes.
    ROD4Session m_session;
};
