/*
 * Drives one side scanner from connection through acquisition. connect reads the station settings
 * and opens the session, and startAcquisition runs run() on the session's thread. Each telegram
 * then passes through scanArrived, which decodes and classifies it under the configuration lock,
 * then makes the engine calls, writes the record and pauses outside that lock. The state value
 * decides what a scan does: add to the background, wait, close a record, or search for vehicle
 * beams and report the frame. Range changes requested while the thread runs are parked and applied
 * between scans, carrying the background over beam by beam.
 */
#include "acquisition/ROD4Scanner.h"

#include "acquisition/ROD4Geometry.h"
#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/DistanceSensorReader.h"
#include "devices/FrontPositionSource.h"
#include "devices/Saturate.h"
#include "devices/StationClock.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "engine/BeamTables.h"
#include "engine/Dimensor.h"
#include "engine/FrameConversion.h"
#include "engine/LaneCodes.h"
#include "engine/RecordFormat.h"
#include "engine/ScanFrame.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using Lidar::ROD4::BeamSample;
using Lidar::ROD4::ScanTelegram;

namespace {

// The presence window the engine keeps per side.
constexpr int kPresenceWindow = 30;
// Scans that stop coming for longer than this, or skip more scan numbers, leave a passage
// without positions for that stretch: it is failed rather than measured. Up to half a
// second (about twelve scans) the travel and speed come out within tolerance.
constexpr double kMaxScanGapSeconds = 0.6;
// While measuring, skips above this count go to the engine as a gap. Example: scan numbers 100
// then 120 count as 19 skipped.
constexpr int kMaxSkippedScans = 15;

} // namespace

ROD4Scanner::ROD4Scanner(QObject *parent) : QObject(parent) {}

ROD4Scanner::~ROD4Scanner() = default;

void ROD4Scanner::setLocks(QMutex *profileLock, QMutex *sharedLock)
{
    m_profileLock = profileLock;
    m_sharedLock = sharedLock;
}

void ROD4Scanner::setPositionSource(FrontPositionSource *front, DistanceSensorReader *sensor)
{
    m_front = front;
    m_sensor = sensor;
}

SideScannerConfig ROD4Scanner::config() const
{
    QMutexLocker lock(&m_configLock);
    // The state is kept in an atomic outside the configuration, so it is copied in here to give
    // callers one snapshot.
    SideScannerConfig c = m_config;
    c.state = m_state.load();
    return c;
}

bool ROD4Scanner::connect(bool isLeft)
{
    // Reconnecting stops a running thread first; if it has not ended within 5 s, the old
    // connection is kept and the call fails.
    if (m_session.isActive()) {
        stopAcquisition();
        if (!waitStopped(5000))
            return false;
    }
    m_left = isLeft;
    m_address = StationSettings::profileString(isLeft ? keys::IPLeft : keys::IPRight);
    m_port = StationSettings::profileInt(keys::Port);
    {
        QMutexLocker lock(&m_configLock);
        m_config.side = isLeft;
        m_config.mountingHeight = StationSettings::profileInt(isLeft ? keys::HeightLeft : keys::HeightRight);
        m_config.lateralOffset = StationSettings::profileInt(isLeft ? keys::OffsetLeft : keys::OffsetRight);
        m_startMode = StationSettings::profileInt(keys::MeasureStart);
    }
    const QString protocol = StationSettings::profileString(keys::ConnectionProtocol);
    const bool ascii = protocol == QLatin1String("ASCII_POLAR") || protocol == QLatin1String("ASCII_CARTESIAN");
    // The Cartesian variant is also ASCII; only the decoding mode differs.
    m_cartesian = protocol == QLatin1String("ASCII_CARTESIAN");
    auto connection = ROD4Session::makeConnection(
        StationSettings::profileString(keys::ConnectionType) == QLatin1String("SERIAL"), m_address, m_port,
        StationSettings::profileString(isLeft ? keys::ComPortLeft : keys::ComPortRight),
        StationSettings::profileInt(keys::Baudrate));
    const bool opened = m_session.open(std::move(connection), ascii);
    // The state becomes Connected whether or not the open succeeded; only the return value tells a
    // failure apart.
    m_state = lane::Connected;
    if (!opened) {
        qCWarning(lcSideScanner) << (isLeft ? "left" : "right") << "scanner not reachable at"
                                 << m_address << m_port;
        return false;
    }
    // Only the ASCII remote protocol is spoken; without it the thread refuses to run.
    if (!ascii)
        qCWarning(lcSideScanner) << "Connection/Protocol" << protocol << "is not an ASCII protocol: no acquisition";
    return true;
}

void ROD4Scanner::setRangeStart(int start)
{
    QMutexLocker lock(&m_configLock);
    // While the thread runs, the range is only requested. The other end is taken from a request
    // still pending, so setting start and then end in a row merges into one change.
    if (m_session.isActive()) {
        requestRange(start, m_rangePending ? m_pendingEnd : m_config.end);
        return;
    }
    m_config.start = start;
    // A stopped scanner takes the range at once; count is always kept as end − start.
    m_config.count = m_config.end - m_config.start;
}

void ROD4Scanner::setRangeEnd(int end)
{
    QMutexLocker lock(&m_configLock);
    if (m_session.isActive()) {
        requestRange(m_rangePending ? m_pendingStart : m_config.start, end);
        return;
    }
    m_config.end = end;
    m_config.count = m_config.end - m_config.start;
}

void ROD4Scanner::requestRange(int start, int end)
{
    m_pendingStart = start;
    m_pendingEnd = end;
    m_rangePending = true;
}

bool ROD4Scanner::takePendingRange(int *start, int *end)
{
    QMutexLocker lock(&m_configLock);
    // A passage being recorded keeps the range its record header names.
    if (m_recordHeld)
        return false;
    const int s = m_pendingStart;
    const int e = m_pendingEnd;
    m_rangePending = false;
    // A background loaded for the new range comes with it; otherwise the running one is
    // carried over beam by beam.
    std::vector<qint32> from = m_pendingHasBackground ? std::move(m_pendingBackground) : m_config.background;
    const int fromStart = m_pendingHasBackground ? m_pendingBackgroundStart : m_config.start;
    m_pendingHasBackground = false;
    m_pendingBackground.clear();
    // Asking for the range already in use switches nothing. A loaded background is taken only if
    // its size matches the current one.
    if (s == m_config.start && e == m_config.end && fromStart == s) {
        if (from.size() == m_config.background.size())
            m_config.background = std::move(from);
        return false;
    }
    if (!beams::validRange(s, e)) {
        qCWarning(lcSideScanner) << "range" << s << e << "outside the beam tables: not applied";
        return false;
    }
    // Example: the old range starts at 100 and the new one is 110..300; new beam 0 takes old beam
    // 10, and beams past the old end start at 0.
    m_config.background = rod4geometry::carryBackground(from, fromStart, s, e - s);
    m_config.start = s;
    m_config.end = e;
    m_config.count = e - s;
    *start = s;
    *end = e;
    return true;
}

void ROD4Scanner::applyPendingRange()
{
    int start = 0;
    int end = 0;
    if (!takePendingRange(&start, &end))
        return;
    // The segment is switched on this thread with no lock held (it pauses).
    if (!m_session.switchSegment(start, end))
        qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner: new range" << start << end
                                 << "not accepted by the connection";
    // The signal is emitted even when the connection refused the segment; the configuration
    // already holds the new range.
    emit RangeChanged(start, end);
}

void ROD4Scanner::setMountingHeight(int mm)
{
    QMutexLocker lock(&m_configLock);
    m_config.mountingHeight = mm;
}

void ROD4Scanner::setRotate(int r)
{
    QMutexLocker lock(&m_configLock);
    m_config.rotate = r;
}

void ROD4Scanner::setLateralOffset(int mm)
{
    QMutexLocker lock(&m_configLock);
    m_config.lateralOffset = mm;
}

bool ROD4Scanner::startAcquisition()
{
    const auto role = m_left ? AcquisitionThread::Role::LeftSide : AcquisitionThread::Role::RightSide;
    // The thread body is run(); the state becomes Acquiring only after the session has accepted
    // the start.
    if (!m_session.start([this] { return run(); }, role))
        return false;
    m_state = lane::Acquiring;
    return true;
}

bool ROD4Scanner::resetBackground()
{
    QMutexLocker lock(&m_configLock);
    const int s = m_state;
    // Background learning may restart only on a running scanner, with or without a finished
    // background. The sums are zeroed here, and the thread's next scans accumulate them.
    if (s != lane::Acquiring && s != lane::BackgroundReady)
        return false;
    std::fill(m_config.background.begin(), m_config.background.end(), 0);
    m_backgroundFrames = 0;
    m_config.backgroundReady = false;
    m_state = lane::BuildingBackground;
    return true;
}

bool ROD4Scanner::buildSyntheticBackground(int x, int y)
{
    {
        QMutexLocker lock(&m_configLock);
        // Built at once from the configured range, without waiting for scans; beams outside the
        // tables get 0.
        m_config.background = rod4geometry::laneBackground(x, y, m_config.start, m_config.count, m_config.rotate);
        m_config.backgroundReady = true;
        m_state = lane::BackgroundReady;
    }
    emit BackgroundOK();
    QThread::msleep(200);
    return true;
}

void ROD4Scanner::setBackground(std::vector<qint32> values)
{
    QMutexLocker lock(&m_configLock);
    // The values are padded with 0 or cut to the configured count, so handleScan can index every
    // beam of the range.
    values.resize(size_t(std::max(m_config.count, 0)), 0);
    m_config.background = std::move(values);
    m_config.backgroundReady = true;
    m_state = lane::BackgroundReady;
}

QString ROD4Scanner::backgroundFileName() const
{
    return m_left ? QStringLiteral("Background/Left.bkg") : QStringLiteral("Background/Right.bkg");
}

bool ROD4Scanner::loadBackground(const QString &path)
{
    // The file is read before the lock is taken; only the result goes in under it.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::printf("can not open the bkg file\n");
        std::fflush(stdout);
        QMutexLocker lock(&m_configLock);
        m_config.backgroundReady = false;
        return false;
    }
    const QByteArray line1 = f.readLine(4096).trimmed();
    const int tab = int(line1.indexOf('\t'));
    // First line: start and end separated by a tab. With no tab the whole line is read as start
    // and end becomes 0.
    const int start = clampToInt(line1.left(tab).toDouble());
    const int end = clampToInt(tab >= 0 ? line1.mid(tab + 1).toDouble() : 0.0);
    // A range the beam tables do not hold would make every scan read outside them.
    if (!beams::validRange(start, end)) {
        qCWarning(lcSideScanner) << "background file with an unusable range" << start << end << path;
        QMutexLocker lock(&m_configLock);
        m_config.backgroundReady = false;
        return false;
    }
    const int count = end - start;
    // Beams the file does not give stay 0, which never counts as a vehicle beam.
    std::vector<qint32> background(size_t(count), 0);
    const QList<QByteArray> values = f.readLine(1 << 20).split('\t');
    for (int i = 0; i < count && i < values.size(); ++i) {
        const QByteArray v = values[i].trimmed();
        // writeBackgroundFile ends every value with a tab, so an empty last field is the line's
        // end, not a missing beam.
        if (v.isEmpty() && i == values.size() - 1)
            break;
        background[size_t(i)] = clampToInt(v.toDouble());
    }
    QMutexLocker lock(&m_configLock);
    // A file whose range matches the running one is applied in place below; only a different range
    // has to wait for the thread.
    if (m_session.isActive() && (start != m_config.start || end != m_config.end)) {
        // The device streams the running segment: the file's range and background are
        // taken together by the thread when it switches the segment.
        requestRange(start, end);
        m_pendingBackground = std::move(background);
        m_pendingBackgroundStart = start;
        m_pendingHasBackground = true;
        m_config.backgroundReady = true;
        m_state = lane::BackgroundReady;
        return true;
    }
    m_config.start = start;
    m_config.end = end;
    m_config.count = count;
    m_config.background = std::move(background);
    m_config.backgroundReady = true;
    m_state = lane::BackgroundReady;
    return true;
}

bool ROD4Scanner::saveBackground()
{
    int start = 0;
    int end = 0;
    std::vector<qint32> values;
    {
        QMutexLocker lock(&m_configLock);
        if (!m_config.backgroundReady || m_config.background.empty())
            return false;
        start = m_config.start;
        end = m_config.end;
        values = m_config.background;
    }
    // The copy is written with the lock released, so the acquisition thread is never blocked on
    // the file.
    return writeBackgroundFile(start, end, values);
}

bool ROD4Scanner::writeBackgroundFile(int start, int end, const std::vector<qint32> &values) const
{
    QDir().mkpath(QStringLiteral("Background"));
    QFile f(backgroundFileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(lcSideScanner) << "cannot write" << f.fileName() << f.errorString();
        return false;
    }
    QByteArray out = QByteArray::number(start) + '\t' + QByteArray::number(end) + '\n';
    for (int i = 0; i < end - start; ++i)
        out += QByteArray::number(i < int(values.size()) ? values[size_t(i)] : 0) + '\t';
    out += '\n';
    return f.write(out) == out.size();
}

void ROD4Scanner::openRecord(const std::string &basePath)
{
    records::SideHeader header;
    std::vector<qint32> background;
    {
        QMutexLocker lock(&m_configLock);
        // Set in the same locked step that reads the header, so no range change can come between
        // the header and the frames that follow it.
        m_recordHeld = true;
        const SideScannerConfig &c = m_config;
        header = records::SideHeader{m_left, c.start, c.end, c.lateralOffset, c.mountingHeight, c.rotate};
        background = c.background;
    }
    // Memory only: the file is created by this scanner's thread with its first frame line,
    // or by the end-of-vehicle work.
    m_records.open(QString::fromStdString(basePath) + (m_left ? "1.rec" : "0.rec"),
                   records::sideRecordStart(header, background));
}

std::shared_ptr<records::RecordStream> ROD4Scanner::closeRecord()
{
    std::shared_ptr<records::RecordStream> ended = m_records.close();
    QMutexLocker lock(&m_configLock);
    m_recordHeld = false;
    return ended;
}

void ROD4Scanner::startMeasuring()
{
    m_state = lane::Measuring;
}

void ROD4Scanner::stopMeasuring()
{
    m_state = lane::MeasurementStopped;
}

void ROD4Scanner::stopAcquisition()
{
    m_session.requestStop();
    m_state = lane::Stopped;
}

bool ROD4Scanner::waitStopped(int timeoutMs)
{
    if (!m_session.waitStopped(timeoutMs))
        return false;
    // Only a thread ended by request is marked Stopped; one that ended on its own keeps its last
    // state.
    if (m_session.stopRequested())
        m_state = lane::Stopped;
    return true;
}

void ROD4Scanner::disconnect()
{
    if (!m_session.close())
        qCWarning(lcSideScanner) << "disconnect while the acquisition thread runs: connection kept";
}

void ROD4Scanner::takePosition()
{
    // The position at this scan's own time, not the source's newest one, which can be a
    // source scan older and would make the speeds scatter.
    if (m_front && m_front->isMeasuring()) {
        m_previousPosition = m_currentPosition;
        m_timeStamp = StationClock::now();
        m_currentPosition = m_front->positionAt(m_timeStamp);
    } else if (m_sensor && m_sensor->isReading()) {
        m_previousPosition = m_currentPosition;
        m_timeStamp = StationClock::now();
        m_currentPosition = m_sensor->distanceAt(m_timeStamp);
    }
}

int ROD4Scanner::run()
{
    if (!m_session.hasProtocol()) {
        qCWarning(lcSideScanner) << "no ASCII protocol: acquisition thread not started";
        // This return value becomes the thread's exit code.
        return -1;
    }
    if (m_rangePending.load()) {
        // A range asked for while the thread was stopping takes effect now.
        int s = 0;
        int e = 0;
        takePendingRange(&s, &e);
    }
    int start = 0;
    int end = 0;
    {
        QMutexLocker lock(&m_configLock);
        start = m_config.start;
        end = m_config.end;
    }
    // The segment requested here is the one the device streams until applyPendingRange switches
    // it.
    const ROD4Session::StartUp up = m_session.startUp(start, end);
    if (up != ROD4Session::Accepted) {
        qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner start-up command failed";
        // A refused start-up ends the thread with the session's start-up code as its result.
        return up;
    }

    m_lastScanNumber = -1;
    ScanTelegram scan;
    ROD4Session::Loop loop;
    // Range switches happen only in this gap between telegrams, never while a scan is being
    // handled.
    loop.betweenScans = [this] {
        if (m_rangePending.load())
            applyPendingRange();
    };
    loop.connectionLost = [this] { connectionFailed(); };
    loop.telegram = [this, &scan](const char *payload, int length) { scanArrived(payload, length, scan); };
    m_session.run(loop);
    return m_session.end();
}

void ROD4Scanner::scanArrived(const char *payload, int length, ScanTelegram &scan)
{
    // The position is taken before the lock and the decoding, so its time stamp belongs to this
    // scan.
    takePosition();
    ScanOutcome outcome;
    {
        QMutexLocker lock(&m_configLock);
        handleScan(payload, length, scan, &outcome);
    }
    if ((outcome.gapSeconds > 0 || outcome.skippedScans > 0) && m_engine)
        m_engine->noteScanGap(m_left, outcome.gapSeconds, outcome.skippedScans);
    // A record is closed before any frame of this scan is reported, so a stopped measurement never
    // adds to it.
    if (outcome.closeRecord)
        closeRecord();
    if (outcome.measured)
        reportFrame(scan, outcome.found);
    // Whatever the engine ended since (the other side saw the vehicle leave) is written
    // out and closed here, with no lock held.
    m_records.drain();
    if (outcome.backgroundDone) {
        if (!writeBackgroundFile(outcome.backgroundStart, outcome.backgroundEnd, outcome.backgroundToSave))
            emit BackgroundNotStored(backgroundFileName());
        emit BackgroundOK();
        // The state is moved to BackgroundReady only if it is still BuildingBackground after the
        // pause; a reset or stop made meanwhile is not overwritten.
        m_session.sleepFor(500);
        int building = lane::BuildingBackground;
        m_state.compare_exchange_strong(building, lane::BackgroundReady);
        qCDebug(lcSideScanner) << "bkgOK!";
    } else if (outcome.pause > 0) {
        m_session.sleepFor(outcome.pause);
    }
}

void ROD4Scanner::connectionFailed()
{
    qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner connection lost";
    emit ConnectionLost();
    // The flag is cleared so readers do not go on seeing a vehicle from a side that has stopped
    // delivering.
    m_objectFound = false;
    if (!m_engine)
        return;
    // A lost side sees nothing more: an armed lane or a passage in progress cannot be
    // measured. The recording is closed and the passage ends as a failure.
    QMutexLocker lock(m_sharedLock);
    // The engine is changed under the shared lock, and only while measuring; in any other state a
    // lost side ends no passage.
    if (m_state != lane::Measuring)
        return;
    m_engine->abortPassage(m_left ? QStringLiteral("左侧雷达连接中断，本次测量失败，请检查设备后重新启动系统！")
                                  : QStringLiteral("右侧雷达连接中断，本次测量失败，请检查设备后重新启动系统！"));
}

void ROD4Scanner::handleScan(const char *payload, int length, ScanTelegram &scan, ScanOutcome *out)
{
    SideScannerConfig &c = m_config;
    const int state = m_state;
    // A range the tables cannot hold is dropped scan by scan rather than decoded.
    if (!rod4geometry::rangeInTables(c.start, c.count, 0))
        return;
    // A missing background is sized to the range with zeros, so the indexing below stays inside
    // the vector.
    if (c.background.empty())
        c.background.assign(size_t(c.count), 0);
    const auto mode = m_cartesian ? Lidar::ROD4::ScanMode::Cartesian : Lidar::ROD4::ScanMode::Polar;
    // Answers to commands reach the loop like scans; they are too short to decode.
    if (!Lidar::ROD4::decodeScanTelegram(payload, length, c.count, mode, &scan))
        return;
    ++m_telegrams;
    publishScan(scan);
    const double now = StationClock::now();
    // The exchange records this scan's time and returns the previous one; 0 means this is the
    // first scan since start.
    const double last = m_lastScanTime.exchange(now);
    if (last > 0 && now - last > m_longestGap.load())
        m_longestGap = now - last;
    // The scan counter of the telegram is 32 bits wide and wraps.
    const qint64 skipped =
        m_lastScanNumber < 0 ? 0 : qint64(quint32(scan.scanNumber) - quint32(m_lastScanNumber) - 1u);
    m_lastScanNumber = quint32(scan.scanNumber);
    if (state == lane::Measuring && last > 0) {
        if (now - last > kMaxScanGapSeconds)
            out->gapSeconds = now - last;
        if (skipped > kMaxSkippedScans && skipped < (qint64(1) << 31))
            out->skippedScans = int(skipped);
    }
    switch (state) {
    case lane::BuildingBackground:
        if (accumulateBackground(scan)) {
            out->backgroundDone = true;
            out->backgroundStart = c.start;
            out->backgroundEnd = c.end;
            out->backgroundToSave = c.background;
        } else {
            // Reports progress while learning; 0 is passed in place of a position.
            emit Scanning(0);
        }
        break;
    case lane::BackgroundReady:
        emit Waiting();
        // The 1 ms pause after each scan is taken by scanArrived once the lock has been released.
        out->pause = 1;
        break;
    case lane::MeasurementStopped:
        out->closeRecord = true;
        emit Waiting();
        out->pause = 1;
        break;
    case lane::Measuring: {
        // The number of candidate beams needed is 2 in start mode 1 and 5 otherwise.
        const bool found = findVehicleBeams(scan.profile.beams, c, startMinimumBeams());
        m_objectFound = found;
        if (found) {
            emit Scanning(m_currentPosition);
            fillLiveFrame(scan.profile.beams);
        }
        out->measured = true;
        out->found = found;
        out->pause = 1;
        break;
    }
    default:
        break;
    }
}

void ROD4Scanner::publishScan(const ScanTelegram &scan)
{
    const SideScannerConfig &c = m_config;
    // The slot is filled completely, then publish hands it to the mailbox's reader.
    LatestScan &out = m_latest.slot();
    out.scanNumber = scan.scanNumber;
    out.left = m_left;
    out.start = c.start;
    out.count = int(scan.profile.beams.size());
    out.rotate = c.rotate;
    out.mountingHeight = c.mountingHeight;
    out.lateralOffset = c.lateralOffset;
    out.distances.resize(scan.profile.beams.size());
    for (size_t i = 0; i < scan.profile.beams.size(); ++i)
        out.distances[i] = scan.profile.beams[i].distance;
    out.background.assign(c.background.begin(), c.background.end());
    m_latest.publish();
}

bool ROD4Scanner::accumulateBackground(const ScanTelegram &scan)
{
    SideScannerConfig &c = m_config;
    if (c.backgroundReady)
        return true;
    if (c.background.empty())
        return false;
    ++m_backgroundFrames;
    // The first `frames` scans are summed; the next scan divides the sums. With 250 frames, scan
    // 251 finishes the background.
    const int frames = AcquisitionThread::scaledCount(BackgroundFrames);
    const int n = qMin(int(c.background.size()), int(scan.profile.beams.size()));
    if (m_backgroundFrames <= frames) {
        for (int i = 0; i < n; ++i) {
            const int d = scan.profile.beams[size_t(i)].distance;
            qint32 &b = c.background[size_t(i)];
            // Readings over 10000 mm are not added. In the first frame such a reading restarts the
            // count; in later frames the mean so far is added in its place.
            if (d <= 10000) {
                b += d;
            } else if (m_backgroundFrames == 1) {
                // This frame does not count; what it added so far stays.
                m_backgroundFrames = 0;
            } else {
                // The mean so far stands in for the missing reading (a counter reset
                // earlier in this frame makes the divisor -1, clearing the sum).
                b += b / (m_backgroundFrames - 1);
            }
        }
        return false;
    }
    for (qint32 &b : c.background)
        b /= frames;
    c.backgroundReady = true;
    return true;
}

bool ROD4Scanner::findVehicleBeams(std::vector<BeamSample> &beams, const SideScannerConfig &c,
                                   int minimumBeams)
{
    const int count = qMin(c.count, int(beams.size()));
    // A search needs a finished background that covers the beams, at least two beams, and a range
    // inside the tables; otherwise no vehicle is found.
    if (c.background.empty() || !c.backgroundReady || int(c.background.size()) < count || count < 2
        || !rod4geometry::rangeInTables(c.start, count, 0))
        return false;
    // The search of the recorded conversion, step by step; the live scan adds only its
    // minimum number of candidates (the conversion of a stored frame has none).
    conversion::BeamColumns columns;
    columns.count = count;
    for (int i = 0; i < count; ++i)
        columns.distance[i] = beams[size_t(i)].distance;
    conversion::placeBeams(columns, c);
    conversion::markCandidates(columns, c);
    int candidates = 0;
    for (int i = 0; i < count; ++i) {
        BeamSample &b = beams[size_t(i)];
        b.x = columns.x[i];
        b.y = columns.height[i];
        b.object = 0;
        b.spread = 0;
        candidates += columns.vehicle[i];
    }
    // With too few candidates the raw candidate marks are left in the beams, and the scan counts
    // as empty.
    if (candidates < minimumBeams) {
        for (int i = 0; i < count; ++i)
            beams[size_t(i)].object = columns.vehicle[i];
        return false;
    }
    conversion::clearSmallGroups(columns);
    // Spreads and the outlier removal need more than three beams; smaller ranges keep the groups
    // as they are after clearSmallGroups.
    if (count > 3) {
        conversion::computeSpreads(columns);
        conversion::dropSpreadOutliers(columns);
    }
    // Only beams that remain flagged receive a spread and a keep mark; every other beam keeps
    // object 0 from the loop above.
    for (int k = 0; k < columns.flagged; ++k) {
        BeamSample &b = beams[size_t(columns.flaggedIndex[k])];
        b.spread = columns.flaggedSpread[k];
        b.object = columns.flaggedKeep[k];
    }
    return true;
}

void ROD4Scanner::fillLiveFrame(const std::vector<BeamSample> &beams)
{
    if (!m_frame)
        return;
    const SideScannerConfig &c = m_config;
    QMutexLocker lock(m_profileLock);
    ScanFrame &f = *m_frame;
    f.points.clear();
    // The right side's x is mirrored, so both sides measure x the same way across the lane.
    const double s = m_left ? 1.0 : -1.0;
    int maxHeight = 0;
    // The start value lies past any real x, so the first point sets the extreme: the largest x on
    // the left, the smallest on the right.
    int extreme = m_left ? -9999 : 9999;
    int sum = 0;
    int n = 0;
    const int count = qMin(c.count, int(beams.size()));
    // The live points take the rotate shift; the search above does not.
    for (int i = 0; i < count; ++i) {
        // Example: start 100, i 5, rotate −2 gives table index 103. Beams that fall outside the
        // tables are skipped, not clamped.
        const int k = c.start + i + c.rotate;
        if (!beams[size_t(i)].object || k < 0 || k >= beams::kBeamCount)
            continue;
        const double d = beams[size_t(i)].distance;
        const int x = clampToInt(s * d * beams::kCos[k] - c.lateralOffset);
        const int h = clampToInt(c.mountingHeight - d * beams::kSin[k]);
        f.points.push_back(ProfilePoint{double(x), double(h)});
        maxHeight = qMax(maxHeight, h);
        extreme = m_left ? qMax(extreme, x) : qMin(extreme, x);
        sum += h;
        ++n;
    }
    // The mean is integer division and is set only when there are two or more points; otherwise
    // the frame keeps its old mean.
    if (n > 1)
        f.meanHeight = sum / n;
    f.position = m_currentPosition;
    f.time = m_timeStamp;
    f.side = m_left;
    f.maxHeight = maxHeight;
    f.extremeX = extreme;
}

void ROD4Scanner::reportFrame(const ScanTelegram &scan, bool found)
{
    if (!m_engine)
        return;
    bool present = false;
    {
        QMutexLocker lock(m_sharedLock);
        // A stop (the previous frame's falling edge, an abort) since this scan was taken:
        // the frame belongs to no passage.
        if (m_state != lane::Measuring)
            return;
        present = m_engine->trackPresence(m_left, found, kPresenceWindow);
        // A passage that is no longer present ends here, on the thread that saw it go, under the
        // shared lock.
        if (!present)
            m_engine->finishVehicle();
        else if (found)
            m_engine->collectFrame(m_left);
    }
    if (present && found)
        appendFrameLine(scan);
}

void ROD4Scanner::appendFrameLine(const ScanTelegram &scan)
{
    QByteArray line;
    line.reserve(16 + 6 * int(scan.profile.beams.size()));
    records::beginSideFrame(line, m_left, m_timeStamp, m_currentPosition);
    for (const BeamSample &b : scan.profile.beams)
        records::appendListValue(line, b.distance);
    records::endLine(line);
    // A successful append is written out at once, on this thread, with no lock held.
    if (m_records.append(line))
        m_records.drain();
}
