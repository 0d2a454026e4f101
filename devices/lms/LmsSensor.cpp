/*
 * Drives the front scanner over its TCP link. startActivity queues the start-up telegrams, each
 * framed by STX and ETX, and opens the optional recording. Received chunks arrive as LmsFrameEvent
 * and are cut into whole telegrams in m_pending. handleMessage decodes scan data into m_scan,
 * searches it against the background built from the fan geometry and emits Scanning with the front
 * distance, or 0 when nothing is found.
 */
#include "devices/lms/LmsSensor.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/FrontFan.h"
#include "devices/lms/LmsFrameEvent.h"
#include "devices/lms/LmsSocket.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtEndian>

namespace lms {

namespace {

constexpr char STX = 0x02;
constexpr char ETX = 0x03;

// A telegram of the whole output range is a few kilobytes; input that grows far beyond
// that without an ETX is not a telegram and is dropped.
constexpr qsizetype MaxPending = 1 << 20;

// Built once on first use and shared by buildBackground and IsObjectIn, so both work with the same
// geometry.
const FrontFan &fan()
{
    // 570 beams of 1/6°, 343.77 beam steps per radian.
    static const FrontFan f(LmsSensor::BeamCount, 1.0 / 6.0, 6, 343.77);
    return f;
}

// Position in this list is the LmsScan channel index; names not listed give -1 and their values
// are skipped.
int channelIndex(const QByteArray &name)
{
    static const char *const names[] = {"DIST1", "DIST2", "DIST3", "DIST4",
                                        "DIST5", "RSSI1", "RSSI2"};
    for (int c = 0; c < LmsScan::ChannelCount; ++c)
        if (name == names[c])
            return c;
    return -1;
}

} // namespace

quint32 parseHexToken(const QByteArray &token)
{
    quint32 v = 0;
    // Letters must be uppercase, so "1F" gives 31 but "1f" gives 1; more than eight digits keep
    // only the low 32 bits.
    for (char ch : token) {
        if (ch >= '0' && ch <= '9')
            v = v * 16 + quint32(ch - '0');
        else if (ch >= 'A' && ch <= 'F')
            v = v * 16 + quint32(ch - 'A' + 10);
    }
    return v;
}

bool decodeScanData(const QList<QByteArray> &tokens, LmsScan *scan)
{
    *scan = LmsScan();
    const qint64 n = tokens.size();
    // Indexes are 64-bit so that counts read from the telegram cannot wrap them.
    auto at = [&](qint64 i) { return i < n ? parseHexToken(tokens[i]) : 0u; };
    scan->frequency = at(16);
    const qint64 encoders = at(18);
    // Each encoder takes two tokens before the channel count.
    const qint64 channelsAt = 19 + 2 * encoders;
    if (channelsAt >= n)
        return false;
    const qint64 channels = at(channelsAt);
    qint64 before = 0;
    for (qint64 c = 0; c < channels; ++c) {
        // Each channel block starts after the six header tokens and all values of the blocks
        // before it; with no encoders and 570 values in the first, the second starts at 20 + 6 +
        // 570 = 596.
        const qint64 b = 20 + 2 * encoders + 6 * c + before;
        // A block whose header runs past the end stops decoding; the channels already filled stay,
        // and the result is still true.
        if (b + 5 >= n)
            break;
        const int which = channelIndex(tokens[b]);
        // A scale token equal to "40000000" doubles every value of the channel; any other leaves
        // them unchanged.
        const quint32 factor = tokens[b + 1] == "40000000" ? 2 : 1;
        scan->startAngle = at(b + 3);
        scan->angularStep = at(b + 4);
        const qint64 count = at(b + 5);
        if (which >= 0) {
            std::vector<quint16> &v = scan->values[size_t(which)];
            // A count larger than the tokens left is cut to what is there, and a negative
            // remainder gives an empty channel.
            const qint64 available = qMin(count, n - (b + 6));
            v.resize(size_t(qMax<qint64>(available, 0)));
            for (qint64 i = 0; i < available; ++i)
                // A doubled value beyond the 16-bit range reads as out of reach, not wrapped
                // round to a near echo.
                v[size_t(i)] = quint16(qMin<quint64>(quint64(parseHexToken(tokens[b + 6 + i])) * factor, 65535));
            scan->present[size_t(which)] = true;
        }
        before += count;
    }
    return true;
}

LmsSensor::LmsSensor(const QString &name, const QString &host, int port, bool recording,
                     QObject *parent)
    : AbstractLmsSensor(name, parent), m_host(host), m_port(port), m_recording(recording),
      m_link(new LmsSocket(this)), m_recordName(name + QStringLiteral("_data.utc"))
{
    // The link posts its received bytes to this sensor as the receiver, and its connected signal
    // goes to configure().
    QObject::connect(m_link, &LmsSocket::configuration, this, &LmsSensor::configure);
}

LmsSensor::~LmsSensor()
{
    m_record.close();
    delete m_link;
}

void LmsSensor::sendFramed(const QString &text, const QString &logText)
{
    // A null logText makes the link log the framed telegram itself; a given one replaces the text
    // only in the log.
    const QString framed = QChar(STX) + text + QChar(ETX);
    m_link->sendToServer(framed, logText.isNull() ? QString() : QChar(STX) + logText + QChar(ETX));
}

void LmsSensor::startActivity()
{
    // The telegrams below are queued right after the connect starts and go out, in this order,
    // once the socket stands.
    m_link->connectToServer(m_host, m_port);
    // The access-mode password hash is a secret of the lane's installation: it comes from
    // the settings and never reaches the log.
    const QString hash = StationSettings::stringValue(keys::LmsAccessHash);
    sendFramed(QStringLiteral("sMN SetAccessMode 03 ") + hash,
               QStringLiteral("sMN SetAccessMode 03 ********"));
    sendFramed(QStringLiteral("sWN LMPoutputRange 1 683 DBBA0 1C3A90"));
    sendFramed(QStringLiteral("sMN mEEwriteall"));
    sendFramed(QStringLiteral("sMN Run"));
    sendFramed(QStringLiteral("sEN LMDscandata 1"));
    // The recording is opened once and appended to, so a restart keeps the earlier data in the
    // same file.
    if (m_recording && !m_record.isOpen()) {
        m_record.setFileName(m_recordName);
        // A recording that cannot be written must not stop the measurement: say so and
        // go on without it.
        if (!m_record.open(QIODevice::WriteOnly | QIODevice::Append))
            qCWarning(lcLms511).noquote() << "cannot open the recording" << m_recordName << ":"
                                          << m_record.errorString() << "- going on without it";
    }
}

bool LmsSensor::waitAnswering(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTcpSocket *socket = m_link->socket();
    if (socket->state() != QAbstractSocket::ConnectedState && !socket->waitForConnected(timeoutMs))
        return false;
    // The start-up telegrams queued before the connection go out while this waits; a
    // device that accepted the connection but never answers them is no front scanner.
    const int left = int(qMax<qint64>(0, timeoutMs - timer.elapsed()));
    // Bytes already buffered count as an answer at once; otherwise the wait is whatever the
    // connect left, never below 0.
    return socket->bytesAvailable() > 0 || socket->waitForReadyRead(left);
}

void LmsSensor::stopActivity()
{
    sendFramed(QStringLiteral("sEN LMDscandata 0"));
    m_link->closeSocket();
    m_record.close();
}

bool LmsSensor::buildBackground(int x, int y)
{
    // The background covers m_count beams from m_rangeStart with the rotation applied, using the
    // values these fields were initialised with.
    m_background = fan().background(x, y, m_rangeStart, m_count, m_rotate, lcLms511());
    return true;
}

bool LmsSensor::IsObjectIn(int minimum)
{
    // Only the first distance channel is searched; when it is empty the search gets size 0.
    const std::vector<quint16> &d = m_scan.values[LmsScan::DIST1];
    return fan().nearestAlongLane(d.data(), int(d.size()), m_background, m_rangeStart, m_count,
                                  m_rotate, minimum, &m_position);
}

void LmsSensor::customEvent(QEvent *event)
{
    if (event->type() != LmsFrameEvent::EventType)
        return AbstractLmsSensor::customEvent(event);
    m_pending += static_cast<LmsFrameEvent *>(event)->bytes();
    QList<QByteArray> messages;
    for (;;) {
        // Bytes before the first STX can never belong to a telegram and are dropped.
        const qsizetype s = m_pending.indexOf(STX);
        if (s < 0) {
            m_pending.clear(); // nothing here can start a telegram
            break;
        }
        const qsizetype e = m_pending.indexOf(ETX, s + 1);
        if (e < 0) {
            // An unfinished telegram is kept from its STX on, so the next chunk can complete it.
            m_pending.remove(0, s);
            if (m_pending.size() > MaxPending) {
                qCWarning(lcLms511) << "telegram without end dropped," << m_pending.size() << "bytes";
                m_pending.clear();
            }
            break;
        }
        // The cut keeps both STX and ETX, which the prefix test in handleMessage relies on.
        messages.append(m_pending.mid(s, e - s + 1));
        m_pending.remove(0, e + 1);
    }
    // All complete telegrams are cut first, then handled in their order of arrival.
    for (const QByteArray &m : std::as_const(messages))
        handleMessage(m);
}

void LmsSensor::handleMessage(const QByteArray &message)
{
    // Only answer and event telegrams are handled, and only those with more than five tokens.
    if (!message.startsWith("\x02sRA") && !message.startsWith("\x02sSN"))
        return;
    const QList<QByteArray> tokens = message.split(' ');
    if (tokens.size() <= 5)
        return;
    if (tokens[1] == "LMDscandata") {
        decodeScanData(tokens, &m_scan);
        // When an object is found at position 0 or below nothing is emitted, while finding no
        // object emits 0.
        if (IsObjectIn(2)) {
            qCDebug(lcLms511) << "object in" << m_position;
            if (m_position > 0)
                emit Scanning(m_position);
        } else {
            emit Scanning(0);
        }
        if (m_record.isOpen())
            appendToRecord();
    } else if (tokens[1] == "LMPscancfg") {
        qCDebug(lcLms511) << "Scan configuration message !";
        qCDebug(lcLms511).nospace() << "(Scan config) Frequency : " << parseHexToken(tokens.value(2))
                                    << ", Resolution : " << parseHexToken(tokens.value(4));
        qCDebug(lcLms511).nospace() << "(Scan config) Start angle : " << parseHexToken(tokens.value(5))
                                    << ", Stop angle : " << parseHexToken(tokens.value(6));
    }
}

void LmsSensor::appendToRecord()
{
    // Each present channel's values go out as 16-bit little-endian words in channel order,
    // followed by a fixed four-byte marker, so each scan makes one record entry.
    QByteArray out;
    for (int c = 0; c < LmsScan::ChannelCount; ++c) {
        if (!m_scan.present[size_t(c)])
            continue;
        for (quint16 v : m_scan.values[size_t(c)]) {
            char le[2];
            qToLittleEndian(v, le);
            out.append(le, 2);
        }
    }
    out.append("\x00\x43\x54\x55", 4);
    m_record.write(out);
}

} // namespace lms
