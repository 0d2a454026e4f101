#include "acquisition/FrontDevices.h"

#include "acquisition/ROD4Geometry.h"
#include "acquisition/ROD4ScannerFront.h"
#include "acquisition/ROD4Session.h"
#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/PositionTrack.h"
#include "devices/RSL430Socket.h"
#include "devices/StationClock.h"
#include "devices/lms/LmsSensor.h"
#include "platform/HandOver.h"
#include "devices/rod4/ScanTelegram.h"

#include <QMetaObject>

using Lidar::ROD4::ScanTelegram;

// A Leuze ROD4 on TCP, with its own acquisition thread: decodes, dates and hands every scan
// to the front object, and switches its segment when the calibration changes the range.
class Rod4Front final : public FrontDevice
{
public:
    explicit Rod4Front(ROD4ScannerFront &front) : m_front(front) {}

    bool connect() override
    {
        const bool ok = m_session.open(
            ROD4Session::makeConnection(false, m_front.m_address, m_front.m_port, QString(), 0), true);
        if (!ok)
            qCWarning(lcFrontScanner) << "front scanner not reachable at" << m_front.m_address << m_front.m_port;
        return ok;
    }

    bool start(QString *) override
    {
        if (!m_session.start([this] { return run(); }, AcquisitionThread::Role::Front))
            return false;
        m_front.m_state = lane::Acquiring;
        return true;
    }

    bool waitStarted(int timeoutMs, QString *failure) override
    {
        switch (m_session.waitStarted(timeoutMs)) {
        case AcquisitionThread::Start::Ready:
            return true;
        case AcquisitionThread::Start::Ended:
            *failure = QStringLiteral("前置雷达启动命令被拒绝");
            return false;
        case AcquisitionThread::Start::TimedOut:
            break;
        }
        *failure = QStringLiteral("前置雷达启动命令无应答");
        return false;
    }

    void requestStop() override { m_session.requestStop(); }
    bool waitStopped(int timeoutMs) override { return m_session.waitStopped(timeoutMs); }
    bool disconnect() override { return m_session.close(); }
    bool threadRunning() const override { return m_session.isActive(); }
    int threadResult() const override { return m_session.exitCode(); }
    bool connectionLost() const override { return m_session.connectionLost(); }

private:
    int run()
    {
        int start = 0;
        int end = 0;
        // A range asked for while the thread was stopping takes effect now.
        m_front.takePendingRange(&start, &end);
        {
            std::lock_guard<std::mutex> lock(m_front.m_mutex);
            start = m_front.m_start;
            end = m_front.m_end;
        }
        if (!m_session.hasProtocol())
            return -1;
        const ROD4Session::StartUp up = m_session.startUp(start, end);
        if (up != ROD4Session::Accepted)
            return up;

        ROD4Session::Loop loop;
        loop.betweenScans = [this] {
            int s = 0;
            int e = 0;
            if (!m_front.m_rangePending.load() || !m_front.takePendingRange(&s, &e))
                return;
            // The segment is switched on this thread with no lock held (it pauses).
            if (!m_session.switchSegment(s, e))
                qCWarning(lcFrontScanner) << "front scanner: new range" << s << e << "not accepted by the connection";
            emit m_front.RangeChanged(s, e);
        };
        loop.connectionLost = [this] {
            qCWarning(lcFrontScanner) << "front scanner connection lost";
            emit m_front.ConnectionLost();
        };
        loop.telegram = [this](const char *payload, int length) {
            ScanTelegram scan;
            int count = 0;
            {
                std::lock_guard<std::mutex> lock(m_front.m_mutex);
                count = m_front.m_count;
            }
            if (!Lidar::ROD4::decodeScanTelegram(payload, length, count, Lidar::ROD4::ScanMode::Polar, &scan))
                return;
            ++m_front.m_telegrams;
            m_front.publishScan(scan);
            // Every scan dates the next ones, measuring or not.
            m_front.handleScan(scan, m_scanTimes.stamp(scan.scanNumber, StationClock::now()));
        };
        m_session.run(loop);
        return m_session.end();
    }

    ROD4ScannerFront &m_front;
    ScanTimes m_scanTimes; // acquisition thread
    // Last: its destructor stops the thread before anything the thread uses goes.
    ROD4Session m_session;
};

// A SICK LMS511 on TCP; its client decodes on the event loop of the thread that connected
// it, and each distance reaches the front object there, dated as it arrives.
class Lms511Front final : public FrontDevice
{
public:
    explicit Lms511Front(ROD4ScannerFront &front) : m_front(front) {}

    bool connect() override
    {
        m_lms.reset();
        m_lms = std::make_unique<lms::LmsSensor>(QStringLiteral("FrontLMS511"), m_front.address(), m_front.port(),
                                                 true);
        // Direct: the position is dated in the client's own thread as it is decoded, never
        // after a wait in another thread's event loop.
        QObject::connect(m_lms.get(), &lms::LmsSensor::Scanning, &m_front, &ROD4ScannerFront::LmsScanning,
                         Qt::DirectConnection);
        return true;
    }

    bool start(QString *) override
    {
        if (!m_lms)
            return false;
        m_lms->startActivity();
        return true;
    }

    bool waitStarted(int timeoutMs, QString *failure) override
    {
        if (m_lms && m_lms->waitAnswering(timeoutMs))
            return true;
        *failure = QStringLiteral("前置雷达(LMS511)无法连接或无应答");
        return false;
    }

    bool disconnect() override
    {
        if (m_lms)
            m_lms->stopActivity();
        return true;
    }

    void setGeometry(int x, int y) override
    {
        // The client reads its background on every datagram in its own thread: it is
        // rebuilt there (at once when that is this thread).
        if (lms::LmsSensor *lms = m_lms.get())
            handover::run(lms, [lms, x, y] { lms->buildBackground(x, y); });
    }

    QObject *client() const override { return m_lms.get(); }

private:
    ROD4ScannerFront &m_front;
    std::unique_ptr<lms::LmsSensor> m_lms;
};

// A Leuze RSL430 sending its scans as UDP datagrams to a local port; the client lives on
// the thread that connected it, and takes the calibration there.
class Rsl430Front final : public FrontDevice
{
public:
    explicit Rsl430Front(ROD4ScannerFront &front) : m_front(front) {}

    bool connect() override
    {
        // The port of the previous client must be free first.
        m_rsl.reset();
        m_rsl = std::make_unique<RSL430Socket>(m_front.port());
        m_bound = m_rsl->connectToServer(StationSettings::stringValue(keys::LocalIP), m_front.port());
        QObject::connect(m_rsl.get(), &RSL430Socket::Scanning, &m_front, &ROD4ScannerFront::LmsScanning,
                         Qt::DirectConnection);
        QObject::connect(m_rsl.get(), &RSL430Socket::SettingError, &m_front, &ROD4ScannerFront::RSLSettingError);
        return true;
    }

    bool start(QString *failure) override
    {
        // Without its port no datagram arrives: no position, so no start.
        if (m_rsl && !m_bound)
            *failure = QStringLiteral("前置雷达(RSL430)本地端口%1无法绑定").arg(m_front.port());
        return m_rsl && m_bound;
    }

    bool waitStarted(int, QString *) override { return m_rsl && m_bound; }

    bool disconnect() override
    {
        if (m_rsl)
            m_rsl->closeSocket();
        m_bound = false;
        return true;
    }

    void setRangeStart(int start) override
    {
        if (RSL430Socket *rsl = m_rsl.get())
            handover::run(rsl, [rsl, start] { rsl->setRangeStart(start); });
    }

    void setRangeEnd(int end) override
    {
        if (RSL430Socket *rsl = m_rsl.get())
            handover::run(rsl, [rsl, end] { rsl->setRangeEnd(end); });
    }

    void setGeometry(int x, int y) override
    {
        if (RSL430Socket *rsl = m_rsl.get())
            handover::run(rsl, [rsl, x, y] { rsl->buildBackground(x, y); });
    }

    QObject *client() const override { return m_rsl.get(); }

private:
    ROD4ScannerFront &m_front;
    std::unique_ptr<RSL430Socket> m_rsl;
    bool m_bound = false;
};

std::unique_ptr<FrontDevice> makeFrontDevice(int type, ROD4ScannerFront &front)
{
    switch (type) {
    case ROD4ScannerFront::Rod4: return std::make_unique<Rod4Front>(front);
    case ROD4ScannerFront::Lms511: return std::make_unique<Lms511Front>(front);
    case ROD4ScannerFront::Rsl430: return std::make_unique<Rsl430Front>(front);
    default: return nullptr;
    }
}
