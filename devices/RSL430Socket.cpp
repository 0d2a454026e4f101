#include "devices/RSL430Socket.h"

#include "config/StationSettings.h"
#include "devices/AcquisitionLog.h"
#include "devices/FrontFan.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>

#include <cstring>

namespace {

const FrontFan &fan()
{
    // 900 beams of 0.1°, 572.958 beam steps per radian.
    static const FrontFan f(RSL430Socket::BeamCount, 0.1, 8, 572.958);
    return f;
}

// A device that restarts numbers its scans from the beginning again; a scan number this
// far below the current one is taken as such a restart rather than as a late datagram.
constexpr quint32 RestartGap = 1000;

} // namespace

RSL430Socket::RSL430Socket(int port, QObject *parent)
    : QObject(parent), m_socket(new QUdpSocket(this)), m_port(port)
{
    m_rangeEnd = clampToInt(StationSettings::numberValue(keys::FrontEndRsl430));
    m_count = m_rangeEnd - m_rangeStart;
    connect(m_socket, &QUdpSocket::connected, this, &RSL430Socket::socketConnected);
    connect(m_socket, &QUdpSocket::disconnected, this, &RSL430Socket::socketConnectionClosed);
    connect(m_socket, &QUdpSocket::readyRead, this, &RSL430Socket::socketReadyRead);
    connect(m_socket, &QUdpSocket::errorOccurred, this, &RSL430Socket::socketError);
}

RSL430Socket::~RSL430Socket()
{
    closeSocket();
}

bool RSL430Socket::connectToServer(const QString &ip, int port)
{
    qCDebug(lcRsl430) << "trying to connect to server";
    m_port = port;
    if (!m_socket->bind(QHostAddress(ip), quint16(port))) {
        // No datagram will arrive; say so instead of waiting silently for positions.
        qCWarning(lcRsl430) << "cannot bind" << ip << port << m_socket->errorString();
        return false;
    }
    return true;
}

quint16 RSL430Socket::localPort() const
{
    return m_socket->localPort();
}

bool RSL430Socket::buildBackground(int x, int y)
{
    m_rangeStart = 0;
    m_count = BeamCount; // the range end keeps its value
    m_background = fan().background(x, y, m_rangeStart, m_count, m_rotate, lcRsl430());
    return true;
}

void RSL430Socket::setRangeStart(int i)
{
    m_rangeStart = i;
    m_count = m_rangeEnd - m_rangeStart;
}

void RSL430Socket::setRangeEnd(int i)
{
    m_rangeEnd = i;
    m_count = m_rangeEnd - m_rangeStart;
}

void RSL430Socket::setScannerRotate(int i)
{
    m_rotate = i;
}

bool RSL430Socket::IsObjectIn(int count)
{
    // Beams 0 … 900 hold data; the search reads no further.
    return fan().nearestAlongLane(m_distances.data(), FirstPartBeams + SecondPartBeams,
                                  m_background, m_rangeStart, m_count, m_rotate, count,
                                  &m_position);
}

void RSL430Socket::closeSocket()
{
    m_socket->close();
}

void RSL430Socket::store(int part, const char *values, int n)
{
    quint16 *dst = m_distances.data() + (part == 0 ? 0 : FirstPartBeams);
    for (int i = 0; i < n; ++i)
        dst[i] = qFromLittleEndian<quint16>(values + 2 * i);
}

void RSL430Socket::socketReadyRead()
{
    while (m_socket->hasPendingDatagrams()) {
        const QByteArray d = m_socket->receiveDatagram().data();
        if (d.size() < HeaderSize) {
            qCDebug(lcRsl430) << "datagram shorter than its header dropped:" << d.size();
            continue;
        }
        const char *p = d.constData();
        const qint64 length = qFromLittleEndian<quint32>(p);
        const quint16 type = qFromLittleEndian<quint16>(p + 12);
        const quint16 part = qFromLittleEndian<quint16>(p + 14);
        const quint32 number = qFromLittleEndian<quint32>(p + 16);
        if (type != 6 || part > 1)
            continue;
        const qint64 values = (length - HeaderSize) / 2;
        const int expected = part == 0 ? FirstPartBeams : SecondPartBeams;
        // A length field that promises more than arrived is a wrong size as well: the
        // distances would otherwise be read past the end of the datagram.
        if (values != expected || d.size() < HeaderSize + 2 * expected) {
            emit SettingError(part);
            return;
        }
        if (number == m_scanNumber) {
            store(part, p + HeaderSize, expected);
            if (IsObjectIn(2)) {
                qCDebug(lcRsl430) << "object in" << m_position;
                if (m_position > 0)
                    emit Scanning(m_position);
            } else {
                emit Scanning(0);
            }
        } else if (number > m_scanNumber || m_scanNumber - number > RestartGap) {
            m_scanNumber = number;
            store(part, p + HeaderSize, expected);
        }
    }
}

int RSL430Socket::socketConnected()
{
    qCDebug(lcRsl430).noquote() << "we are connected to the server " << m_socket->peerName()
                                << " at the port " << m_socket->peerPort() << " via the socket "
                                << m_socket->socketDescriptor();
    return 1;
}

void RSL430Socket::socketConnectionClosed()
{
    qCDebug(lcRsl430) << "the connection was closed";
}

void RSL430Socket::socketError(QAbstractSocket::SocketError e)
{
    qCWarning(lcRsl430, "socket error number %d", int(e));
}
