#pragma once
// The lane's devices as the engine owns them: both side scanners, the front scanner, the
// distance sensor and the light curtain, bound to the engine's configuration, presence
// tracking and live frames, and the engine's lifecycle operations on them (start, state,
// background, measuring, shut-down).
//
// Locks: the shared lock serialises the scanner threads' per-scan work and the engine's
// per-frame operations; each side's profile lock guards that side's live frame. Lock order
// is shared, then profile; nobody takes them the other way round.
#include "devices/DistanceSensorReader.h"
#include "devices/LightCurtainReader.h"
#include "acquisition/ROD4Scanner.h"
#include "acquisition/ROD4ScannerFront.h"
#include "engine/PassageDevices.h"
#include "engine/ScanFrame.h"

#include <QMutex>
#include <QStringList>

class Dimensor;

class LaneDevices : public DeviceOperations
{
public:
    // How long the shut-down waits for each acquisition thread to leave its loop.
    static constexpr int ThreadStopTimeoutMs = 5000;

    explicit LaneDevices(Dimensor &engine);
    ~LaneDevices() override;

    // Creates the device set and hands it to the engine; returns it (owned by the engine).
    static LaneDevices *install(Dimensor &engine);

    bool startSystem() override;
    bool shutDown() override;
    int state() override;
    bool buildBackground() override;
    bool loadBackgrounds() override;
    bool startMeasurement() override;
    bool stopMeasurement() override;
    void applyCalibration(CalibrationItem item, int value, int second) override;
    int initialiseLightCurtain() override;
    ScanMailbox *latestScans(int scanner) override;
    int frontReportedDistance() const override { return m_front.reportedPosition(); }

    ROD4Scanner &left() { return m_left; }
    ROD4Scanner &right() { return m_right; }
    ROD4ScannerFront &front() { return m_front; }
    DistanceSensorReader &distanceSensor() { return m_sensor; }
    LightCurtainReader &lightCurtain() { return m_curtain; }
    QMutex &sharedLock() { return m_sharedLock; }
    QMutex &profileLock(bool left) { return left ? m_leftProfileLock : m_rightProfileLock; }
    // The live frames of the two sides (read under the side's profile lock).
    const ScanFrame &liveFrame(bool left) const { return left ? m_leftFrame : m_rightFrame; }

    // Milliseconds the last shut-down took until every device thread had ended, and
    // whether they all did within the time-out.
    double lastThreadStopMs() const { return m_lastStopMs; }
    bool lastStopClean() const { return m_lastStopClean; }
    // The shut-down's final pause (1000 ms on the lane); tools and tests may shorten it.
    void setShutdownPause(int ms) { m_shutdownPause = ms; }

private:
    class CurtainControl : public LightCurtainControl
    {
    public:
        explicit CurtainControl(LightCurtainReader &r) : m_r(r) {}
        void openRecord(const std::string &basePath) override { m_r.openRecord(QString::fromStdString(basePath)); }
        std::shared_ptr<records::RecordStream> closeRecord() override { return m_r.closeRecord(); }
        void stopReading() override { m_r.stopReading(); }
        void sendStop() override { m_r.sendStop(); }

    private:
        LightCurtainReader &m_r;
    };

    void startLightCurtain();
    // Stops every device thread and waits for them; false when one did not stop in time.
    bool stopThreads();
    // A start that failed: status 4, every thread stopped and connection closed, the
    // failures named for the operator. Returns false.
    bool failStart(const QStringList &failures);

    Dimensor &m_engine;
    QMutex m_sharedLock;
    QMutex m_leftProfileLock;
    QMutex m_rightProfileLock;
    ScanFrame m_leftFrame;
    ScanFrame m_rightFrame;
    ROD4ScannerFront m_front;
    ROD4Scanner m_left;
    ROD4Scanner m_right;
    DistanceSensorReader m_sensor;
    LightCurtainReader m_curtain;
    CurtainControl m_curtainControl{m_curtain};
    double m_lastStopMs = 0;
    bool m_lastStopClean = true;
    int m_shutdownPause = 1000;
};
