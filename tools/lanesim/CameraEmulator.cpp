/*
 * Emulates one lane camera as a small HTTP server and draws its snapshots. Accepted connections
 * become Client records. read gathers a request up to the blank line after the headers. answer
 * then runs, after an optional delay, checks the method and the Digest authorisation against
 * nonces issued by challenge, writes a reply chosen by the mode and closes. paint hands scenes to
 * a low-priority painter thread that stores the encoded JPEG under a mutex, and picture() returns
 * the latest one. Counters track requests, refusals, served pictures and huge answers cut short.
 */
#include "tools/lanesim/CameraEmulator.h"
#include "tools/lanesim/SimLog.h"
#include "platform/HandOver.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace lanesim {

namespace {

// Must match both the realm the client echoes back and the one hashed into HA1.
const char kRealm[] = "lanesim camera";
// 100 MiB, announced as Content-Length in Huge mode and then sent as zero bytes.
constexpr qint64 kHugeBytes = 100LL * 1024 * 1024;

QByteArray md5(const QByteArray &b)
{
    return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex();
}

// Every reply announces Connection: close. Each header line in extra must end in CRLF.
QByteArray response(int code, const QByteArray &reason, const QByteArray &type, const QByteArray &body,
                    const QByteArray &extra = {})
{
    return "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Type: " + type
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n"
        + body;
}

} // namespace

QByteArray drawCameraPicture(const CameraScene &s)
{
    QImage image(640, 480, QImage::Format_RGB32);
    image.fill(QColor(120, 130, 140));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Road and lane lines in perspective.
    p.setBrush(QColor(70, 70, 75));
    p.setPen(Qt::NoPen);
    // A trapezoid from the full bottom edge up to a horizon at y = 200.
    p.drawPolygon(QPolygonF({QPointF(0, 480), QPointF(640, 480), QPointF(400, 200), QPointF(240, 200)}));
    if (s.vehicle && s.distance > 0) {
        // Nearer is bigger: 1 pixel per 10 mm at 5 m.
        const double scale = std::clamp(5000.0 / std::max(s.distance, 1000.0), 0.05, 5.0) / 10.0;
        const double w = s.width * scale, h = s.height * scale;
        // The vehicle stands on the bottom edge (480) at 5000 mm or nearer, at 340 at 10000 mm,
        // and nears the horizon at 200 farther away.
        const double ground = 200 + 280 * std::clamp(5000.0 / std::max(s.distance, 1.0), 0.0, 1.0);
        const QRectF body(320 - w / 2, ground - h, w, h);
        p.setBrush(s.camera == 1 ? QColor(40, 90, 160) : QColor(150, 60, 50));
        p.drawRect(body);
        p.setBrush(QColor(200, 220, 240));
        if (s.camera == 1) // the windscreen faces the front camera
            p.drawRect(QRectF(body.left() + w * 0.1, body.top() + h * 0.1, w * 0.8, h * 0.3));
        const QRectF plate(320 - w * 0.3, ground - h * 0.2, w * 0.6, h * 0.12);
        p.setBrush(QColor(20, 60, 200));
        p.drawRect(plate);
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        // Sized so the whole plate fits: a Chinese plate is about seven characters wide.
        f.setPixelSize(std::max(6, int(std::min(plate.height() * 0.8, plate.width() / (0.75 * std::max<qsizetype>(s.plate.size(), 7))))));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(plate, Qt::AlignCenter, s.plate);
    }
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(10, 8, 620, 30), Qt::AlignLeft, s.name);
    p.drawText(QRect(10, 8, 620, 30), Qt::AlignRight, s.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
    p.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Quality 80. Encoding happens on whichever thread calls this function.
    image.save(&buffer, "JPEG", 80);
    return jpeg;
}

// input collects every byte received, hugeLeft counts Huge-mode body bytes still to send, and
// answered stops a second request on the connection from being answered.
struct CameraEmulator::Client
{
    QTcpSocket *socket = nullptr;
    QByteArray input;
    qint64 hugeLeft = 0;
    bool answered = false;
};

CameraEmulator::CameraEmulator(int number, QObject *parent) : QObject(parent), m_number(number)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CameraEmulator::accept);
    // The painter has no parent and lives on the painter thread. It is deleted there when that
    // thread finishes.
    m_painter = new QObject;
    m_painter->moveToThread(&m_painterThread);
    connect(&m_painterThread, &QThread::finished, m_painter, &QObject::deleteLater);
    m_painterThread.setObjectName(QStringLiteral("camera %1 painter").arg(number));
    m_painterThread.start(QThread::LowPriority);
}

CameraEmulator::~CameraEmulator()
{
    // The thread is stopped before the clients so no drawing job runs while the object is torn
    // down.
    m_painterThread.quit();
    m_painterThread.wait();
    dropAll();
}

void CameraEmulator::dropAll()
{
    // Aborting a socket reports its end at once, which removes it from the list.
    QList<QPointer<QTcpSocket>> sockets;
    // The copy keeps the loop off m_clients, which each abort changes. QPointer skips sockets
    // already deleted.
    for (auto &c : m_clients)
        sockets << c->socket;
    for (const QPointer<QTcpSocket> &s : sockets)
        if (s)
            s->abort();
}

bool CameraEmulator::listen(const QHostAddress &address, quint16 port)
{
    m_address = address;
    if (!m_server.listen(address, port))
        return false;
    // After a request for port 0 this stores the port actually chosen.
    m_port = m_server.serverPort(); // the same port again after "off" and "on"
    return true;
}

void CameraEmulator::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

void CameraEmulator::setMode(Mode mode)
{
    const Mode old = m_mode;
    m_mode = mode;
    // Only Off closes the port and drops clients. Moving between other modes keeps both. If
    // listening again fails, this is logged and the new mode still applies.
    if (mode == Mode::Off && m_server.isListening()) {
        m_server.close();
        dropAll();
    } else if (old == Mode::Off && mode != Mode::Off && !m_server.isListening()) {
        if (!m_server.listen(m_address, m_port))
            qCWarning(lcSim, "camera %d cannot listen again", m_number);
    }
}

void CameraEmulator::paint(const CameraScene &scene)
{
    // exchange returns the old flag: while a drawing is pending, new scenes are dropped. So at
    // most one job is queued, and the lambda holds its own copy of the scene.
    if (m_painting.exchange(true))
        return;
    handover::post(m_painter, [this, scene] {
        const QByteArray jpeg = drawCameraPicture(scene);
        {
            std::lock_guard<std::mutex> lock(m_pictureMutex);
            m_picture = jpeg;
        }
        m_painting = false;
    });
}

QByteArray CameraEmulator::picture() const
{
    std::lock_guard<std::mutex> lock(m_pictureMutex);
    // Returns a copy made under the lock. It is empty until the first drawing is stored.
    return m_picture;
}

void CameraEmulator::accept()
{
    // Takes every pending connection, since one signal may cover several.
    while (QTcpSocket *s = m_server.nextPendingConnection()) {
        auto c = std::make_unique<Client>();
        c->socket = s;
        Client *raw = c.get();
        m_clients.push_back(std::move(c));
        // raw stays valid while its unique_ptr is in m_clients, that is until drop erases it.
        connect(s, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(s, &QTcpSocket::disconnected, this, [this, raw] { drop(raw); });
        connect(s, &QTcpSocket::bytesWritten, this, [raw] {
            // The huge answer is written as the client takes it.
            if (raw->hugeLeft <= 0 || raw->socket->bytesToWrite() > 256 * 1024)
                return;
            const qint64 n = std::min<qint64>(raw->hugeLeft, 64 * 1024);
            raw->hugeLeft -= n;
            raw->socket->write(QByteArray(int(n), '\0'));
            if (raw->hugeLeft <= 0)
                raw->socket->disconnectFromHost();
        });
    }
}

void CameraEmulator::drop(Client *c)
{
    // Bytes still unsent at disconnect mean the client left mid-body.
    if (c->hugeLeft > 0)
        ++m_hugeCutShort;
    // deleteLater because this runs inside the socket's own signal.
    c->socket->deleteLater();
    for (auto it = m_clients.begin(); it != m_clients.end(); ++it)
        if (it->get() == c) {
            m_clients.erase(it);
            return;
        }
}

void CameraEmulator::read(Client *c)
{
    c->input += c->socket->readAll();
    if (c->answered)
        return;
    // Headers over 16 KiB without their blank line abort the connection. Bytes after an answered
    // request are collected but ignored.
    if (c->input.size() > 16 * 1024) {
        c->socket->abort();
        return;
    }
    if (!c->input.contains("\r\n\r\n"))
        return;
    c->answered = true;
    ++m_requests;
    // Hang still counts the request.
    if (m_mode == Mode::Hang)
        return; // the connection stays open and silent
    QPointer<QTcpSocket> socket(c->socket);
    // drop frees c when the client leaves during the delay. The guarded socket becomes null once
    // that socket is deleted, which keeps the timer from using a freed c.
    if (m_delayMs > 0)
        QTimer::singleShot(m_delayMs, this, [this, c, socket] {
            if (socket)
                answer(c);
        });
    else
        answer(c);
}

void CameraEmulator::answer(Client *c)
{
    // Lines are split on LF and trimmed where used, which removes the CR. The header name is
    // matched in any case, mid(14) skips "authorization:", and the last such header wins.
    const QList<QByteArray> lines = c->input.left(c->input.indexOf("\r\n\r\n")).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    QByteArray authorization;
    for (const QByteArray &l : lines)
        if (l.toLower().startsWith("authorization:"))
            authorization = l.mid(14).trimmed();
    QByteArray reply;
    if (first.value(0) != "GET") {
        reply = response(405, "Method Not Allowed", "text/plain", "GET only\n");
    } else if (!authorised(authorization, first.value(0))) {
        ++m_refused;
        // Each refusal issues a fresh nonce in its challenge.
        reply = response(401, "Unauthorized", "text/plain", "authorisation required\n",
                         "WWW-Authenticate: Digest realm=\"" + QByteArray(kRealm) + "\", qop=\"auth\", nonce=\""
                             + challenge() + "\", algorithm=MD5\r\n");
    } else if (m_mode == Mode::Broken) {
        reply = response(200, "OK", "image/jpeg", "this is no picture");
    } else if (m_mode == Mode::Huge) {
        // Bypasses response(): writes the headers and the first 64 KiB here, and leaves the rest
        // to the bytesWritten handler.
        c->socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: "
                         + QByteArray::number(kHugeBytes) + "\r\nConnection: close\r\n\r\n");
        c->hugeLeft = kHugeBytes;
        c->socket->write(QByteArray(64 * 1024, '\0'));
        c->hugeLeft -= 64 * 1024;
        return;
    } else {
        const QByteArray jpeg = picture();
        if (jpeg.isEmpty()) {
            // 503 until the painter thread has stored its first picture.
            reply = response(503, "Service Unavailable", "text/plain", "no picture yet\n");
        } else {
            ++m_served;
            reply = response(200, "OK", "image/jpeg", jpeg);
        }
    }
    c->socket->write(reply);
    c->socket->disconnectFromHost();
}

QByteArray CameraEmulator::challenge()
{
    // A random 64-bit number in hex. Past 1000 entries the set is cleared, so older nonces stop
    // working and their clients get a new 401. A nonce is not removed when used.
    const QByteArray nonce = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    if (m_nonces.size() > 1000)
        m_nonces.clear();
    m_nonces.insert(nonce);
    return nonce;
}

bool CameraEmulator::authorised(const QByteArray &header, const QByteArray &method) const
{
    if (!header.startsWith("Digest "))
        return false;
    QMap<QByteArray, QByteArray> f;
    // Group 3 is a quoted value and group 4 a bare one. Group 3 is null when the bare form
    // matched.
    static const QRegularExpression field(QStringLiteral("(\\w+)=(\"([^\"]*)\"|([^,\\s]*))"));
    auto it = field.globalMatch(QString::fromLatin1(header.mid(7)));
    while (it.hasNext()) {
        const auto m = it.next();
        f.insert(m.captured(1).toLatin1(), (m.captured(3).isNull() ? m.captured(4) : m.captured(3)).toLatin1());
    }
    if (f.value("username") != m_user.toUtf8() || f.value("realm") != kRealm || !m_nonces.contains(f.value("nonce")))
        return false;
    // HA1 = MD5(user:realm:password) and HA2 = MD5(method:uri), both lowercase hex. With qop the
    // response also hashes nc, cnonce and qop, and it must equal the client's value exactly.
    const QByteArray ha1 = md5(m_user.toUtf8() + ':' + kRealm + ':' + m_password.toUtf8());
    const QByteArray ha2 = md5(method + ':' + f.value("uri"));
    const QByteArray expected = f.contains("qop")
        ? md5(ha1 + ':' + f.value("nonce") + ':' + f.value("nc") + ':' + f.value("cnonce") + ':' + f.value("qop") + ':'
              + ha2)
        : md5(ha1 + ':' + f.value("nonce") + ':' + ha2);
    return expected == f.value("response");
}

} // namespace lanesim
