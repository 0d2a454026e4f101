#pragma once
// What the engine asks of the devices while a passage is recorded. The live acquisition
// binds the real scanners and the light-curtain reader; without them (offline test,
// vmeasure, tests) the engine runs with none bound.
#include "engine/RecordStream.h"

#include <QString>
#include <memory>
#include <string>

class QMutex;
class ScanMailbox;
struct ScanFrame;

// A side or front scanner as the presence tracking drives it. The engine opens and ends
// records under its shared lock: both are memory work. The stream closeRecord hands back
// (null when none was open) is finished, file work, outside every lock by whoever holds it;
// the recorder's own thread also finishes the streams it ended.
class PassageRecorder
{
public:
    virtual ~PassageRecorder() = default;
    virtual void openRecord(const std::string &basePath) = 0;
    virtual std::shared_ptr<records::RecordStream> closeRecord() = 0;
    virtual void stopMeasuring() = 0; // scanner state 8
};

// The light-curtain reader as the presence tracking and the pipeline drive it.
class LightCurtainControl
{
public:
    virtual ~LightCurtainControl() = default;
    virtual void openRecord(const std::string &basePath) = 0; // base + "Pin.rec", as above
    virtual std::shared_ptr<records::RecordStream> closeRecord() = 0;
    virtual void stopReading() = 0;
    virtual void sendStop() = 0;
};

// A side scanner's live frame and the profile lock that guards it.
struct LiveProfile
{
    const ScanFrame *frame = nullptr;
    QMutex *lock = nullptr;
};

// A calibration value of the lane's scanners, as the calibration page changes it while the
// lane may run.
enum class CalibrationItem {
    HeightLeft, HeightRight, OffsetLeft, OffsetRight,
    LeftStart, LeftEnd, LeftRotate, RightStart, RightEnd, RightRotate,
    HeightFront, FrontStart, FrontEnd, FrontRotate,
    FrontGeometry, // value: FrontX, second: FrontY
    FrontRest,     // Front2Start
    FrontFilterNum,
};

// The lane's devices as the engine's lifecycle operations drive them (start, background,
// measuring, shut-down). The live acquisition implements it on the real scanners and
// sensors; the engine owns it, so the engine library itself needs no device code.
class DeviceOperations
{
public:
    virtual ~DeviceOperations() = default;
    virtual bool startSystem() = 0;
    virtual bool shutDown() = 0;
    virtual int state() = 0;
    virtual bool buildBackground() = 0;
    virtual bool loadBackgrounds() = 0;
    virtual bool startMeasurement() = 0;
    virtual bool stopMeasurement() = 0;
    virtual void applyCalibration(CalibrationItem item, int value, int second) = 0;
    // Configures the light curtain afresh (its port's owner does the work) and waits for
    // its first state: 0 working, 1 port not open, 2 no port thread, 3 no data.
    virtual int initialiseLightCurtain() = 0;
    // What the calibration view reads of the running scanners (0 left, 1 right, 2 front,
    // as Dimensor::Scanner): the newest-scan mailbox, null when the scanner has none (an
    // LMS511 or RSL430 front reports a distance, not a scan), and that distance.
    virtual ScanMailbox *latestScans(int scanner) = 0;
    virtual int frontReportedDistance() const = 0;
};
