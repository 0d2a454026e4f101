#include "acquisition/ROD4ScannerFront.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "acquisition/ROD4Geometry.h"
#include "acquisition/SegmentSwitch.h"
#include "devices/RSL430Socket.h"
#include "devices/Saturate.h"
#include "devices/SerialCom.h"
#include "devices/StationClock.h"
#include "devices/TcpSocket.h"
#include "devices/lms/LmsSensor.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "devices/rod4/ScanTelegram.h"
#include "engine/BeamTables.h"
#include "engine/LaneCodes.h"
#include "engine/RecordFormat.h"

#include <QThread>

#include <cmath>
#include <cstdlib>

using Lidar::ROD4::ScanTelegram;

namespace {
constexpr double kArc = 0.006283185;
constexpr int kReadWaitMs = 50;
constexpr int kIdleAfterLossMs = 100;
// Readings nearer than this are the scanner's own housing or dirt, not a vehicle.
constexpr int kNearestPlausible = 180;
} // namespace

ROD4ScannerFront::ROD4ScannerFront(QObject *parent) : QObject(parent)
{
    m_debug.setFileName(QStringLiteral("FrontDebuginfo.txt"));
    if (!m_debug.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        qCWarning(lcFrontScanner) << "cannot open FrontDebuginfo.txt:" << m_debug.errorString();
    m_type = StationSettings::profileInt(keys::LidarTypeFront);
    m_address = StationSettings::profileString(keys::IPFront);
    m_port = StationSettings::profileInt(keys::FrontPort);
}

ROD4ScannerFront::~ROD4ScannerFront()
{
    m_thread.requestStop();
    m_thread.wait(5000);
    if (!m_thread.isActive()) {
        if (m_protocol && m_connection && m_connection->isOpen()) {
            m_protocol->setMeasurement(false);
            QThread::msleep(200);
        }
        destroyDevices();
    }
    m_debug.close();
}

void ROD4ScannerFront::debugLine(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_debugMutex);
    if (m_debug.isOpen()) {
        m_debug.write(text.toUtf8() + '\n');
        m_debug.flush();
    }
}

void ROD4ScannerFront::destroyDevices()
{
    m_protocol.reset();
    if (m_connection)
        m_connection->close();
    m_connection.reset();
    m_lms.reset();
    m_rsl.reset();
    m_connected = false;
}

bool ROD4ScannerFront::connect()
{
    if (m_thread.isActive()) {
        stopAcquisition();
        if (!waitStopped(5000))
            return false;
    }
    // A new start replaces the devices of the previous one (the RSL430 port must be free).
    destroyDevices();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mountingHeight = StationSettings::profileInt(keys::HeightFront);
        m_minimumBeams = StationSettings::profileInt(keys::FrontFilterNum);
    }
    m_localAddress = StationSettings::stringValue(keys::LocalIP);
    const QString type = StationSettings::profileString(keys::ConnectionType);

    if (type == QLatin1String("SERIAL")) {
        // A serial front scanner is prepared but never opened: no front scanner.
        auto serial = std::make_unique<Lidar::SerialCom>();
        serial->setDeviceName(StationSettings::profileString(keys::ComPortFront));
        serial->setBaudRate(StationSettings::profileInt(keys::Baudrate));
        m_connection = std::move(serial);
        return m_connected;
    }
    switch (m_type) {
    case Rod4: {
        auto tcp = std::make_unique<Lidar::TcpSocket>();
        tcp->setPeer(m_address, m_port);
        tcp->open();
        if (!tcp->isOpen()) {
            qCWarning(lcFrontScanner) << "front scanner not reachable at" << m_address << m_port;
            m_connected = false;
        } else {
            m_connection = std::move(tcp);
            m_connected = true;
            m_protocol = std::make_unique<Lidar::ROD4::AsciiRemoteProtocol>();
            m_protocol->setConnection(m_connection.get());
        }
        m_state = lane::Connected;
        break;
    }
    case Lms511:
        m_lms = std::make_unique<lms::LmsSensor>(QStringLiteral("FrontLMS511"), m_address, m_port, true);
        // Direct: the position is dated in the client's own thread as it is decoded, never
        // after a wait in another thread's event loop.
        QObject::connect(m_lms.get(), &lms::LmsSensor::Scanning, this, &ROD4ScannerFront::LmsScanning,
                         Qt::DirectConnection);
        m_state = lane::Connected;
        m_connected = true;
        break;
    case Rsl430:
        m_rsl = std::make_unique<RSL430Socket>(m_port);
        m_rslBound = m_rsl->connectToServer(m_localAddress, m_port);
        QObject::connect(m_rsl.get(), &RSL430Socket::Scanning, this, &ROD4ScannerFront::LmsScanning,
                         Qt::DirectConnection);
        QObject::connect(m_rsl.get(), &RSL430Socket::SettingError, this, &ROD4ScannerFront::RSLSettingError);
        m_state = lane::Connected;
        m_connected = true;
        break;
    default:
        break;
    }
    return m_connected;
}

void ROD4ScannerFront::setRangeStart(int start)
{
    if (m_rsl) {
        // The client lives on the thread that started the devices (the engine's device
        // thread for the window): the range goes to it there.
        RSL430Socket *rsl = m_rsl.get();
        QMetaObject::invokeMethod(rsl, [rsl, start] { rsl->setRangeStart(start); });
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.isActive()) {
        m_pendingEnd = m_rangePending ? m_pendingEnd : m_end;
        m_pendingStart = start;
        m_rangePending = true;
        return;
    }
    m_start = start;
    m_count = m_end - m_start;
}

void ROD4ScannerFront::setRangeEnd(int end)
{
    if (m_rsl) {
        // The client lives on the thread that started the devices (the engine's device
        // thread for the window): the range goes to it there.
        RSL430Socket *rsl = m_rsl.get();
        QMetaObject::invokeMethod(rsl, [rsl, end] { rsl->setRangeEnd(end); });
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.isActive()) {
        m_pendingStart = m_rangePending ? m_pendingStart : m_start;
        m_pendingEnd = end;
        m_rangePending = true;
        return;
    }
    m_end = end;
    m_count = m_end - m_start;
}

void ROD4ScannerFront::setMountingHeight(int mm)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mountingHeight = mm;
}

void ROD4ScannerFront::setMinimumBeams(int n)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_minimumBeams = n;
}

int ROD4ScannerFront::minimumBeams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_minimumBeams;
}

void ROD4ScannerFront::applyPendingRange()
{
    int start = 0;
    int end = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A passage being recorded keeps the range its record header names.
        if (m_recordOpen)
            return;
        start = m_pendingStart;
        end = m_pendingEnd;
        m_rangePending = false;
        if (start == m_start && end == m_end)
            return;
        if (!beams::validRange(start, end)) {
            qCWarning(lcFrontScanner) << "range" << start << end << "outside the beam tables: not applied";
            return;
        }
        m_background = rod4geometry::carryBackground(m_background, m_start, start, end - start);
        m_start = start;
        m_end = end;
        m_count = end - start;
    }
    // The segment is switched on this thread with no lock held (it pauses).
    if (!switchSegment(*m_protocol, *m_connection, m_thread, start, end))
        qCWarning(lcFrontScanner) << "front scanner: new range" << start << end << "not accepted by the connection";
    emit RangeChanged(start, end);
}

void ROD4ScannerFront::publishScan(const ScanTelegram &scan)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    LatestScan &out = m_latest.slot();
    out.scanNumber = scan.scanNumber;
    out.start = m_start;
    out.count = int(scan.profile.beams.size());
    out.rotate = m_rotate;
    out.mountingHeight = m_mountingHeight;
    out.lateralOffset = 0;
    out.distances.resize(scan.profile.beams.size());
    for (size_t i = 0; i < scan.profile.beams.size(); ++i)
        out.distances[i] = scan.profile.beams[i].distance;
    out.background.assign(m_background.begin(), m_background.end());
    m_latest.publish();
}

void ROD4ScannerFront::setRotate(int r)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rotate = r;
}

std::vector<qint32> ROD4ScannerFront::background() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_background;
}

bool ROD4ScannerFront::configureGeometry(int frontX, int frontY)
{
    // The clients read their background on every datagram in their own thread: it is
    // rebuilt there (at once when that is this thread).
    if (m_lms) {
        lms::LmsSensor *lms = m_lms.get();
        QMetaObject::invokeMethod(lms, [lms, frontX, frontY] { lms->buildBackground(frontX, frontY); });
    }
    if (m_rsl) {
        RSL430Socket *rsl = m_rsl.get();
        QMetaObject::invokeMethod(rsl, [rsl, frontX, frontY] { rsl->buildBackground(frontX, frontY); });
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_background = rod4geometry::laneBackground(frontX, frontY, m_start, m_count, m_rotate);
    }
    debugLine(QStringLiteral("系统背景成功创建"));
    return true;
}

bool ROD4ScannerFront::startAcquisition()
{
    if (m_type == Lms511) {
        if (!m_lms)
            return false;
        m_lms->startActivity();
        return true;
    }
    if (m_type == Rsl430) {
        // Without its port no datagram arrives: no position, so no start.
        if (m_rsl && !m_rslBound)
            m_failure = QStringLiteral("前置雷达(RSL430)本地端口%1无法绑定").arg(m_port);
        return m_rsl != nullptr && m_rslBound;
    }
    m_lost = false;
    if (!m_thread.start([this] { return run(); },
                        AcquisitionThread::laneAffinity(AcquisitionThread::Role::Front)))
        return false;
    m_state = lane::Acquiring;
    return true;
}

bool ROD4ScannerFront::waitStarted(int timeoutMs)
{
    m_failure.clear();
    switch (m_type) {
    case Lms511:
        if (m_lms && m_lms->waitAnswering(timeoutMs))
            return true;
        m_failure = QStringLiteral("前置雷达(LMS511)无法连接或无应答");
        return false;
    case Rsl430:
        return m_rsl && m_rslBound;
    default:
        switch (m_thread.waitReady(timeoutMs)) {
        case AcquisitionThread::Start::Ready:
            return true;
        case AcquisitionThread::Start::Ended:
            m_failure = QStringLiteral("前置雷达启动命令被拒绝");
            return false;
        case AcquisitionThread::Start::TimedOut:
            m_failure = QStringLiteral("前置雷达启动命令无应答");
            return false;
        }
    }
    return false;
}

void ROD4ScannerFront::startMeasuring()
{
    // The rest position of the stop is no sample of the vehicle's motion.
    m_track.clear();
    m_state = lane::Measuring;
}

int ROD4ScannerFront::positionAt(double time) const
{
    int position = 0;
    return m_track.at(time, &position) ? position : m_currentPosition.load();
}

void ROD4ScannerFront::notePosition(double time, int position)
{
    // 0 is "no vehicle" (LMS511, RSL430): never interpolated across.
    if (position == 0)
        m_track.clear();
    else
        m_track.add(time, position);
}

void ROD4ScannerFront::stopMeasuring()
{
    m_state = lane::MeasurementStopped;
}

void ROD4ScannerFront::stopAcquisition()
{
    m_thread.requestStop();
    m_state = lane::Stopped;
}

bool ROD4ScannerFront::waitStopped(int timeoutMs)
{
    return m_thread.wait(timeoutMs);
}

void ROD4ScannerFront::disconnect()
{
    if (m_type == Lms511) {
        if (m_lms)
            m_lms->stopActivity();
        m_connected = false;
    } else if (m_type == Rsl430) {
        if (m_rsl)
            m_rsl->closeSocket();
        m_rslBound = false;
        m_connected = false;
    } else if (m_thread.isActive()) {
        qCWarning(lcFrontScanner) << "disconnect while the acquisition thread runs: connection kept";
    } else {
        if (m_connection && m_connection->isOpen()) {
            if (m_protocol)
                m_protocol->setMeasurement(false);
            QThread::msleep(200);
        }
        m_protocol.reset();
        if (m_connection)
            m_connection->close();
        m_connection.reset();
        m_connected = false;
    }
    debugLine(QStringLiteral("关闭连接"));
}

void ROD4ScannerFront::openRecord(const std::string &basePath)
{
    closeRecord();
    auto file = std::make_unique<records::RecordFile>();
    const bool created = file->create(QString::fromStdString(basePath) + QStringLiteral("F.rec"));
    if (!created)
        qCWarning(lcFrontScanner) << "cannot open the record" << file->fileName() << file->errorString();
    records::FrontHeader header;
    std::vector<qint32> background;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        header = records::FrontHeader{m_start, m_end, m_mountingHeight};
        background = m_background;
        m_recordOpen = true;
    }
    // A record that could not be created is kept as the failure its close reports.
    if (created)
        file->write(records::frontRecordStart(header, background));
    std::lock_guard<std::mutex> lock(m_recordMutex);
    m_record = std::move(file);
}

RecordClosed ROD4ScannerFront::closeRecord()
{
    std::unique_ptr<records::RecordFile> file;
    {
        std::lock_guard<std::mutex> lock(m_recordMutex);
        file = std::move(m_record);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_recordOpen = false;
    }
    // Closed (flushed) outside the lock.
    RecordClosed closed;
    if (file && !file->close()) {
        closed.whole = false;
        closed.failure = file->failure();
    }
    return closed;
}

void ROD4ScannerFront::LmsScanning(int dist)
{
    m_reported = dist;
    const int state = m_state;
    if (state == lane::MeasurementStopped) {
        m_currentPosition = m_restPosition.load();
        m_previousPosition = m_restPosition.load();
        emit Waiting();
    } else if (state == lane::Measuring) {
        m_previousPosition = m_currentPosition.load();
        m_currentPosition = dist;
        notePosition(StationClock::now(), dist);
        emit Scanning(dist);
    }
}

void ROD4ScannerFront::RSLSettingError(int code)
{
    emit SettingError(code);
}

bool ROD4ScannerFront::findFront(ScanTelegram &scan, const std::vector<qint32> &background, int start,
                                 int count, int rotate, int minimum, int *position)
{
    auto &beams = scan.profile.beams;
    const int n = qMin(count, qMin(int(beams.size()), int(background.size())));
    int nearest = 99999;
    int found = 0;
    for (int i = 0; i < n; ++i) {
        const int d = beams[size_t(i)].distance;
        if (background[size_t(i)] - d <= 50)
            continue;
        const double reach = d * kArc;
        bool hit;
        if (i == 0)
            hit = n > 1 && reach > std::abs(d - int(beams[1].distance));
        else if (i == n - 1)
            hit = reach > std::abs(d - int(beams[size_t(i - 1)].distance));
        else
            hit = reach > std::abs(d - int(beams[size_t(i + 1)].distance))
                && reach > std::abs(d - int(beams[size_t(i - 1)].distance));
        const int k = start + i + rotate;
        if (!hit || k < 0 || k >= beams::kBeamCount)
            continue;
        beams[size_t(i)].object = 1;
        ++found;
        nearest = qMin(nearest, clampToInt(std::fabs(d * beams::kCos[k])));
    }
    if (found < minimum)
        return false;
    *position = nearest;
    return true;
}

int ROD4ScannerFront::run()
{
    int start = 0;
    int end = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A range asked for while the thread was stopping takes effect now.
        if (m_rangePending.exchange(false) && beams::validRange(m_pendingStart, m_pendingEnd)) {
            m_background = rod4geometry::carryBackground(m_background, m_start, m_pendingStart,
                                                         m_pendingEnd - m_pendingStart);
            m_start = m_pendingStart;
            m_end = m_pendingEnd;
            m_count = m_end - m_start;
        }
        start = m_start;
        end = m_end;
    }
    if (!m_protocol)
        return -1;
    if (!m_protocol->setMeasurement(false))
        return -1;
    m_thread.sleepFor(200);
    for (int n = 1; n <= 12 && !m_thread.stopRequested(); ++n) {
        if (!m_protocol->deleteSegment(n))
            return -2;
        m_thread.sleepFor(200);
    }
    if (!m_protocol->createSegment(1, start, end, 0, 0))
        return -3;
    m_thread.sleepFor(200);
    if (!m_protocol->setMeasurement(true))
        return -8;
    m_thread.markReady();

    while (!m_thread.stopRequested()) {
        if (m_rangePending.load())
            applyPendingRange();
        char *payload = nullptr;
        int length = 0;
        if (!m_protocol->pollTelegram(&payload, &length)) {
            if (!m_connection->isOpen()) {
                if (!m_lost.exchange(true)) {
                    qCWarning(lcFrontScanner) << "front scanner connection lost";
                    emit ConnectionLost();
                }
                m_thread.sleepFor(kIdleAfterLossMs);
            } else {
                m_connection->waitForReadyRead(kReadWaitMs);
            }
            continue;
        }
        ScanTelegram scan;
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            count = m_count;
        }
        const bool decoded = Lidar::ROD4::decodeScanTelegram(payload, length, count,
                                                             Lidar::ROD4::ScanMode::Polar, &scan);
        Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
        if (!decoded)
            continue;
        ++m_telegrams;
        publishScan(scan);
        // Every scan dates the next ones, measuring or not.
        m_scanTime = m_scanTimes.stamp(scan.scanNumber, StationClock::now());
        handleScan(scan);
    }
    return m_protocol->setMeasurement(false) ? 0 : -1;
}

void ROD4ScannerFront::handleScan(ScanTelegram &scan)
{
    const int state = m_state;
    if (state == lane::MeasurementStopped) {
        std::unique_ptr<records::RecordFile> left;
        {
            std::lock_guard<std::mutex> lock(m_recordMutex);
            left = std::move(m_record);
        }
        if (left) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_recordOpen = false;
        }
        left.reset(); // closed outside the lock
        m_currentPosition = m_restPosition.load();
        m_previousPosition = m_restPosition.load();
        m_thread.sleepFor(1);
        emit Waiting();
        return;
    }
    if (state != lane::Measuring)
        return;
    // The time the scan was made, not the moment this thread got to it: the side scanners
    // interpolate these positions at their own scans' times.
    m_timeStamp = m_scanTime;
    m_previousPosition = m_currentPosition.load();
    // The search works on a copy of the calibration, so that the calibration page's
    // setters never wait for a scan, a file or the diagnostics.
    std::vector<qint32> background;
    int start = 0, count = 0, rotate = 0, minimumBeams = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        background = m_background;
        start = m_start;
        count = m_count;
        rotate = m_rotate;
        minimumBeams = m_minimumBeams;
    }
    if (background.empty()) {
        debugLine(QStringLiteral("系统背景未成功创建"));
        return;
    }
    int position = 0;
    if (!findFront(scan, background, start, count, rotate, minimumBeams, &position)) {
        m_currentPosition = m_previousPosition.load();
        notePosition(m_timeStamp, m_currentPosition);
        return;
    }
    // A reading this near is not a vehicle: the previous position stays in force.
    m_currentPosition = position < kNearestPlausible ? m_previousPosition.load() : position;
    notePosition(m_timeStamp, m_currentPosition);
    emit Scanning(m_currentPosition);
    QByteArray line;
    records::beginFrontFrame(line, m_timeStamp, m_currentPosition);
    for (const auto &b : scan.profile.beams)
        records::appendListValue(line, b.distance);
    records::endLine(line);
    std::lock_guard<std::mutex> lock(m_recordMutex);
    if (m_record)
        m_record->write(line);
}
