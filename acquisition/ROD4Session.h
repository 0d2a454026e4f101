#pragma once
// One Leuze ROD4 as a scanner of the lane drives it, side or front: its connection (TCP or
// serial) and ASCII remote protocol, its acquisition thread, the start-up sequence, the
// poll loop, the segment switch and the stop. The scanner that owns a session turns the
// telegrams into what it reports; the session knows nothing of what a scan means.
//
// The connection is made, started and closed on the owner's thread (the lane's device
// thread); once the acquisition thread runs, only that thread uses the connection and the
// protocol, and they are never destroyed while it runs.
#include "acquisition/AcquisitionThread.h"
#include "devices/LidarConnection.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace Lidar::ROD4 {
class AsciiRemoteProtocol;
}

class ROD4Session
{
public:
    // Where the start-up sequence stopped; the thread's result when it ended there.
    enum StartUp { Accepted = 0, MeasurementOffRefused = -1, DeleteRefused = -2, CreateRefused = -3,
                   MeasurementOnRefused = -8 };

    ROD4Session();
    // Stops the thread; the device is told to stop measuring when the thread has ended.
    ~ROD4Session();
    ROD4Session(const ROD4Session &) = delete;
    ROD4Session &operator=(const ROD4Session &) = delete;

    // ---- the owner's thread -------------------------------------------------------------
    // The connection the settings name: the serial port `device` at `baud`, or TCP to
    // address:port.
    static std::unique_ptr<Lidar::Connection> makeConnection(bool serial, const QString &address, int port,
                                                             const QString &device, int baud);
    // Takes `connection` and opens it; with `protocol` the ASCII remote protocol runs on it.
    // False when it did not open (nothing is kept). Refused while the thread runs.
    bool open(std::unique_ptr<Lidar::Connection> connection, bool protocol);
    // Tells the device to stop measuring and closes the connection; refused (false, the
    // connection kept) while the thread runs.
    bool close();
    // Starts `body` on the acquisition thread; the loss flag starts afresh.
    bool start(std::function<int()> body, AcquisitionThread::Role role);
    void requestStop() { m_thread.requestStop(); }
    bool waitStopped(int timeoutMs) { return m_thread.wait(timeoutMs); }
    AcquisitionThread::Start waitStarted(int timeoutMs) { return m_thread.waitReady(timeoutMs); }

    // ---- any thread ----------------------------------------------------------------------
    bool isConnected() const { return m_connected.load(); }
    bool hasProtocol() const { return m_protocol != nullptr; }
    bool isActive() const { return m_thread.isActive(); }
    bool stopRequested() const { return m_thread.stopRequested(); }
    int exitCode() const { return m_thread.exitCode(); }
    // The connection failed while the thread ran (until the next start).
    bool connectionLost() const { return m_lost.load(); }

    // ---- the acquisition thread ----------------------------------------------------------
    // Measurement off, the twelve segments deleted, segment 1 created over [start, end),
    // measurement on; the thread is then marked ready. Accepted or the step refused.
    StartUp startUp(int start, int end);
    struct Loop
    {
        std::function<void()> betweenScans;               // before each poll
        std::function<void(const char *, int)> telegram;  // a telegram's payload and length
        std::function<void()> connectionLost;             // once, when the connection fails
    };
    // Polls telegrams until a stop is asked for, waiting for bytes with a time-out.
    void run(const Loop &loop);
    // Stops the measurement, drops the scans of the old segment still on their way (they
    // must not be decoded with the new beam count), replaces segment 1 by [start, end) and
    // starts again. Its pauses end early on a stop. False when a command was not taken.
    bool switchSegment(int start, int end);
    // Measurement off at the end of the thread: 0, or -1 when the device did not take it.
    int end();
    bool sleepFor(int ms) { return m_thread.sleepFor(ms); }

private:
    void destroyConnection();

    std::unique_ptr<Lidar::Connection> m_connection;
    std::unique_ptr<Lidar::ROD4::AsciiRemoteProtocol> m_protocol;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_lost{false};
    AcquisitionThread m_thread;
};
