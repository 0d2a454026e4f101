#pragma once
// Reads the light curtain (Modbus RTU configured, then streaming 34-byte messages) on its
// own thread and records every curtain state with the vehicle position into "Pin.rec".
#include "devices/CommPort.h"
#include "engine/RecordStream.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>
#include <condition_variable>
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

    int initialize();
    bool startReading();
    void stopReading();
    // Memory work, as the engine's presence tracking needs: the file is written by the
    // reader thread, and the ended record finished by whoever holds it (RecordStream).
    void openRecord(const QString &basePath);
    std::shared_ptr<records::RecordStream> closeRecord();
    void sendStop();
    void close();

    bool isReading() const { return m_active; }
    QString beamState() const;
    int currentPosition() const { return m_position; }
    int previousPosition() const { return m_previousPosition; }
    double positionTime() const { return m_positionTime; }
    int beamBytes() const { return m_beamBytes; }
    int interval() const { return m_interval; }

    // The reader thread's handling of one read; open to tests and the fuzzer.
    void consume(const char *data, int length);
    void setBeamBytes(int count);
    int pendingBytes() const { return static_cast<int>(m_message.size()); }

    // The three configuration requests, CRCs included.
    static QByteArray configurationRequest(int index);
    // Each byte as eight '1'/'0' characters, most significant bit first.
    static QByteArray expandBits(const char *bytes, int count);

private:
    bool openPort();
    bool startReadingLocked();
    void run();
    void storeState(const QByteArray &state);
    void joinThread();

    std::atomic<bool> m_running{true};
    std::atomic<bool> m_active{false};
    std::atomic<int> m_position{0};
    std::atomic<int> m_previousPosition{0};
    std::atomic<double> m_positionTime{0};
    // The port and the reader thread's life: the device thread starts and stops them, the
    // end-of-vehicle work sends the stop sequence, a new measurement reconfigures the
    // curtain. One at a time; the reader thread itself reads the port it was started with
    // and is always joined before the port goes.
    std::mutex m_portMutex;
    std::unique_ptr<CommPort> m_port; // m_portMutex
    int m_beamBytes = 12;
    int m_interval = 5;
    FrontPositionSource *m_front = nullptr;

    mutable std::mutex m_stateMutex; // the beam state: reader thread vs its readers
    std::condition_variable m_stateSeen;
    QByteArray m_beamState;
    records::RecordSlot m_records;

    QByteArray m_message; // reader thread only
    std::thread m_thread;
};
