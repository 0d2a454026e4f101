#include "acquisition/ROD4Session.h"

#include "devices/LidarConnection.h"
#include "devices/SerialCom.h"
#include "devices/TcpSocket.h"
#include "devices/rod4/AsciiRemoteProtocol.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

// How long the loop waits for bytes before it looks at its stop flag again, and how long a
// thread whose connection failed waits between looks.
constexpr int kReadWaitMs = 50;
constexpr int kIdleAfterLossMs = 100;
// The device takes a command at a time: a pause after each in the start-up sequence.
constexpr int kStartPauseMs = 200;
// How long scans of the old segment may still arrive after a stop (two scan periods and
// then some on a real lane; loopback needs far less), and the pause after a command of
// the segment switch.
constexpr int kDrainMs = 100;
constexpr int kSwitchPauseMs = 50;
// What the device needs to take the last command before the connection goes.
constexpr int kStopPauseMs = 200;

} // namespace

ROD4Session::ROD4Session() = default;

ROD4Session::~ROD4Session()
{
    m_thread.requestStop();
    m_thread.wait(5000);
    if (!m_thread.isActive())
        close();
}

std::unique_ptr<Lidar::Connection> ROD4Session::makeConnection(bool serial, const QString &address, int port,
                                                               const QString &device, int baud)
{
    if (serial) {
        auto s = std::make_unique<Lidar::SerialCom>();
        s->setDeviceName(device);
        s->setBaudRate(baud);
        return s;
    }
    auto tcp = std::make_unique<Lidar::TcpSocket>();
    tcp->setPeer(address, port);
    return tcp;
}

void ROD4Session::destroyConnection()
{
    m_protocol.reset();
    if (m_connection)
        m_connection->close();
    m_connection.reset();
    m_connected = false;
}

bool ROD4Session::open(std::unique_ptr<Lidar::Connection> connection, bool protocol)
{
    if (m_thread.isActive())
        return false;
    destroyConnection();
    m_lost = false;
    if (!connection)
        return false;
    connection->open();
    if (!connection->isOpen())
        return false;
    m_connection = std::move(connection);
    if (protocol) {
        m_protocol = std::make_unique<Lidar::ROD4::AsciiRemoteProtocol>();
        m_protocol->setConnection(m_connection.get());
    }
    m_connected = true;
    return true;
}

bool ROD4Session::close()
{
    // Never pull the connection from under a running thread.
    if (m_thread.isActive())
        return false;
    if (m_connection && m_connection->isOpen()) {
        if (m_protocol)
            m_protocol->setMeasurement(false);
        QThread::msleep(kStopPauseMs);
    }
    destroyConnection();
    return true;
}

bool ROD4Session::start(std::function<int()> body, AcquisitionThread::Role role)
{
    m_lost = false;
    return m_thread.start(std::move(body), AcquisitionThread::laneAffinity(role));
}

ROD4Session::StartUp ROD4Session::startUp(int start, int end)
{
    if (!m_protocol->setMeasurement(false))
        return MeasurementOffRefused;
    m_thread.sleepFor(kStartPauseMs);
    for (int n = 1; n <= 12 && !m_thread.stopRequested(); ++n) {
        if (!m_protocol->deleteSegment(n))
            return DeleteRefused;
        m_thread.sleepFor(kStartPauseMs);
    }
    if (!m_protocol->createSegment(1, start, end, 0, 0))
        return CreateRefused;
    m_thread.sleepFor(kStartPauseMs);
    if (!m_protocol->setMeasurement(true))
        return MeasurementOnRefused;
    m_thread.markReady();
    return Accepted;
}

void ROD4Session::run(const Loop &loop)
{
    while (!m_thread.stopRequested()) {
        if (loop.betweenScans)
            loop.betweenScans();
        char *payload = nullptr;
        int length = 0;
        if (!m_protocol->pollTelegram(&payload, &length)) {
            if (!m_connection->isOpen()) {
                if (!m_lost.exchange(true) && loop.connectionLost)
                    loop.connectionLost();
                m_thread.sleepFor(kIdleAfterLossMs);
            } else {
                m_connection->waitForReadyRead(kReadWaitMs);
            }
            continue;
        }
        loop.telegram(payload, length);
        Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
    }
}

bool ROD4Session::switchSegment(int start, int end)
{
    bool ok = m_protocol->setMeasurement(false);
    m_thread.sleepFor(kSwitchPauseMs);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kDrainMs && !m_thread.stopRequested()) {
        char *payload = nullptr;
        int length = 0;
        if (m_protocol->pollTelegram(&payload, &length))
            Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
        else if (m_connection->isOpen())
            m_connection->waitForReadyRead(10);
        else
            break;
    }
    ok = ok && m_protocol->deleteSegment(1);
    m_thread.sleepFor(kSwitchPauseMs);
    ok = ok && m_protocol->createSegment(1, start, end, 0, 0);
    m_thread.sleepFor(kSwitchPauseMs);
    return ok && m_protocol->setMeasurement(true);
}

int ROD4Session::end()
{
    return m_protocol->setMeasurement(false) ? 0 : -1;
}
