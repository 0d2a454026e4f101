/*
 * Serves the camera interface over HTTP. init creates a Camera with its own timer, and
 * connectStream turns the record into a snapshot URL and starts polling. poll issues one GET per
 * camera and collects the body. finished checks the reply and passes the bytes to a one-thread
 * decoder pool, whose result is queued back to this object's thread. That queued step updates the
 * counters, the newest-picture map, streamOutcome and the picture signal. capturePictureToFile
 * reads only that map, under its mutex.
 */
#include "integration/HttpCameraClient.h"

#include "config/StationSettings.h"
#include "integration/PeripheralsLog.h"

#include <QAuthenticator>
#include <QImage>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

namespace {

const char kAuthTried[] = "cameraAuthTried";
const char kHandle[] = "cameraHandle";

} // namespace

HttpCameraSettings HttpCameraSettings::read()
{
    HttpCameraSettings s;
    s.urlPattern = StationSettings::stringValue(keys::CameraSnapshotUrl);
    // Stored values are floored: a stored 0 gives a 20 ms interval and a 100 ms timeout. maxBytes
    // and freshMs keep their defaults.
    s.intervalMs = std::max(20, StationSettings::intValue(keys::CameraPollInterval));
    s.timeoutMs = std::max(100, StationSettings::intValue(keys::CameraTimeout));
    return s;
}

struct HttpCameraClient::Camera
{
    Handle handle = 0;
    CameraConnection connection;
    QUrl url;
    QTimer timer;
    QPointer<QNetworkReply> reply;
    QByteArray body;
    bool display = true;
    bool outcomeReported = false;
    bool loggedDown = false;
};

HttpCameraClient::HttpCameraClient(const HttpCameraSettings &settings, QObject *parent)
    : CameraClient(parent), m_settings(settings)
{
    m_clock.start();
    m_decoder.setMaxThreadCount(1);
    // Replies are freed by finished through deleteLater, not by the manager.
    m_net.setAutoDeleteReplies(false);
    connect(&m_net, &QNetworkAccessManager::authenticationRequired, this, &HttpCameraClient::authenticate);
}

HttpCameraClient::~HttpCameraClient()
{
    for (auto &kv : m_cameras)
        if (kv.second->reply)
            kv.second->reply->abort();
    // Waits for any decode still running, since it refers to this object.
    m_decoder.waitForDone();
}

CameraClient::Handle HttpCameraClient::init(int)
{
    auto c = std::make_unique<Camera>();
    // Handles count up from 1, so the failure value 0 is never handed out; the channel count is
    // not used.
    c->handle = m_next++;
    Camera *raw = c.get();
    c->timer.setInterval(m_settings.intervalMs);
    // raw stays valid as other cameras are added, because the map holds a unique_ptr and not the
    // Camera itself.
    connect(&c->timer, &QTimer::timeout, this, [this, raw] { poll(*raw); });
    m_cameras.emplace(raw->handle, std::move(c));
    return raw->handle;
}

void HttpCameraClient::setDisplayShow(Handle h, int on)
{
    const auto it = m_cameras.find(h);
    if (it != m_cameras.end())
        it->second->display = on != 0;
}

int HttpCameraClient::connectStream(Handle h, const QByteArray &record)
{
    const auto it = m_cameras.find(h);
    CameraConnection conn;
    // Any non-zero result means a bad record; here -1 covers an unknown handle, an unparsable
    // record and an empty address.
    if (it == m_cameras.end() || !camera::parseConnectionRecord(record, &conn) || conn.address.isEmpty())
        return -1;
    Camera &c = *it->second;
    c.connection = conn;
    QString pattern = m_settings.urlPattern;
    c.url = QUrl(pattern.replace(QStringLiteral("{address}"), QString::fromLatin1(conn.address)));
    // A URL with user info is refused, so the credentials reach the camera only through
    // authenticate.
    if (!c.url.isValid() || !c.url.userInfo().isEmpty())
        return -1;
    // Lets the next result after this connect be reported once more through streamOutcome.
    c.outcomeReported = false;
    c.timer.start();
    poll(c);
    return 0;
}

void HttpCameraClient::poll(Camera &c)
{
    // c.reply is a QPointer, so it also empties itself when the reply object is destroyed.
    if (c.reply)
        return; // one request in flight per camera
    QNetworkRequest request(c.url);
    request.setTransferTimeout(m_settings.timeoutMs);
    // Redirects are not followed, so a 3xx answer fails the status-200 check in finished.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = m_net.get(request);
    reply->setProperty(kHandle, c.handle);
    c.reply = reply;
    c.body.clear();
    Camera *raw = &c;
    const qint64 cap = m_settings.maxBytes;
    // A declared Content-Length above the cap stops the reply before its body arrives.
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap)
            reply->abort();
    });
    connect(reply, &QNetworkReply::readyRead, this, [raw, reply, cap] {
        raw->body += reply->readAll();
        if (raw->body.size() > cap) {
            raw->body.clear();
            reply->abort(); // an answer larger than any picture is cut off, not collected
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, raw, reply] { finished(*raw, reply); });
}

void HttpCameraClient::authenticate(QNetworkReply *reply, QAuthenticator *auth)
{
    // The handle set on the reply in poll leads back to its camera.
    const auto it = m_cameras.find(reply->property(kHandle).toLongLong());
    // Asked again for the same reply: the credentials were refused; leave it to fail.
    if (it == m_cameras.end() || reply->property(kAuthTried).toBool())
        return;
    reply->setProperty(kAuthTried, true);
    auth->setUser(QString::fromLatin1(it->second->connection.user));
    auth->setPassword(QString::fromLatin1(it->second->connection.password));
}

void HttpCameraClient::finished(Camera &c, QNetworkReply *reply)
{
    reply->deleteLater();
    if (c.reply == reply)
        c.reply = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // After an error, only the bytes already collected remain, and the check below fails anyway.
    QByteArray body = c.body + (reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray());
    c.body.clear();
    if (reply->error() != QNetworkReply::NoError || status != 200 || body.isEmpty()
        || body.size() > m_settings.maxBytes) {
        ++m_failures;
        // loggedDown limits the log to one warning per outage; a decoded picture clears it and
        // logs the recovery once.
        if (!c.loggedDown)
            qCWarning(lcCameras).noquote() << "camera" << c.url.host() << "gives no picture:"
                                           << (status ? QStringLiteral("HTTP %1").arg(status) : reply->errorString());
        c.loggedDown = true;
        outcome(c, false);
        return;
    }
    // Decoding takes a few milliseconds per picture: not on the GUI thread.
    const Handle h = c.handle;
    // The time is taken before decoding, so freshness counts from when the reply finished.
    const qint64 at = m_clock.elapsed();
    m_decoder.start([this, h, at, body] {
        QImage image;
        const bool ok = image.loadFromData(body, "JPEG");
        // Queued to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(this, [self = this, h, at, body, image, ok] {
            const auto it = self->m_cameras.find(h);
            if (it == self->m_cameras.end())
                return;
            Camera &cam = *it->second;
            if (!ok) {
                ++self->m_failures;
                if (!cam.loggedDown)
                    qCWarning(lcCameras).noquote() << "camera" << cam.url.host() << "sent no decodable JPEG";
                cam.loggedDown = true;
                self->outcome(cam, false);
                return;
            }
            ++self->m_pictures;
            if (cam.loggedDown)
                qCInfo(lcCameras).noquote() << "camera" << cam.url.host() << "gives pictures again";
            cam.loggedDown = false;
            {
                std::lock_guard<std::mutex> lock(self->m_newestMutex);
                // The JPEG bytes are kept as received, not the decoded image, so a capture writes
                // the camera's own file.
                self->m_newest[h] = Newest{body, at};
            }
            self->outcome(cam, true);
            if (cam.display)
                emit self->picture(h, image);
        }, Qt::QueuedConnection);
    });
}

void HttpCameraClient::outcome(Camera &c, bool ok)
{
    // Only the first result after each connectStream is emitted; later polls stay silent.
    if (c.outcomeReported)
        return;
    c.outcomeReported = true;
    emit streamOutcome(c.handle, ok);
}

bool HttpCameraClient::capturePictureToFile(Handle h, const QString &path, const QByteArray &format)
{
    // Only JPEG is accepted, because the stored bytes are JPEG.
    if (format.toUpper() != "JPEG")
        return false;
    Newest newest;
    {
        std::lock_guard<std::mutex> lock(m_newestMutex);
        const auto it = m_newest.find(h);
        if (it == m_newest.end())
            return false;
        newest = it->second;
    }
    // With freshMs 1000, a picture stored at 5000 ms and asked for at 6200 ms is 1200 ms old, so
    // the call returns false.
    if (m_clock.elapsed() - newest.atMs > m_settings.freshMs)
        return false; // a camera that stopped sending has no current picture
    // Written whole or not at all: the report and the store read the same file.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(newest.jpeg) == newest.jpeg.size() && file.commit();
}
