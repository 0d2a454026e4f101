#include "acquisition/ROD4Scanner.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/DistanceSensorReader.h"
#include "devices/FrontPositionSource.h"
#include "devices/RecordText.h"
#include "acquisition/ROD4Geometry.h"
#include "acquisition/SegmentSwitch.h"
#include "devices/Saturate.h"
#include "devices/SerialCom.h"
#include "devices/StationClock.h"
#include "devices/TcpSocket.h"
#include "devices/rod4/AsciiRemoteProtocol.h"
#include "engine/BeamTables.h"
#include "engine/Dimensor.h"
#include "engine/ScanFrame.h"
#include "engine/SideScannerConfig.h"

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstdlib>

using Lidar::ROD4::BeamSample;
using Lidar::ROD4::ScanTelegram;

namespace {

constexpr double kArc = 0.006283185; // one beam step in radians

// Locks the shared lock when there is one (a scanner used without an engine has none).
class SharedGuard
{
public:
    explicit SharedGuard(QMutex *m) : m_m(m)
    {
        if (m_m)
            m_m->lock();
    }
    ~SharedGuard()
    {
        if (m_m)
            m_m->unlock();
    }
    SharedGuard(const SharedGuard &) = delete;
    SharedGuard &operator=(const SharedGuard &) = delete;

private:
    QMutex *m_m;
};

// The presence window the engine keeps per side.
constexpr int kPresenceWindow = 30;
// How long a thread that lost its connection waits between looks at its stop flag.
constexpr int kIdleAfterLossMs = 100;
// How long the loop sleeps waiting for bytes before it looks at its stop flag again.
constexpr int kReadWaitMs = 50;

} // namespace

ROD4Scanner::ROD4Scanner(QObject *parent) : QObject(parent) {}

ROD4Scanner::~ROD4Scanner()
{
    m_thread.requestStop();
    m_thread.wait(5000);
    if (m_protocol && m_connection && m_connection->isOpen() && !m_thread.isActive()) {
        m_protocol->setMeasurement(false);
        QThread::msleep(200);
    }
    m_record.reset();
    if (!m_thread.isActive())
        destroyConnection();
}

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

void ROD4Scanner::setStateLocked(int state)
{
    if (m_config)
        m_config->state = state;
    m_state = state;
}

void ROD4Scanner::destroyConnection()
{
    m_protocol.reset();
    if (m_connection)
        m_connection->close();
    m_connection.reset();
    m_connected = false;
}

bool ROD4Scanner::connect(bool isLeft)
{
    if (m_thread.isActive()) {
        stopAcquisition();
        if (!waitStopped(5000))
            return false;
    }
    destroyConnection();
    m_left = isLeft;
    m_address = StationSettings::profileString(isLeft ? keys::IPLeft : keys::IPRight);
    m_port = StationSettings::profileInt(keys::Port);

    if (StationSettings::profileString(keys::ConnectionType) == QLatin1String("SERIAL")) {
        auto serial = std::make_unique<Lidar::SerialCom>();
        serial->setDeviceName(StationSettings::profileString(isLeft ? keys::ComPortLeft : keys::ComPortRight));
        serial->setBaudRate(StationSettings::profileInt(keys::Baudrate));
        m_connection = std::move(serial);
    } else {
        auto tcp = std::make_unique<Lidar::TcpSocket>();
        tcp->setPeer(m_address, m_port);
        m_connection = std::move(tcp);
    }

    {
        SharedGuard lock(m_sharedLock);
        if (m_config) {
            m_config->side = isLeft;
            m_config->mountingHeight = StationSettings::profileInt(isLeft ? keys::HeightLeft : keys::HeightRight);
            m_config->lateralOffset = StationSettings::profileInt(isLeft ? keys::OffsetLeft : keys::OffsetRight);
        }
        m_startMode = StationSettings::profileInt(keys::MeasureStart);
    }

    m_connection->open();
    if (!m_connection->isOpen()) {
        qCWarning(lcSideScanner) << (isLeft ? "left" : "right") << "scanner not reachable at"
                                 << m_address << m_port;
        m_connection.reset();
        m_connected = false;
        SharedGuard lock(m_sharedLock);
        setStateLocked(2);
        return false;
    }

    const QString protocol = StationSettings::profileString(keys::ConnectionProtocol);
    if (protocol == QLatin1String("ASCII_POLAR") || protocol == QLatin1String("ASCII_CARTESIAN")) {
        m_cartesian = protocol == QLatin1String("ASCII_CARTESIAN");
        m_protocol = std::make_unique<Lidar::ROD4::AsciiRemoteProtocol>();
        m_protocol->setConnection(m_connection.get());
    } else {
        // Only the ASCII remote protocol is spoken; the thread will refuse to run.
        qCWarning(lcSideScanner) << "Connection/Protocol" << protocol
                                 << "is not an ASCII protocol: no acquisition";
    }
    m_connected = true;
    SharedGuard lock(m_sharedLock);
    setStateLocked(2);
    return true;
}

void ROD4Scanner::setRangeStart(int start)
{
    SharedGuard lock(m_sharedLock);
    if (!m_config)
        return;
    if (m_thread.isActive()) {
        requestRange(start, m_rangePending ? m_pendingEnd : m_config->end);
        return;
    }
    m_config->start = start;
    m_config->count = m_config->end - m_config->start;
}

void ROD4Scanner::setRangeEnd(int end)
{
    SharedGuard lock(m_sharedLock);
    if (!m_config)
        return;
    if (m_thread.isActive()) {
        requestRange(m_rangePending ? m_pendingStart : m_config->start, end);
        return;
    }
    m_config->end = end;
    m_config->count = m_config->end - m_config->start;
}

void ROD4Scanner::requestRange(int start, int end)
{
    m_pendingStart = start;
    m_pendingEnd = end;
    m_rangePending = true;
}

void ROD4Scanner::setMountingHeight(int mm)
{
    SharedGuard lock(m_sharedLock);
    if (m_config)
        m_config->mountingHeight = mm;
}

void ROD4Scanner::setRotate(int r)
{
    SharedGuard lock(m_sharedLock);
    if (m_config)
        m_config->rotate = r;
}

void ROD4Scanner::setLateralOffset(int mm)
{
    SharedGuard lock(m_sharedLock);
    if (m_config)
        m_config->lateralOffset = mm;
}

bool ROD4Scanner::startAcquisition()
{
    if (!m_config)
        return false;
    const auto role = m_left ? AcquisitionThread::Role::LeftSide : AcquisitionThread::Role::RightSide;
    m_lost = false;
    if (!m_thread.start([this] { return run(); }, AcquisitionThread::laneAffinity(role)))
        return false;
    SharedGuard lock(m_sharedLock);
    setStateLocked(3);
    return true;
}

bool ROD4Scanner::resetBackground()
{
    SharedGuard lock(m_sharedLock);
    if (!m_config || (m_config->state != 3 && m_config->state != 6))
        return false;
    std::fill(m_config->background.begin(), m_config->background.end(), 0);
    m_backgroundFrames = 0;
    m_config->backgroundReady = false;
    setStateLocked(5);
    return true;
}

bool ROD4Scanner::buildSyntheticBackground(int x, int y)
{
    {
        SharedGuard lock(m_sharedLock);
        if (!m_config)
            return false;
        m_config->backgroundReady = false;
        m_config->background = rod4geometry::laneBackground(x, y, m_config->start, m_config->count,
                                                            m_config->rotate);
        m_config->backgroundReady = true;
        setStateLocked(6);
    }
    emit BackgroundOK();
    QThread::msleep(200);
    return true;
}

QString ROD4Scanner::backgroundFileName() const
{
    return m_left ? QStringLiteral("Background/Left.bkg") : QStringLiteral("Background/Right.bkg");
}

bool ROD4Scanner::loadBackground(const QString &path)
{
    QFile f(path);
    SharedGuard lock(m_sharedLock);
    if (!m_config)
        return false;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::printf("can not open the bkg file\n");
        std::fflush(stdout);
        m_config->backgroundReady = false;
        return false;
    }
    const QByteArray line1 = f.readLine(4096).trimmed();
    const int tab = line1.indexOf('\t');
    const int start = clampToInt(line1.left(tab).toDouble());
    const int end = clampToInt(tab >= 0 ? line1.mid(tab + 1).toDouble() : 0.0);
    // A range the beam tables do not hold would make every scan read outside them.
    if (!beams::validRange(start, end)) {
        qCWarning(lcSideScanner) << "background file with an unusable range" << start << end << path;
        m_config->backgroundReady = false;
        return false;
    }
    m_config->start = start;
    m_config->end = end;
    m_config->count = end - start;
    // Beams the file does not give stay 0, which never counts as a vehicle beam.
    m_config->background.assign(size_t(m_config->count), 0);
    const QList<QByteArray> values = f.readLine(1 << 20).split('\t');
    for (int i = 0; i < m_config->count && i < values.size(); ++i) {
        const QByteArray v = values[i].trimmed();
        if (v.isEmpty() && i == values.size() - 1)
            break;
        m_config->background[size_t(i)] = clampToInt(v.toDouble());
    }
    setStateLocked(6);
    m_config->backgroundReady = true;
    return true;
}

bool ROD4Scanner::saveBackground()
{
    SharedGuard lock(m_sharedLock);
    return writeBackgroundFile();
}

bool ROD4Scanner::writeBackgroundFile()
{
    if (!m_config || !m_config->backgroundReady || m_config->background.empty())
        return false;
    QDir().mkpath(QStringLiteral("Background"));
    QFile f(backgroundFileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(lcSideScanner) << "cannot write" << f.fileName() << f.errorString();
        return false;
    }
    QByteArray out = QByteArray::number(m_config->start) + '\t' + QByteArray::number(m_config->end) + '\n';
    for (int i = 0; i < m_config->count; ++i)
        out += QByteArray::number(i < int(m_config->background.size()) ? m_config->background[size_t(i)] : 0) + '\t';
    out += '\n';
    return f.write(out) == out.size();
}

void ROD4Scanner::openRecord(const std::string &basePath)
{
    closeRecord();
    if (!m_config)
        return;
    auto file = std::make_unique<QFile>(QString::fromStdString(basePath) + (m_left ? "1.rec" : "0.rec"));
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        qCWarning(lcSideScanner) << "cannot open the record" << file->fileName() << file->errorString();
        return;
    }
    const SideScannerConfig &c = *m_config;
    QByteArray out;
    out += (m_left ? "1" : "0");
    for (int v : {c.start, c.end, c.lateralOffset, c.mountingHeight, c.rotate})
        out += '\t' + QByteArray::number(v);
    out += '\n';
    for (int i = 0; i < c.count; ++i)
        out += QByteArray::number(i < int(c.background.size()) ? c.background[size_t(i)] : 0) + '\t';
    out += '\n';
    file->write(out);
    m_record = std::move(file);
}

void ROD4Scanner::closeRecord()
{
    if (m_record) {
        m_record->close();
        m_record.reset();
    }
}

void ROD4Scanner::startMeasuring()
{
    SharedGuard lock(m_sharedLock);
    setStateLocked(9);
}

void ROD4Scanner::stopMeasuring()
{
    setStateLocked(8);
}

void ROD4Scanner::stopAcquisition()
{
    m_thread.requestStop();
    // The configuration's copy follows in waitStopped, under the lock, once the thread is
    // out of its loop.
    m_state = 1;
}

bool ROD4Scanner::waitStopped(int timeoutMs)
{
    if (!m_thread.wait(timeoutMs))
        return false;
    SharedGuard lock(m_sharedLock);
    if (m_thread.stopRequested())
        setStateLocked(1);
    return true;
}

void ROD4Scanner::disconnect()
{
    if (m_thread.isActive()) {
        // Never pull the connection from under a running thread.
        qCWarning(lcSideScanner) << "disconnect while the acquisition thread runs: connection kept";
        return;
    }
    if (m_connection && m_connection->isOpen()) {
        if (m_protocol)
            m_protocol->setMeasurement(false);
        QThread::msleep(200);
        destroyConnection();
    }
}

void ROD4Scanner::takePosition()
{
    if (m_front && m_front->isMeasuring()) {
        m_previousPosition = m_currentPosition;
        m_currentPosition = m_front->currentPosition();
        m_timeStamp = StationClock::now();
    } else if (m_sensor && m_sensor->isReading()) {
        m_previousPosition = m_currentPosition;
        m_currentPosition = m_sensor->currentDistance();
        m_timeStamp = StationClock::now();
    }
}

int ROD4Scanner::run()
{
    if (!m_protocol) {
        qCWarning(lcSideScanner) << "no ASCII protocol: acquisition thread not started";
        return -1;
    }
    int start = 0;
    int end = 0;
    {
        SharedGuard lock(m_sharedLock);
        // A range asked for while the thread was stopping takes effect now.
        if (m_rangePending.exchange(false) && beams::validRange(m_pendingStart, m_pendingEnd)) {
            m_config->background = rod4geometry::carryBackground(m_config->background, m_config->start,
                                                                 m_pendingStart, m_pendingEnd - m_pendingStart);
            m_config->start = m_pendingStart;
            m_config->end = m_pendingEnd;
            m_config->count = m_pendingEnd - m_pendingStart;
        }
        start = m_config->start;
        end = m_config->end;
    }
    bool ok = m_protocol->setMeasurement(false);
    m_thread.sleepFor(50);
    for (int n = 1; ok && n <= 12 && !m_thread.stopRequested(); ++n) {
        ok = m_protocol->deleteSegment(n);
        m_thread.sleepFor(200);
    }
    ok = ok && m_protocol->createSegment(1, start, end, 0, 0);
    m_thread.sleepFor(200);
    ok = ok && m_protocol->setMeasurement(true);
    if (!ok) {
        qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner start-up command failed";
        return -1;
    }

    while (!m_thread.stopRequested()) {
        if (m_rangePending.load())
            applyPendingRange();
        char *payload = nullptr;
        int length = 0;
        if (!m_protocol->pollTelegram(&payload, &length)) {
            if (!m_connection->isOpen()) {
                if (!m_lost.exchange(true))
                    connectionFailed();
                m_thread.sleepFor(kIdleAfterLossMs);
            } else {
                m_connection->waitForReadyRead(kReadWaitMs);
            }
            continue;
        }
        takePosition();
        bool backgroundDone = false;
        int pause = 0;
        {
            SharedGuard lock(m_sharedLock);
            pause = handleScan(payload, length, &backgroundDone);
        }
        Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
        if (backgroundDone) {
            emit BackgroundOK();
            m_thread.sleepFor(500);
            SharedGuard lock(m_sharedLock);
            if (m_config->state == 5)
                setStateLocked(6);
            qCDebug(lcSideScanner) << "bkgOK!";
        } else if (pause > 0) {
            m_thread.sleepFor(pause);
        }
    }
    return m_protocol->setMeasurement(false) ? 0 : -1;
}

void ROD4Scanner::applyPendingRange()
{
    int start = 0;
    int end = 0;
    {
        SharedGuard lock(m_sharedLock);
        // A passage being recorded keeps the range its record header names.
        if (m_record)
            return;
        start = m_pendingStart;
        end = m_pendingEnd;
        m_rangePending = false;
        if (start == m_config->start && end == m_config->end)
            return;
        if (!beams::validRange(start, end)) {
            qCWarning(lcSideScanner) << "range" << start << end << "outside the beam tables: not applied";
            return;
        }
        m_config->background = rod4geometry::carryBackground(m_config->background, m_config->start, start,
                                                             end - start);
        m_config->start = start;
        m_config->end = end;
        m_config->count = end - start;
    }
    if (!switchSegment(*m_protocol, *m_connection, m_thread, start, end))
        qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner: new range" << start << end
                                 << "not accepted by the connection";
    emit RangeChanged(start, end);
}

void ROD4Scanner::connectionFailed()
{
    qCWarning(lcSideScanner) << (m_left ? "left" : "right") << "scanner connection lost";
    emit ConnectionLost();
    if (!m_engine)
        return;
    // The lost side sees nothing any more: empty its presence history so that the passage
    // ends (and its records close) once the other side has lost the vehicle too.
    SharedGuard lock(m_sharedLock);
    m_objectFound = false;
    if (m_config->state != 9)
        return;
    for (int i = 0; i < kPresenceWindow; ++i) {
        if (!m_engine->trackPresence(m_left, false, kPresenceWindow)) {
            m_engine->finishVehicle();
            break;
        }
    }
    m_state = m_config->state;
}

int ROD4Scanner::handleScan(const char *payload, int length, bool *backgroundDone)
{
    SideScannerConfig &c = *m_config;
    const int state = c.state;
    if (!m_thread.stopRequested())
        m_state = state;
    if (!rod4geometry::rangeInTables(c.start, c.count, 0))
        return 0;
    if (c.background.empty())
        c.background.assign(size_t(c.count), 0);
    ScanTelegram scan;
    const auto mode = m_cartesian ? Lidar::ROD4::ScanMode::Cartesian : Lidar::ROD4::ScanMode::Polar;
    // Answers to commands reach the loop like scans; they are too short to decode.
    if (!Lidar::ROD4::decodeScanTelegram(payload, length, c.count, mode, &scan))
        return 0;
    ++m_telegrams;
    publishScan(scan);
    int pause = 0;
    switch (state) {
    case 5:
        if (accumulateBackground(scan))
            *backgroundDone = true;
        else
            emit Scanning(0);
        break;
    case 6:
        emit Waiting();
        pause = 1;
        break;
    case 8:
        closeRecord();
        emit Waiting();
        pause = 1;
        break;
    case 9:
        measure(scan);
        pause = 1;
        break;
    default:
        break;
    }
    if (!m_thread.stopRequested())
        m_state = c.state;
    return pause;
}

void ROD4Scanner::publishScan(const ScanTelegram &scan)
{
    const SideScannerConfig &c = *m_config;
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
    SideScannerConfig &c = *m_config;
    if (c.backgroundReady)
        return true;
    if (c.background.empty())
        return false;
    ++m_backgroundFrames;
    const int n = qMin(int(c.background.size()), int(scan.profile.beams.size()));
    if (m_backgroundFrames <= BackgroundFrames) {
        for (int i = 0; i < n; ++i) {
            const int d = scan.profile.beams[size_t(i)].distance;
            qint32 &b = c.background[size_t(i)];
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
        b /= BackgroundFrames;
    c.backgroundReady = true;
    // The thread holds the shared lock already.
    writeBackgroundFile();
    return true;
}

bool ROD4Scanner::findVehicleBeams(std::vector<BeamSample> &beams, const SideScannerConfig &c,
                                   int minimumBeams)
{
    const int count = qMin(c.count, int(beams.size()));
    if (c.background.empty() || !c.backgroundReady || int(c.background.size()) < count || count < 2
        || !rod4geometry::rangeInTables(c.start, count, 0))
        return false;
    const double s = c.side ? 1.0 : -1.0;
    const auto *sn = beams::kSin;
    const auto *cs = beams::kCos;

    for (int i = 0; i < count; ++i) {
        const int k = c.start + i;
        const double d = beams[size_t(i)].distance;
        beams[size_t(i)].object = 0;
        beams[size_t(i)].x = qint16(clampToInt(s * d * cs[k] - c.lateralOffset));
        beams[size_t(i)].y = qint16(clampToInt(c.mountingHeight - d * sn[k]));
        beams[size_t(i)].spread = 0;
    }

    auto dist = [&](int i) { return int(beams[size_t(i)].distance); };
    int candidates = 0;
    for (int i = 0; i < count; ++i) {
        const int d = dist(i);
        if (c.background[size_t(i)] - d <= 100)
            continue;
        const int k = c.start + i;
        bool cand = false;
        if (i == 0) {
            const int d1 = dist(1);
            const int kn = qMin(k + 1, beams::kBeamCount - 1);
            const int t = qMax(clampToInt(d1 * kArc / sn[k]), clampToInt(d1 * kArc / cs[kn]));
            cand = std::abs(d - d1) < t;
        } else if (i == count - 1) {
            const int t = qMax(clampToInt(d * kArc / sn[k - 1]), clampToInt(d * kArc / cs[k]));
            cand = std::abs(d - dist(i - 1)) < t;
        } else {
            const BeamSample &p = beams[size_t(i)];
            const BeamSample &a = beams[size_t(i - 1)];
            const BeamSample &b = beams[size_t(i + 1)];
            const qint64 dot1 = qint64(p.x - a.x) * (b.x - a.x) + qint64(p.y - a.y) * (b.y - a.y);
            const qint64 dot2 = qint64(p.x - b.x) * (a.x - b.x) + qint64(p.y - b.y) * (a.y - b.y);
            cand = dot1 >= 0 && dot2 >= 0;
        }
        if (cand) {
            beams[size_t(i)].object = 1;
            ++candidates;
        }
    }
    if (candidates < minimumBeams)
        return false;

    // Small groups: flagged beams less than 15 apart form a group; groups under six beams
    // above beam 15 are clutter. The group still open at the end of the walk stays.
    int g = 0;
    int lo = count - 1;
    int hi = count - 1;
    for (int i = count - 1; i >= 16; --i) {
        if (!beams[size_t(i)].object)
            continue;
        if (g == 0) {
            g = 1;
            lo = hi = i;
        } else if (lo - i < 15) {
            ++g;
            lo = i;
        } else {
            if (g < 6)
                for (int j = lo; j <= hi; ++j)
                    beams[size_t(j)].object = 0;
            g = 0;
            lo = hi = i;
        }
    }
    if (count <= 3)
        return true;

    // Spread: mean distance to the next three flagged beams; outliers are dropped.
    qint64 spreadSum = 0;
    int flagged = 0;
    for (int j = 0; j < count; ++j) {
        if (!beams[size_t(j)].object)
            continue;
        qint64 sum = 0;
        int followers = 0;
        for (int e = j + 1; e < count && followers < 3; ++e) {
            if (!beams[size_t(e)].object)
                continue;
            const double dx = beams[size_t(j)].x - beams[size_t(e)].x;
            const double dy = beams[size_t(j)].y - beams[size_t(e)].y;
            sum += clampToInt(std::sqrt(dx * dx + dy * dy));
            ++followers;
        }
        beams[size_t(j)].spread = qint32(sum / (followers + 1));
        spreadSum += beams[size_t(j)].spread;
        ++flagged;
    }
    if (flagged > 0) {
        const qint64 mean = spreadSum / flagged;
        for (int j = 0; j < count; ++j)
            if (beams[size_t(j)].object && beams[size_t(j)].spread > 2 * mean)
                beams[size_t(j)].object = 0;
    }
    return true;
}

void ROD4Scanner::measure(ScanTelegram &scan)
{
    SideScannerConfig &c = *m_config;
    auto &beams = scan.profile.beams;
    const bool found = findVehicleBeams(beams, c, startMinimumBeams());
    m_objectFound = found;
    if (found) {
        emit Scanning(m_currentPosition);
        if (m_frame) {
            QMutexLocker lock(m_profileLock);
            ScanFrame &f = *m_frame;
            f.points.clear();
            const double s = m_left ? 1.0 : -1.0;
            int maxHeight = 0;
            int extreme = m_left ? -9999 : 9999;
            int sum = 0;
            int n = 0;
            const int count = qMin(c.count, int(beams.size()));
            for (int i = 0; i < count; ++i) {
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
            if (n > 1)
                f.meanHeight = sum / n;
            f.position = m_currentPosition;
            f.time = m_timeStamp;
            f.side = m_left;
            f.maxHeight = maxHeight;
            f.extremeX = extreme;
        }
    }
    if (!m_engine)
        return;
    if (m_engine->trackPresence(m_left, found, kPresenceWindow)) {
        if (found) {
            m_engine->collectFrame(m_left);
            if (m_record)
                appendFrameLine(scan);
        }
    } else {
        m_engine->finishVehicle();
    }
}

void ROD4Scanner::appendFrameLine(const ScanTelegram &scan)
{
    QByteArray line;
    line.reserve(16 + 6 * int(scan.profile.beams.size()));
    line += (m_left ? "1\t" : "0\t");
    line += devices::recordTime(m_timeStamp);
    line += '\t';
    line += QByteArray::number(int(m_currentPosition));
    line += '\t';
    for (const BeamSample &b : scan.profile.beams) {
        line += QByteArray::number(b.distance);
        line += '\t';
    }
    line += '\n';
    m_record->write(line);
    ++m_recordedFrames;
}
