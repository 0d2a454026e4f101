#pragma once
// The measurement engine: decides vehicle entry and exit from the side scanners' findings,
// has the passage recorded, and turns the side records into dimensions.
#include "engine/LaneCodes.h"
#include "engine/PassageAnalysis.h"
#include "engine/PassageDevices.h"
#include "engine/PassageResult.h"
#include "engine/ScanFrame.h"

#include <QObject>
#include <QString>
#include <array>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class QIODevice;
class QMutex;
class QThread;

class Dimensor : public QObject
{
    Q_OBJECT
public:
    // The lane's scanners, as the engine's device signals name them.
    enum class Scanner { Left, Right, Front };
    Q_ENUM(Scanner)

    explicit Dimensor(QObject *parent = nullptr);
    ~Dimensor() override;

    // ---- GUI-thread operations -------------------------------------------------------
    // Clears both presence histories and flags and empties the record base (under the
    // shared lock when the live lane is bound: the scanner threads use them).
    void reset();
    void setCategory(int category) { m_category = category; }
    int category() const { return m_category; }
    void setRecordBase(const std::string &base);
    std::string recordBase() const;
    void setVehiclePresent(bool present) { m_vehiclePresent = present; }
    void setVehiclePresentBefore(bool present) { m_vehiclePresentBefore = present; }
    bool vehiclePresent() const { return m_vehiclePresent; }
    bool vehiclePresentBefore() const { return m_vehiclePresentBefore; }
    void setLightCurtainEnabled(bool on) { m_lightCurtain = on; }
    bool lightCurtainEnabled() const { return m_lightCurtain; }
    int status() const { return m_status; }
    // Sets the status only if it still is `expected` (a state read must not undo what a
    // device or scanner thread set meanwhile); false when it was not.
    bool replaceStatus(int expected, int desired) { return m_status.compare_exchange_strong(expected, desired); }

    int front2Start() const { return m_front2Start; }

    // Offline test of a stored recording: PATH is a side file "...0.rec" or "...1.rec"; its
    // set is analysed on the engine's end-of-vehicle thread with the current category and
    // ends, like a live passage, with the Processing texts and PassageFinished. The live
    // scanners and presence are not touched. Refused (false, with a Processing text) while
    // a live passage is recorded or its end-of-vehicle work is queued or runs.
    bool offlineTest(const QString &sidePath);

    // ---- acquisition-thread operations (shared lock held by the caller) --------------
    // objectFound: the calling side scanner found the vehicle in its last frame.
    bool trackPresence(bool left, bool objectFound, int window = 30);
    // Copies the side's live frame into the live frame list of the passage (the pipeline
    // rebuilds its own lists from the records).
    void collectFrame(bool left);
    const FrameList &liveFrames(bool left) const { return left ? m_liveLeftFrames : m_liveRightFrames; }
    // The end-of-vehicle step: only the first call after the falling edge does anything.
    // With the pipeline worker on (the live lane), the pipeline runs on the engine's own
    // thread and this returns at once, so the scanner threads keep decoding; otherwise it
    // runs in the caller.
    bool finishVehicle();
    // A scanner connection was lost (`text` names the device for the operator): the
    // recording in progress is closed and kept, every scanner stops measuring, the status
    // becomes lane::ConnectionLost and PassageAborted(text) is emitted. The passage is
    // never measured. Called by the thread that noticed the loss, shared lock held.
    void abortPassage(const QString &text);
    // A side scanner's telegrams stopped coming for `seconds` or skipped `skippedScans`
    // scan numbers. During a passage the passage ends as a failure naming the scanner and
    // the gap (its records are as good as the positions it no longer had); outside one it
    // is only logged. Called by the scanner's thread, any lock or none.
    void noteScanGap(bool left, double seconds, int skippedScans);

    // ---- device bindings (the live acquisition sets them; all optional) --------------
    // The lock that serialises the scanner threads' per-frame calls; the GUI thread's
    // reset and record-base accessors take it too.
    void setSharedLock(QMutex *lock) { m_sharedLock = lock; }
    QMutex *sharedLock() const { return m_sharedLock; }
    // Runs the end-of-vehicle pipeline on the engine's own thread (see finishVehicle).
    void setPipelineWorker(bool on) { m_workerEnabled = on; }
    bool pipelineRunning() const { return m_pipelineRunning.load(); }
    // Waits until no end-of-vehicle work is queued or running; false after timeoutMs.
    bool waitPipelineIdle(int timeoutMs);
    void setRecorders(PassageRecorder *left, PassageRecorder *right, PassageRecorder *front);
    void setLightCurtain(LightCurtainControl *curtain) { m_curtain = curtain; }
    void setLiveProfile(bool left, const LiveProfile &profile);

    // The pipeline's pauses (800, 1000, 50 and 100 ms) are there for the live lane; the
    // tools and tests switch them off. Snapshots can be switched off for measurements of
    // the computation alone.
    void setLiveWaits(bool on) { m_liveWaits = on; }
    bool liveWaits() const { return m_liveWaits; }
    void setSnapshotsEnabled(bool on) { m_snapshots = on; }
    // Where the record readers print "can not open the file" (standard output by default;
    // a tool that prints JSON there moves it to standard error).
    void setMessageStream(std::FILE *stream) { m_messages = stream; }

    // ---- device operations (blocking; the live acquisition provides the devices) -----
    // Without devices the start fails with status 4 and the rest do nothing.
    void setDevices(std::unique_ptr<DeviceOperations> devices);
    DeviceOperations *devices() const { return m_devices.get(); }
    bool startSystem();
    // Why the last start failed, naming the devices, for the operator (empty after a
    // successful start).
    QString startFailure() const;
    void setStartFailure(const QString &text);
    bool shutDown();
    // While device work runs (see runOnDeviceThread) this is the status as that work set
    // it, read without touching the devices, so that a GUI-thread reader (the status
    // datagrams) neither waits nor races with the start.
    int state();
    bool buildBackground(int unused = 0);
    bool loadBackgrounds();
    bool startMeasurement();
    bool stopMeasurement();
    void setStatus(int status) { m_status = status; }

    // ---- the same operations off the GUI thread ------------------------------------------
    // Runs `work` (a start, a shut-down, a background build: anything that may wait on a
    // device) on the engine's device thread, one request after the other in the order
    // asked, then `done(result)` queued in `context`'s thread. `context` must outlive the
    // engine or the work. The device thread has an event loop: device clients a start
    // makes there (the LMS511, the RSL430) are served by it, and once it exists the device
    // set is replaced and destroyed there. The blocking operations above stay for callers
    // without an event loop to keep free (tools, tests).
    void runOnDeviceThread(std::function<bool()> work, QObject *context, std::function<void(bool)> done);
    // From the request until its work has returned.
    bool deviceWorkPending() const { return m_deviceWork.load() > 0; }
    // The light curtain configured afresh for the next vehicle, as device work (after the
    // work queued before it, e.g. a start that opens the curtain), then `done(result)`
    // queued in `context`'s thread; the result as DeviceOperations::initialiseLightCurtain
    // (1, port not open, without devices).
    void initialiseLightCurtain(QObject *context, std::function<void(int)> done);

    // A calibration value for the running devices: handed to them on the device thread
    // after the device work queued before it (at once without a device thread), so that
    // it never meets a start or a restart replacing the clients halfway.
    void applyCalibration(CalibrationItem item, int value, int second = 0);
    // The running scanners' newest scans for the calibration view (one reader, see
    // ScanMailbox); null without devices or for a front that reports only a distance.
    ScanMailbox *latestScans(Scanner scanner) const;
    // The distance an LMS511 or RSL430 front last reported (0: none).
    int frontReportedDistance() const;

    int deviceMode() const { return m_deviceMode; }
    void setDeviceMode(int mode) { m_deviceMode = mode; }
    bool distanceSensorPresent() const { return m_distanceSensorPresent; }
    bool leftPresent() const { return m_leftPresent; }
    bool rightPresent() const { return m_rightPresent; }
    bool frontPresent() const { return m_frontPresent; }
    void setDevicePresence(bool distanceSensor, bool left, bool right, bool front)
    {
        m_distanceSensorPresent = distanceSensor;
        m_leftPresent = left;
        m_rightPresent = right;
        m_frontPresent = front;
    }
    // Synthetic-background geometry read at construction (Calibration/LeftX … RightY).
    int leftX() const { return m_leftX; }
    int leftY() const { return m_leftY; }
    int rightX() const { return m_rightX; }
    int rightY() const { return m_rightY; }
    void setLeftX(int mm) { m_leftX = mm; }
    void setLeftY(int mm) { m_leftY = mm; }
    void setRightX(int mm) { m_rightX = mm; }
    void setRightY(int mm) { m_rightY = mm; }

    // The analysis configuration a passage ending now would be analysed with.
    AnalysisConfig analysisConfig() const;
    float speedLimit() const { return m_speedLimit; }
    void setSpeedLimit(float mmPerSecond) { m_speedLimit = mmPerSecond; }
    void setFront2Start(int mm) { m_front2Start = mm; }

signals:
    // What the lane's scanners report, forwarded from their threads by the device set: the
    // station connects here and never to a scanner object. Delivered queued to receivers in
    // other threads, as any signal.
    void ScannerScanning(Dimensor::Scanner scanner, int distance);
    void ScannerWaiting(Dimensor::Scanner scanner);
    void ScannerBackgroundOK(Dimensor::Scanner scanner); // side scanners only
    // The side scanner learnt its background but could not store it to `path`; emitted
    // before its ScannerBackgroundOK.
    void ScannerBackgroundNotStored(Dimensor::Scanner scanner, QString path);
    void ScannerSettingError(Dimensor::Scanner scanner, int code); // front scanner only
    // The scanner's connection failed while it ran; it delivers nothing more until a new start.
    void ScannerConnectionLost(Dimensor::Scanner scanner);
    // The running scanner now measures beams [start, end) (a range the calibration set).
    void ScannerRangeChanged(Dimensor::Scanner scanner, int start, int end);

    void VehicleIn();
    void VehicleOut();
    void Processing(QString info);
    void FileReadFailed();
    void VehicleSpeedIsOverSpeed();
    void DataError();
    // The passage failed with its own operator's text (a lost scanner connection, a record
    // not written whole, scans that stopped coming).
    void PassageAborted(QString text);
    // Every end of a passage's end-of-vehicle work (and an aborted passage), complete or
    // not, with everything it found. Emitted after the older signals above.
    void PassageFinished(PassageResult result);

private:
    // What one end-of-vehicle run works on, taken when the passage ended.
    struct PassageJob
    {
        std::string base;
        AnalysisConfig config;
        bool offline = false; // an offline test: no devices to stop first
        // What already failed the passage while it was recorded (Complete: nothing).
        PassageOutcome fault = PassageOutcome::Complete;
        QString faultText;
        // The passage's records as the devices ended them (left, right, front, curtain):
        // finished here, off the scanner threads and their locks, before anything reads them.
        std::array<std::shared_ptr<records::RecordStream>, 4> records;
        bool recordsOnly = false; // an aborted passage: its records are closed, nothing else
    };
    // Finishes the job's records; a record not written whole fails the passage unless
    // something failed it before.
    void finishRecords(PassageJob &job);
    // Hands ended records to the worker (or finishes them here without one).
    void finishRecordsLater(std::array<std::shared_ptr<records::RecordStream>, 4> records);
    // Keeps the first failure of the passage being recorded.
    void latchFault(PassageOutcome outcome, const QString &text);
    PassageJob jobFor(const std::string &base, bool offline) const;
    // The end-of-vehicle work of one passage; the caller holds m_pipelineMutex.
    bool runEndOfVehicle(PassageJob job);
    // Emits what a passage's end tells the station and keeps the result for the getters.
    void handOver(const PassageResult &result);
    void startWorkerLocked(); // m_jobMutex held
    // Ends every record of the passage (kept in m_endedRecords for the job), stops the
    // curtain and every scanner measuring.
    void endRecording();
    void workerLoop();
    void stopWorker();
    // Refusal of a stored read while a live passage is measured; true when refused.
    bool liveWorkRunning();
    void pause(int ms);
    // A copy of what the last PassageFinished carried.
    PassageResult lastResult() const;
    // Runs f on the device thread (when there is one) and waits for it.
    void onDeviceThreadAndWait(const std::function<void()> &f);
    // Destroys the device set on the device thread and ends that thread.
    void releaseDeviceThread();

    // state and devices
    // Written by the device thread during a start, read by the GUI thread at any time.
    std::atomic<int> m_status{lane::Stopped};
    std::atomic<int> m_deviceMode{0};
    std::atomic<bool> m_distanceSensorPresent{false};
    std::atomic<bool> m_leftPresent{false};
    std::atomic<bool> m_rightPresent{false};
    std::atomic<bool> m_frontPresent{false};
    std::atomic<bool> m_lightCurtain{false};
    std::atomic<int> m_category{0};
    std::string m_recordBase; // shared lock
    std::array<std::shared_ptr<records::RecordStream>, 4> m_endedRecords; // shared lock
    PassageRecorder *m_leftRecorder = nullptr;
    PassageRecorder *m_rightRecorder = nullptr;
    PassageRecorder *m_frontRecorder = nullptr;
    LightCurtainControl *m_curtain = nullptr;
    LiveProfile m_leftLive;
    LiveProfile m_rightLive;
    std::atomic<bool> m_liveWaits{true};
    std::atomic<bool> m_snapshots{true};
    std::atomic<std::FILE *> m_messages{stdout};

    // presence (shared lock): written by the scanner threads, read by the GUI thread
    std::deque<bool> m_leftHistory;
    std::deque<bool> m_rightHistory;
    std::atomic<bool> m_vehiclePresent{false};
    std::atomic<bool> m_vehiclePresentBefore{false};
    QMutex *m_sharedLock = nullptr;
    FrameList m_liveLeftFrames;  // shared lock
    FrameList m_liveRightFrames; // shared lock
    // The first failure of the passage being recorded, cleared at its start.
    std::mutex m_faultMutex;
    PassageOutcome m_fault = PassageOutcome::Complete; // m_faultMutex
    QString m_faultText;                                 // m_faultMutex

    // end-of-vehicle work: one pipeline at a time, on the worker or in a caller
    std::mutex m_pipelineMutex;
    std::atomic<bool> m_pipelineRunning{false};
    bool m_workerEnabled = false;
    std::thread m_worker;
    std::mutex m_jobMutex;
    std::condition_variable m_jobWake;
    std::deque<PassageJob> m_jobs;   // m_jobMutex
    bool m_workerStop = false;       // m_jobMutex
    bool m_workerBusy = false;       // m_jobMutex

    std::atomic<float> m_speedLimit{1389};
    // Set by the calibration page while the pipeline worker may read it.
    std::atomic<int> m_front2Start{20000};
    // Synthetic-background geometry (Calibration/LeftX … RightY): the calibration page
    // sets it, a background build on the device thread reads it.
    std::atomic<int> m_leftX{6000};
    std::atomic<int> m_leftY{4500};
    std::atomic<int> m_rightX{6000};
    std::atomic<int> m_rightY{4500};

    mutable std::mutex m_resultMutex;
    PassageResult m_lastResult; // m_resultMutex
    mutable std::mutex m_startFailureMutex;
    QString m_startFailure; // m_startFailureMutex

    // the device thread (made by the first runOnDeviceThread)
    QThread *m_deviceThread = nullptr;
    QObject *m_deviceContext = nullptr; // lives on m_deviceThread
    std::atomic<int> m_deviceWork{0};

    // Last member: destroyed first, so the acquisition threads have stopped before
    // anything they use goes.
    std::unique_ptr<DeviceOperations> m_devices;
};
