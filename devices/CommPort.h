#pragma once
// A serial port polled by its owner's thread, with a monitor thread that watches the port
// for arriving bytes and errors while it is open.
#include "platform/SerialPort.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class CommPort
{
public:
    // Win32 codes of `configure`.
    enum Parity : quint8 { NoParity = 0, OddParity = 1, EvenParity = 2 };
    enum StopBits : quint8 { OneStopBit = 0, TwoStopBits = 2 };

    explicit CommPort(bool autoStart = true, quint32 ioMode = 0);
    virtual ~CommPort();
    CommPort(const CommPort &) = delete;
    CommPort &operator=(const CommPort &) = delete;

    virtual void closePort();
    // Called by the monitor when more than the notify threshold of bytes is queued; no
    // user of the station wants push notification, so it does nothing here.
    virtual void notifyReceive();
    virtual bool openDevice();
    virtual bool setupPort();

    // Port 1 to 1024; the device path comes from the COM number.
    bool openPort(int port, const QString &settings);
    bool openPort(int port, int baud);
    // A configured device path that is already a path.
    bool openPath(const QString &path, const QString &settings);

    bool configureText(const QString &settings);
    bool configure(int baud, quint8 byteSize, quint8 parity, quint8 stopBits);
    // Kept for the callers; POSIX drivers have fixed queues.
    bool setQueueSizes(int inputSize, int outputSize);

    // Waits up to timeoutMs for the first byte, then reads what is queued, at most
    // capacity - 1 bytes, and writes a zero byte after them.
    int readAvailable(char *buffer, int capacity, int timeoutMs);
    // Takes what is queued without waiting, at most capacity bytes (no zero byte added):
    // the bytes read, 0 when nothing is there, -1 when the line is hung up or failed.
    // For owners that poll from a thread that must not block, such as the GUI thread.
    int readQueued(char *buffer, int capacity);
    // Writes without waiting; what the driver did not take at once is reported as 0.
    int writeBytes(const char *data, int length);
    // Writes all of `data` unless the driver takes nothing more for timeoutMs; bytes written.
    // `purgeOnError` first drops the transmit queue when the port reported an error.
    int writeAll(const char *data, int length, int timeoutMs, bool purgeOnError);

    bool isOpen() const;
    int bytesQueued() const { return m_device.bytesQueued(); }
    bool startMonitor();
    bool stopMonitor(int timeoutMs);
    bool monitorRunning() const;

    int portNumber() const { return m_port; }
    QString devicePath() const { return m_path; }

private:
    void monitorLoop();

    int m_port = 0;
    platform::SerialPort m_device;
    QString m_path;
    quint32 m_ioMode = 0;
    std::thread m_monitor;
    int m_notifyThreshold = 0;
    std::atomic<bool> m_run{false};
    bool m_autoStart = true;
    std::mutex m_pauseMutex;
    std::condition_variable m_pause;
};
