#pragma once
// The front scanner at the end of the lane: reports where the vehicle's front is. Behind
// one object it drives a Leuze ROD4 (own acquisition thread), a SICK LMS511 or a Leuze
// RSL430 (both on the main thread's event loop), chosen by LidarType/Front.
#include "acquisition/AcquisitionThread.h"
#include "acquisition/ROD4Session.h"
#include "engine/ScanMailbox.h"
#include "devices/FrontPositionSource.h"
#include "devices/PositionTrack.h"
#include "engine/LaneCodes.h"
#include "engine/PassageDevices.h"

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
namespace Lidar {
class Connection;
namespace ROD4 {
class AsciiRemoteProtocol;
struct ScanTelegram;
} // namespace ROD4
} // namespace Lidar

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
    bool isConnected() const { return m_connected; }
    bool isAcquiring() const { return m_session.isActive(); }
    int threadResult() const { return m_session.exitCode(); }
    int restPosition() const { return m_restPosition; }
    int minimumBeams() const;
    long long telegramCount() const { return m_telegrams.load(); }
    // The newest decoded ROD4 scan, for one reader on the GUI thread.
    ScanMailbox &latestScan() { return m_latest; }
    // The last position an LMS511 or RSL430 reported, whatever the state (0 before one).
    int reportedPosition() const { return m_reported.load(); }
    bool rangeChangePending() const { return m_rangePending.load(); }
    lms::LmsSensor *lmsSensor() const { return m_lms.get(); }
    RSL430Socket *rslClient() const { return m_rsl.get(); }
    std::vector<qint32> background() const;

    // The vehicle search of a ROD4 front scan: true with the nearest distance along the
    // lane when at least `minimum` beams hit the vehicle. Open to tests.
    static bool findFront(Lidar::ROD4::ScanTelegram &scan, const std::vector<qint32> &background,
                          int start, int count, int rotate, int minimum, int *position);

    // A ROD4 front scanner's connection failed while its thread ran (until the next start).
    bool connectionLost() const { return m_session.connectionLost(); }

signals:
    void Scanning(int distance);
    void Waiting();
    void SettingError(int code);
    // From the acquisition thread: the ROD4 connection failed; no position follows.
    void ConnectionLost();
    // The running ROD4 now measures beams [start, end) (see ROD4Scanner::RangeChanged).
    void RangeChanged(int start, int end);

public slots:
    void LmsScanning(int dist);
    void RSLSettingError(int code);

private:
    int run();
    void handleScan(Lidar::ROD4::ScanTelegram &scan);
    void notePosition(double time, int position);
    void applyPendingRange();
    void publishScan(const Lidar::ROD4::ScanTelegram &scan);
    // A line of "FrontDebuginfo.txt"; `truncate` starts the file afresh.
    void debugLine(const QString &text, bool truncate = false);
    void destroyDevices();

    std::atomic<int> m_state{1};
    std::unique_ptr<lms::LmsSensor> m_lms;
    std::unique_ptr<RSL430Socket> m_rsl;
    int m_type = 0;
    int m_port = 0;
    QString m_address;
    QString m_localAddress;
    std::atomic<bool> m_connected{false}; // set by the device thread, read by any
    bool m_rslBound = false;
    QString m_failure;

    // Background and range: the calibration sets them, the ROD4 thread and the side
    // threads (through the engine) use them.
    mutable std::mutex m_mutex;
    std::vector<qint32> m_background;
    int m_start = 265;
    int m_end = 510;
    int m_count = 245;
    int m_rotate = 0;
    bool m_recordOpen = false; // a passage's record holds the range
    // The record, apart from the calibration: opened and ended by the engine (memory
    // work), its file written by the ROD4 thread or finished by the end-of-vehicle work.
    records::RecordSlot m_records;

    std::atomic<int> m_currentPosition{0};
    std::atomic<int> m_previousPosition{0};
    PositionTrack m_track; // positions while measuring, with their times
    ScanTimes m_scanTimes; // acquisition thread
    double m_scanTime = 0; // acquisition thread: the time the current scan was made
    double m_timeStamp = 0;
    int m_mountingHeight = 0; // m_mutex
    int m_minimumBeams = 3;   // m_mutex
    std::atomic<int> m_restPosition{0};
    std::atomic<long long> m_telegrams{0};
    std::atomic<int> m_reported{0};
    std::atomic<bool> m_rangePending{false};
    int m_pendingStart = 0; // m_mutex
    int m_pendingEnd = 0;   // m_mutex
    ScanMailbox m_latest;   // written by the ROD4 thread only

    std::atomic<bool> m_debugStarted{false};
    bool m_noBackgroundNoted = false; // ROD4 thread
    // Last: its destructor stops the thread before anything the thread uses goes.
    ROD4Session m_session;
};
