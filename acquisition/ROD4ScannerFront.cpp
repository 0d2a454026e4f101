#include "acquisition/ROD4ScannerFront.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "acquisition/ROD4Geometry.h"
#include "devices/RSL430Socket.h"
#include "devices/Saturate.h"
#include "devices/StationClock.h"
#include "devices/lms/LmsSensor.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "devices/rod4/ScanTelegram.h"
#include "engine/BeamTables.h"
#include "engine/LaneCodes.h"
#include "engine/RecordFormat.h"

#include <QFile>
#include <QThread>

#include <cmath>
#include <cstdlib>
#include <utility>

using Lidar::ROD4::ScanTelegram;

namespace {
constexpr double kArc = 0.006283185;
// Readings nearer than this are the scanner's own housing or dirt, not a vehicle.
constexpr int kNearestPlausible = 180;
} // namespace

ROD4ScannerFront::ROD4ScannerFront(QObject *parent) : QObject(parent)
{
    m_type = StationSettings::profileInt(keys::LidarTypeFront);
    m_address = StationSettings::profileString(keys::IPFront);
    m_port = StationSettings::profileInt(keys::FrontPort);
}

ROD4ScannerFront::~ROD4ScannerFront()
{
    // The ROD4 session stops its own thread; the clients go here.
    m_session.requestStop();
    m_session.waitStopped(5000);
    if (!m_session.isActive())
        destroyDevices();
}

void ROD4ScannerFront::debugLine(const QString &text, bool truncate)
{
    // Each line opens, writes and closes the file itself, under no lock: no thread (the
    // calibration's, the scanner's) ever waits for another one's write.
    QFile f(QStringLiteral("FrontDebuginfo.txt"));
    const QIODevice::OpenMode mode = truncate ? QIODevice::Truncate : QIODevice::Append;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Text | mode)) {
        qCWarning(lcFrontScanner) << "cannot write FrontDebuginfo.txt:" << f.errorString();
        return;
    }
    if (!text.isEmpty())
        f.write(text.toUtf8() + '\n');
}

void ROD4ScannerFront::destroyDevices()
{
    m_session.close();
    m_lms.reset();
    m_rsl.reset();
    m_connected = false;
}

bool ROD4ScannerFront::connect()
{
    if (m_session.isActive()) {
        stopAcquisition();
        if (!waitStopped(5000))
            return false;
    }
    // A new start replaces the devices of the previous one (the RSL430 port must be free).
    destroyDevices();
    // The diagnostics start afresh with the object's first start.
    if (!m_debugStarted.exchange(true))
        debugLine(QString(), true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mountingHeight = StationSettings::profileInt(keys::HeightFront);
        m_minimumBeams = StationSettings::profileInt(keys::FrontFilterNum);
    }
    m_localAddress = StationSettings::stringValue(keys::LocalIP);
    const QString type = StationSettings::profileString(keys::ConnectionType);

    // A serial front scanner is not supported: no front scanner.
    if (type == QLatin1String("SERIAL"))
        return m_connected;
    switch (m_type) {
    case Rod4:
        m_connected = m_session.open(ROD4Session::makeConnection(false, m_address, m_port, QString(), 0), true);
        if (!m_connected)
            qCWarning(lcFrontScanner) << "front scanner not reachable at" << m_address << m_port;
        m_state = lane::Connected;
        break;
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
    if (m_session.isActive()) {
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
    if (m_session.isActive()) {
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
    if (!m_session.switchSegment(start, end))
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
    if (!m_session.start([this] { return run(); }, AcquisitionThread::Role::Front))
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
        switch (m_session.waitStarted(timeoutMs)) {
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
    m_session.requestStop();
    m_state = lane::Stopped;
}

bool ROD4ScannerFront::waitStopped(int timeoutMs)
{
    return m_session.waitStopped(timeoutMs);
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
    } else if (!m_session.close()) {
        qCWarning(lcFrontScanner) << "disconnect while the acquisition thread runs: connection kept";
    } else {
        m_connected = false;
    }
    debugLine(QStringLiteral("关闭连接"));
}

void ROD4ScannerFront::openRecord(const std::string &basePath)
{
    records::FrontHeader header;
    std::vector<qint32> background;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        header = records::FrontHeader{m_start, m_end, m_mountingHeight};
        background = m_background;
        m_recordOpen = true;
    }
    // Memory only: the file is created by the ROD4 thread with its first frame line, or
    // by the end-of-vehicle work.
    m_records.open(QString::fromStdString(basePath) + QStringLiteral("F.rec"),
                   records::frontRecordStart(header, background));
}

std::shared_ptr<records::RecordStream> ROD4ScannerFront::closeRecord()
{
    std::shared_ptr<records::RecordStream> ended = m_records.close();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordOpen = false;
    return ended;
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
    if (!m_session.hasProtocol())
        return -1;
    const ROD4Session::StartUp up = m_session.startUp(start, end);
    if (up != ROD4Session::Accepted)
        return up;

    ROD4Session::Loop loop;
    loop.betweenScans = [this] {
        if (m_rangePending.load())
            applyPendingRange();
    };
    loop.connectionLost = [this] {
        qCWarning(lcFrontScanner) << "front scanner connection lost";
        emit ConnectionLost();
    };
    loop.telegram = [this](const char *payload, int length) {
        ScanTelegram scan;
        int count = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            count = m_count;
        }
        if (!Lidar::ROD4::decodeScanTelegram(payload, length, count, Lidar::ROD4::ScanMode::Polar, &scan))
            return;
        ++m_telegrams;
        publishScan(scan);
        // Every scan dates the next ones, measuring or not.
        m_scanTime = m_scanTimes.stamp(scan.scanNumber, StationClock::now());
        handleScan(scan);
    };
    m_session.run(loop);
    return m_session.end();
}

void ROD4ScannerFront::handleScan(ScanTelegram &scan)
{
    const int state = m_state;
    if (state == lane::MeasurementStopped) {
        if (m_records.isOpen())
            closeRecord();
        m_records.drain();
        m_currentPosition = m_restPosition.load();
        m_previousPosition = m_restPosition.load();
        m_session.sleepFor(1);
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
        // Once per stretch without a background, not once a scan.
        if (!std::exchange(m_noBackgroundNoted, true))
            debugLine(QStringLiteral("系统背景未成功创建"));
        return;
    }
    m_noBackgroundNoted = false;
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
    m_records.append(line);
    // Written, and whatever the engine ended since closed, with no lock held.
    m_records.drain();
}
