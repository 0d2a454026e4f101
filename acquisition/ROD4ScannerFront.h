#pragma once
// The front scanner at the end of the lane: reports where the vehicle's front is. The
// device kind (a Leuze ROD4, a SICK LMS511 or a Leuze RSL430, by LidarType/Front) is a
// FrontDevice of its own; this object keeps what they share: the measuring state, the
// positions with their times, the calibration, the passage's record and the diagnostics.
#include "acquisition/FrontDevices.h"
#include "devices/FrontPositionSource.h"
#include "devices/PositionTrack.h"
#include "engine/LaneCodes.h"
#include "engine/PassageDevices.h"
#include "engine/RecordStream.h"
#include "engine/ScanMailbox.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class RSL430Socket;
namespace lms {
class LmsSensor;
}
namespace Lidar::ROD4 {
struct ScanTelegram;
}

class ROD4ScannerFront : public QObject, public PassageRecorder, public FrontPositionSource
{
    Q_OBJECT
public:
    enum DeviceType { Rod4 = 0, Lms511 = 2, Rsl430 = 3 };

    explicit ROD4ScannerFront(QObject *parent = nullptr);
    ~ROD4ScannerFront() override;

    bool connect();
    // While the ROD4 thread runs, a new range waits until it is between scans with no record
    // open (see ROD4Scanner::setRangeStart). An RSL430 client takes it at once.
    void setRangeStart(int start);
    void setRangeEnd(int end);
    void setRotate(int r);
    bool configureGeometry(int frontX, int frontY);
    // The last geometry given, for a rebuild after one of its values changed.
    bool reconfigureGeometry(int frontX, int frontY) { return configureGeometry(frontX, frontY); }
    void setRestPosition(int mm) { m_restPosition = mm; }
    void setMountingHeight(int mm);
    void setMinimumBeams(int n);
    bool startAcquisition();
    // After startAcquisition: true once the device delivers (a ROD4 accepted its start-up
    // commands, an LMS511 is connected and answers, an RSL430's port is bound); otherwise
    // false after at most timeoutMs, with the reason in startFailure().
    bool waitStarted(int timeoutMs);
    QString startFailure() const { return m_failure; }
    void startMeasuring();
    void stopMeasuring() override;
    void stopAcquisition();
    bool waitStopped(int timeoutMs);
    void disconnect();
    void openRecord(const std::string &basePath) override;
    std::shared_ptr<records::RecordStream> closeRecord() override;

    int currentPosition() const override { return m_currentPosition.load(); }
    int positionAt(double time) const override;
    bool isMeasuring() const override { return m_state.load() == lane::Measuring; }
    int state() const { return m_state.load(); }
    int deviceType() const { return m_type; }
    // The device's address and port (LidarType/Front's kind: TCP peer or local UDP port).
    QString address() const { return m_address; }
    int port() const { return m_port; }
    bool isConnected() const { return m_connected; }
    bool isAcquiring() const { return m_device && m_device->threadRunning(); }
    int threadResult() const { return m_device ? m_device->threadResult() : 0; }
    int restPosition() const { return m_restPosition; }
    int minimumBeams() const;
    long long telegramCount() const { return m_telegrams.load(); }
    // The newest decoded ROD4 scan, for one reader on the GUI thread.
    ScanMailbox &latestScan() { return m_latest; }
    // The last position an LMS511 or RSL430 reported, whatever the state (0 before one).
    int reportedPosition() const { return m_reported.load(); }
    bool rangeChangePending() const { return m_rangePending.load(); }
    // The clients of an LMS511 or RSL430 front (null for the other kinds).
    lms::LmsSensor *lmsSensor() const;
    RSL430Socket *rslClient() const;
    std::vector<qint32> background() const;

    // The vehicle search of a ROD4 front scan: true with the nearest distance along the
    // lane when at least `minimum` beams hit the vehicle. Open to tests.
    static bool findFront(Lidar::ROD4::ScanTelegram &scan, const std::vector<qint32> &background,
                          int start, int count, int rotate, int minimum, int *position);

    // A ROD4 front scanner's connection failed while its thread ran (until the next start).
    bool connectionLost() const { return m_device && m_device->connectionLost(); }

signals:
    void Scanning(int distance);
    void Waiting();
    void SettingError(int code);
    // From the acquisition thread: the ROD4 connection failed; no position follows.
    void ConnectionLost();
    // The running ROD4 now measures beams [start, end) (see ROD4Scanner::RangeChanged).
    void RangeChanged(int start, int end);

public slots:
    // A distance from an LMS511 or RSL430 client, dated as it arrives.
    void LmsScanning(int dist);
    void RSLSettingError(int code);

private:
    friend class Rod4Front;

    // A ROD4 scan, decoded on its thread and dated by `scanTime`.
    void handleScan(Lidar::ROD4::ScanTelegram &scan, double scanTime);
    void notePosition(double time, int position);
    // The ROD4 thread takes a range waiting for it; true with the range to switch to.
    bool takePendingRange(int *start, int *end);
    void publishScan(const Lidar::ROD4::ScanTelegram &scan);
    // A line of "FrontDebuginfo.txt"; `truncate` starts the file afresh.
    void debugLine(const QString &text, bool truncate = false);

    std::atomic<int> m_state{1};
    int m_type = 0;
    int m_port = 0;
    QString m_address;
    std::atomic<bool> m_connected{false}; // set by the device thread, read by any
    QString m_failure;
    // The kind LidarType/Front gives, for the object's life (null: no front scanner).
    std::unique_ptr<FrontDevice> m_device;

    // Background and range: the calibration sets them, the ROD4 thread and the side
    // threads (through the engine) use them.
    mutable std::mutex m_mutex;
    std::vector<qint32> m_background;
    int m_start = 265;
    int m_end = 510;
    int m_count = 245;
    int m_rotate = 0;
    int m_mountingHeight = 0; // m_mutex
    int m_minimumBeams = 3;   // m_mutex
    bool m_recordOpen = false; // a passage's record holds the range
    std::atomic<bool> m_rangePending{false};
    int m_pendingStart = 0; // m_mutex
    int m_pendingEnd = 0;   // m_mutex
    // The record, apart from the calibration: opened and ended by the engine (memory
    // work), its file written by the ROD4 thread or finished by the end-of-vehicle work.
    records::RecordSlot m_records;

    std::atomic<int> m_currentPosition{0};
    std::atomic<int> m_previousPosition{0};
    PositionTrack m_track; // positions while measuring, with their times
    double m_timeStamp = 0; // ROD4 thread
    std::atomic<int> m_restPosition{0};
    std::atomic<long long> m_telegrams{0};
    std::atomic<int> m_reported{0};
    ScanMailbox m_latest;   // written by the ROD4 thread only
    std::atomic<bool> m_debugStarted{false};
    bool m_noBackgroundNoted = false; // ROD4 thread
};
