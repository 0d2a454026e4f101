#pragma once
// Reads the optical distance sensor on its own thread; its current distance is the vehicle
// position when the lane has no front scanner. The thread restarts the station clock.
#include "devices/CommPort.h"
#include "devices/PositionTrack.h"

#include <atomic>
#include <memory>
#include <thread>

class DistanceSensorReader
{
public:
    DistanceSensorReader();
    ~DistanceSensorReader();
    DistanceSensorReader(const DistanceSensorReader &) = delete;
    DistanceSensorReader &operator=(const DistanceSensorReader &) = delete;

    // Opens the port and starts the reader thread; false when the port cannot be opened.
    bool open();
    void stopReading();
    // Stops the thread and waits for it (it closes the port on its way out).
    void close();

    bool isReading() const { return m_active; }
    int currentDistance() const { return m_distance; }
    // The distance at station-clock time `time` (see PositionTrack).
    int distanceAt(double time) const;
    int previousDistance() const { return m_previous; }
    int distanceBefore() const { return m_before; }

    // The reader thread's handling of one read of `length` bytes; open to tests.
    void consume(const char *data, int length);
    // Leading decimal number of a sensor text; false when it has none.
    static bool leadingNumber(const char *text, int length, int *value);

private:
    void run();

    std::atomic<bool> m_running{false};
    std::atomic<bool> m_active{false};
    std::atomic<int> m_distance{0};
    std::atomic<int> m_previous{0};
    std::atomic<int> m_before{0};
    PositionTrack m_track;
    std::unique_ptr<CommPort> m_port;
    std::thread m_thread;
};
