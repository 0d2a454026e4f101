#pragma once
// What the engine asks of the devices while a passage is recorded. The live acquisition
// binds the real scanners and the light-curtain reader; without them (offline test,
// vmeasure, tests) the engine runs with none bound.
#include <string>

class QMutex;
struct ScanFrame;

// A side or front scanner as the presence tracking drives it.
class PassageRecorder
{
public:
    virtual ~PassageRecorder() = default;
    virtual void openRecord(const std::string &basePath) = 0;
    virtual void closeRecord() = 0;
    virtual void stopMeasuring() = 0; // scanner state 8
};

// The light-curtain reader as the presence tracking and the pipeline drive it.
class LightCurtainControl
{
public:
    virtual ~LightCurtainControl() = default;
    virtual void openRecord(const std::string &basePath) = 0; // writes base + "Pin.rec"
    virtual void closeRecord() = 0;
    virtual void stopReading() = 0;
    virtual void sendStop() = 0;
};

// A side scanner's live frame and the profile lock that guards it.
struct LiveProfile
{
    const ScanFrame *frame = nullptr;
    QMutex *lock = nullptr;
};
