#pragma once
// A serial meter polled by a timer in its owner's thread (the GUI thread): the port named
// by a COM-number and a baud-rate setting, the poll timer, and what happens when the port
// cannot be opened or hangs up.
//
// A poll takes only what is already queued and never waits, so a poll costs the thread
// microseconds however slow the line is; the bytes of one message may come in several
// polls, and a subclass assembles them. A port that cannot open or hangs up is reported
// once through statusText and, while its owner wants it read, tried again every
// ReopenIntervalMs, not in a loop.
#include "config/SettingsKeys.h"
#include "devices/CommPort.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class MeterPort : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReopenIntervalMs = 1000;
    // A hang-up shows only to a read; a quiet line is read at every this many polls.
    static constexpr int HangUpCheckEvery = 10;

    ~MeterPort() override;

    bool isPortOpen() const { return m_port && m_port->isOpen(); }
    bool isPolling() const { return m_poll && m_poll->isActive(); }
    // The poll timer exists once the port was first opened (or tried).
    bool hasTimer() const { return m_poll != nullptr; }
    // Longest time one poll took, in nanoseconds (the time it held the owner's thread).
    qint64 longestPollNs() const { return m_longestPollNs; }
    int polls() const { return m_polls; }
    int comPort() const { return m_comNumber; }

signals:
    // Texts for the status line: the port could not be opened, or hung up.
    void statusText(const QString &text);

protected:
    // `meterName` names the meter in the status texts ("轴距仪", "称重仪").
    MeterPort(const QString &meterName, const config::Key &portKey, const config::Key &baudKey,
              QObject *parent);

    // Opens the port with the configured number and baud rate unless it is open; creates
    // the poll timer on first use. False (reported, retried) when it cannot be opened.
    bool openPort();
    void closePort();
    // Starts or restarts polling every intervalMs; a closed port starts polling as soon as
    // a retry opens it.
    void startPolling(int intervalMs);
    void stopPolling();
    // Reads everything queued now, without waiting, and hands it to received().
    void pollOnce();
    // Empties the input queue without handing the bytes on.
    void discardInput();

    virtual void received(const char *data, int size) = 0;
    // Called after every poll, whether bytes came or not.
    virtual void polled() {}
    // The line hung up or failed (the port is closed and will be tried again).
    virtual void lineLost() {}

private:
    void reportFailure(const QString &what);
    void retryOpen();

    QString m_meterName;
    const config::Key &m_portKey;
    const config::Key &m_baudKey;
    std::unique_ptr<CommPort> m_port;
    QTimer *m_poll = nullptr;
    QTimer m_reopen;
    int m_comNumber = 0;
    int m_interval = 0;
    bool m_wantPolling = false;
    bool m_failureReported = false;
    qint64 m_longestPollNs = 0;
    int m_polls = 0;
    int m_quietPolls = 0;
};
