#include "station/meters/MeterPort.h"

#include "config/StationSettings.h"
#include "station/StationLog.h"

MeterPort::MeterPort(const QString &meterName, const config::Key &portKey,
                     const config::Key &baudKey, QObject *parent)
    : QObject(parent), m_meterName(meterName), m_portKey(portKey), m_baudKey(baudKey)
{
    m_reopen.setInterval(ReopenIntervalMs);
    m_reopen.setSingleShot(true);
    connect(&m_reopen, &QTimer::timeout, this, &MeterPort::retryOpen);
}

MeterPort::~MeterPort() = default;

bool MeterPort::openPort()
{
    if (!m_poll) {
        m_poll = new QTimer(this);
        connect(m_poll, &QTimer::timeout, this, &MeterPort::pollOnce);
    }
    if (isPortOpen())
        return true;
    m_comNumber = StationSettings::intValue(m_portKey);
    const int baud = StationSettings::intValue(m_baudKey);
    // No monitor thread: the owner polls, and nothing wants to be woken by arrivals.
    auto port = std::make_unique<CommPort>(false);
    if (!port->openPort(m_comNumber, baud)) {
        reportFailure(QStringLiteral("%1串口COM%2无法打开！").arg(m_meterName).arg(m_comNumber));
        return false;
    }
    m_port = std::move(port);
    m_reopen.stop();
    if (m_failureReported)
        qCInfo(lcMeters).noquote() << m_meterName << "COM" << m_comNumber << "open again";
    m_failureReported = false;
    if (m_wantPolling)
        m_poll->start(m_interval);
    return true;
}

void MeterPort::closePort()
{
    m_reopen.stop();
    if (m_poll)
        m_poll->stop();
    m_wantPolling = false;
    m_port.reset();
}

void MeterPort::startPolling(int intervalMs)
{
    m_interval = intervalMs;
    m_wantPolling = true;
    if (m_poll && isPortOpen())
        m_poll->start(intervalMs);
}

void MeterPort::stopPolling()
{
    m_wantPolling = false;
    if (m_poll)
        m_poll->stop();
    // Nobody reads it now: the next start opens it again instead of trying every second.
    if (!isPortOpen())
        m_reopen.stop();
}

void MeterPort::pollOnce()
{
    if (!isPortOpen())
        return;
    QElapsedTimer t;
    t.start();
    // A quiet line costs one look at its queue; only every few polls does a read also ask
    // whether it has hung up.
    if (m_port->bytesQueued() == 0 && ++m_quietPolls < HangUpCheckEvery) {
        polled();
        ++m_polls;
        m_longestPollNs = std::max(m_longestPollNs, t.nsecsElapsed());
        return;
    }
    m_quietPolls = 0;
    char buffer[256];
    for (;;) {
        const int n = m_port->readQueued(buffer, int(sizeof buffer));
        if (n < 0) {
            m_port.reset();
            m_poll->stop();
            reportFailure(QStringLiteral("%1串口COM%2连接中断！").arg(m_meterName).arg(m_comNumber));
            lineLost();
            break;
        }
        if (n == 0)
            break;
        received(buffer, n);
        if (n < int(sizeof buffer))
            break;
    }
    polled();
    ++m_polls;
    m_longestPollNs = std::max(m_longestPollNs, t.nsecsElapsed());
}

void MeterPort::discardInput()
{
    char buffer[512];
    // Bounded: a meter that floods the line cannot keep the caller here.
    for (int i = 0; i < 64 && isPortOpen(); ++i) {
        const int n = m_port->readQueued(buffer, int(sizeof buffer));
        if (n < int(sizeof buffer))
            break;
    }
}

void MeterPort::reportFailure(const QString &what)
{
    // Once per failure: the retries stay quiet until the port is back.
    if (!m_failureReported) {
        qCWarning(lcMeters).noquote() << what;
        emit statusText(what);
    }
    m_failureReported = true;
    m_reopen.start();
}

void MeterPort::retryOpen()
{
    openPort();
}
