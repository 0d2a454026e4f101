#pragma once
// The three kinds of front scanner behind ROD4ScannerFront, one class each, made from the
// settings by makeFrontDevice: a Leuze ROD4 (its own acquisition thread, through a
// ROD4Session), a SICK LMS511 and a Leuze RSL430 (clients on the event loop of the thread
// that connects them, the lane's device thread). Each reports its positions to the front
// object, which the side scanners and the light curtain read as a FrontPositionSource.
#include <QString>

#include <memory>

class QObject;
class ROD4ScannerFront;

class FrontDevice
{
public:
    virtual ~FrontDevice() = default;

    // ---- the device thread ----------------------------------------------------------------
    // Makes the device's connection or client afresh; true when it can be started.
    virtual bool connect() = 0;
    // False when it cannot run, the operator's text in `failure` where there is one.
    virtual bool start(QString *failure) = 0;
    // True once the device delivers; otherwise false after at most timeoutMs, with the
    // operator's text in `failure`.
    virtual bool waitStarted(int timeoutMs, QString *failure) = 0;
    virtual void requestStop() {}
    virtual bool waitStopped(int) { return true; }
    // False when the connection had to be kept (a thread still runs on it).
    virtual bool disconnect() = 0;
    // Calibration the device itself takes (on the device thread).
    virtual void setRangeStart(int) {}
    virtual void setRangeEnd(int) {}
    virtual void setGeometry(int, int) {}

    // ---- any thread ---------------------------------------------------------------------
    // An acquisition thread of its own runs (only a ROD4 has one).
    virtual bool threadRunning() const { return false; }
    virtual int threadResult() const { return 0; }
    virtual bool connectionLost() const { return false; }
    // The client object of an LMS511 or RSL430 (null for a ROD4).
    virtual QObject *client() const { return nullptr; }
};

// The kind LidarType/Front names (0 ROD4, 2 LMS511, 3 RSL430), or null for none.
std::unique_ptr<FrontDevice> makeFrontDevice(int type, ROD4ScannerFront &front);
