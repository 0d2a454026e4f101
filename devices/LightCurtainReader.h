#pragma once
// Reads the light curtain (Modbus RTU configured, then streaming 34-byte messages) on its
// own port thread, the port's one owner, and records every curtain state with the vehicle
// position into "Pin.rec".
#include "devices/CommPort.h"
#include "engine/RecordStream.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class FrontPositionSource;

class LightCurtainReader
{
public:
    enum InitResult { Working = 0, PortNotOpen = 1, ThreadNotStarted = 2, NoData = 3 };
    static constexpr int kMessageLength = 34;
    static constexpr int kMaxBeamBytes = 31;

    LightCurtainReader();
    ~LightCurtainReader();
    LightCurtainReader(const LightCurtainReader &) = delete;
    LightCurtainReader &operator=(const LightCurtainReader &) = delete;

    void setFrontScanner(FrontPositionSource *front) { m_front = front; }

    // The port is the port thread's alone: it opens, configures, reads, writes and closes
    // it. These calls hand it their work and wait for it (never call them on the GUI
    // thread); a stop sequence and a reconfiguration asked for at the same time go out one
    // after the other.
    int initialize();
    bool startReading();
    void sendStop();
    void close();
    // Lock-free: the port thread stops reading at its next look.
    void stopReading();
    // Memory work, as the engine's presence tracking needs: the file is written by the
    // port thread, and the ended record finished by whoever holds it (RecordStream).
    void openRecord(const QString &basePath);
    std::shared_ptr<records::RecordStream> closeRecord();

    bool isReading() const { return m_active; }
    QString beamState() const;
    int currentPosition() const { return m_position; }
    int previousPosition() const { return m_previousPosition; }
    double positionTime() const { return m_positionTime; }
    int beamBytes() const { return m_beamBytes; }
    int interval() const { return m_interval; }

    // The port thread's handling of one read; open to tests and the fuzzer.
    void consume(const char *data, int length);
    void setBeamBytes(int count);
    int pendingBytes() const { return static_cast<int>(m_message.size()); }

    // The three configuration requests, CRCs included.
    static QByteArray configurationRequest(int index);
    // Each byte as eight '1'/'0' characters, most significant bit first.
    static QByteArray expandBits(const char *bytes, int count);

private:
    // Runs `work` on the port thread (started on first use) and waits for it.
    void onPortThread(const std::function<void()> &work);
    void portThread();
    // Port thread only.
    bool openPort();
    bool configure();
    bool beginReading();
    void endReading();
    void closePort();
    void readOnce();
    void storeState(const QByteArray &state);

    std::atomic<bool> m_reading{false}; // asked for: the port thread reads while set
    std::atomic<bool> m_active{false};  // the port thread is reading
    std::atomic<int> m_position{0};
    std::atomic<int> m_previousPosition{0};
    std::atomic<double> m_positionTime{0};
    std::unique_ptr<CommPort> m_port; // port thread only
    std::atomic<int> m_beamBytes{12};
    std::atomic<int> m_interval{5};
    std::atomic<FrontPositionSource *> m_front{nullptr};

    // Work for the port thread, and its end.
    std::mutex m_workMutex;
    std::condition_variable m_workWake;
    std::deque<std::function<void()>> m_work; // m_workMutex
    bool m_quit = false;                      // m_workMutex
    std::thread m_thread;                     // started under m_workMutex

    mutable std::mutex m_stateMutex; // the beam state: port thread vs its readers
    std::condition_variable m_stateSeen;
    QByteArray m_beamState;
    records::RecordSlot m_records;

    QByteArray m_message; // port thread only
};
