#include "acquisition/ROD4ScannerFront.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "acquisition/ROD4Geometry.h"
#include "devices/RSL430Socket.h"
#include "devices/Saturate.h"
#include "devices/StationClock.h"
#include "devices/lms/LmsSensor.h"
#include "devices/rod4/ScanTelegram.h"
#include "engine/BeamTables.h"
#include "engine/LaneCodes.h"
#include "engine/RecordFormat.h"

#include <QFile>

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
    m_device = makeFrontDevice(m_type, *this);
}

ROD4ScannerFront::~ROD4ScannerFront()
{
    // The device goes first: a ROD4's thread uses what the members below hold (its
    // session stops the thread and closes the connection).
    m_device.reset();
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

bool ROD4ScannerFront::connect()
{
    if (isAcquiring()) {
        stopAcquisition();
        if (!waitStopped(5000))
            return false;
    }
    // A new start replaces the connection or client of the previous one (an RSL430's port
    // must be free).
    if (m_device)
        m_device->disconnect();
    m_connected = false;
    // The diagnostics start afresh with the object's first start.
    if (!m_debugStarted.exchange(true))
        debugLine(QString(), true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mountingHeight = StationSettings::profileInt(keys::HeightFront);
        m_minimumBeams = StationSettings::profileInt(keys::FrontFilterNum);
    }
    // A serial front scanner is not supported, nor another kind: no front scanner.
    if (!m_device || StationSettings::profileString(keys::ConnectionType) == QLatin1String("SERIAL"))
        return false;
    m_connected = m_device->connect();
    m_state = lane::Connected;
    return m_connected;
}

void ROD4ScannerFront::setRangeStart(int start)
{
    if (m_device)
        m_device->setRangeStart(start);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (isAcquiring()) {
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
    if (m_device)
        m_device->setRangeEnd(end);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (isAcquiring()) {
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

bool ROD4ScannerFront::takePendingRange(int *start, int *end)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A passage being recorded keeps the range its record header names.
    if (!m_rangePending || m_recordOpen)
        return false;
    const int s = m_pendingStart;
    const int e = m_pendingEnd;
    m_rangePending = false;
    if (s == m_start && e == m_end)
        return false;
    if (!beams::validRange(s, e)) {
        qCWarning(lcFrontScanner) << "range" << s << e << "outside the beam tables: not applied";
        return false;
    }
    m_background = rod4geometry::carryBackground(m_background, m_start, s, e - s);
    m_start = s;
    m_end = e;
    m_count = e - s;
    *start = s;
    *end = e;
    return true;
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
    if (m_device)
        m_device->setGeometry(frontX, frontY);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_background = rod4geometry::laneBackground(frontX, frontY, m_start, m_count, m_rotate);
    }
    debugLine(QStringLiteral("系统背景成功创建"));
    return true;
}

bool ROD4ScannerFront::startAcquisition()
{
    m_failure.clear();
    return m_device && m_device->start(&m_failure);
}

bool ROD4ScannerFront::waitStarted(int timeoutMs)
{
    m_failure.clear();
    return m_device && m_device->waitStarted(timeoutMs, &m_failure);
}

lms::LmsSensor *ROD4ScannerFront::lmsSensor() const
{
    return m_device ? qobject_cast<lms::LmsSensor *>(m_device->client()) : nullptr;
}

RSL430Socket *ROD4ScannerFront::rslClient() const
{
    return m_device ? qobject_cast<RSL430Socket *>(m_device->client()) : nullptr;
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
    if (m_device)
        m_device->requestStop();
    m_state = lane::Stopped;
}

bool ROD4ScannerFront::waitStopped(int timeoutMs)
{
    return !m_device || m_device->waitStopped(timeoutMs);
}

void ROD4ScannerFront::disconnect()
{
    if (m_device && !m_device->disconnect())
        qCWarning(lcFrontScanner) << "disconnect while the acquisition thread runs: connection kept";
    else
        m_connected = false;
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

void ROD4ScannerFront::handleScan(ScanTelegram &scan, double scanTime)
{
    const int state = m_state;
    if (state == lane::MeasurementStopped) {
        if (m_records.isOpen())
            closeRecord();
        m_records.drain();
        m_currentPosition = m_restPosition.load();
        m_previousPosition = m_restPosition.load();
        emit Waiting();
        return;
    }
    if (state != lane::Measuring)
        return;
    // The time the scan was made, not the moment this thread got to it: the side scanners
    // interpolate these positions at their own scans' times.
    m_timeStamp = scanTime;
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
