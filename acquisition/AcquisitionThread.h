#pragma once
// The thread of one scanner: a stop flag, sleeps that end as soon as a stop is asked for,
// and a wait with a time-out for the thread to leave its loop, so the owner never destroys
// the protocol object or connection while the thread still uses them.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class AcquisitionThread
{
public:
    AcquisitionThread() = default;
    // Asks the thread to stop and joins it.
    ~AcquisitionThread();
    AcquisitionThread(const AcquisitionThread &) = delete;
    AcquisitionThread &operator=(const AcquisitionThread &) = delete;

    // Starts `body` on a new thread pinned to the processors of `affinityMask` (0: none);
    // its result becomes exitCode(). False when a thread is still active or cannot start.
    bool start(std::function<int()> body, std::uint64_t affinityMask);
    void requestStop();
    bool stopRequested() const { return !m_running.load(); }
    // Sleeps ms milliseconds; false (early) when a stop was asked for. Tests of whole lanes
    // shorten every device pause by the factor in LANE_TEST_DEVICE_TIME (0.01 to 1), a
    // setting of the test environment that a station never has.
    bool sleepFor(int ms);
    // A count of scans that stands for a time (the background's ten seconds), shortened by
    // the same factor; at least 1.
    static int scaledCount(int n);
    // Waits until the body has returned and joins the thread; false after timeoutMs with
    // the thread still inside its body.
    bool wait(int timeoutMs);
    bool isActive() const { return m_active.load(); }
    int exitCode() const { return m_exitCode.load(); }

    // The body says its device accepted the start-up commands and data flows.
    void markReady();
    enum class Start { Ready, Ended, TimedOut };
    // Waits until the body has marked itself ready or has ended.
    Start waitReady(int timeoutMs);

    // Affinity of the lane's busy threads: with exactly eight processors the left side
    // takes processor 6, the right 5 and the front 7; with exactly four, 2, 1 and 3.
    enum class Role { LeftSide, RightSide, Front };
    static std::uint64_t laneAffinity(Role role);

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_active{false};
    bool m_finished = true; // guarded by m_mutex
    bool m_ready = false;   // guarded by m_mutex
    std::atomic<int> m_exitCode{0};
};
