#pragma once
// Cameras on a Linux lane: the live picture is the camera's HTTP JPEG snapshot, polled
// every interval with at most one request in flight per camera, answered to Digest or
// Basic authentication by the toolkit's authenticator (the password never goes into a URL
// or a log). A reply that is not 200, not a decodable JPEG or larger than the cap gives no
// picture. The newest picture is kept as the camera sent it, for capturePictureToFile.
#include "integration/CameraClient.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <map>
#include <memory>
#include <mutex>

class QNetworkReply;
class QAuthenticator;

struct HttpCameraSettings
{
    QString urlPattern = QStringLiteral("http://{address}/snapshot.jpg");
    int intervalMs = 200;
    int timeoutMs = 2000;
    qint64 maxBytes = 8 * 1024 * 1024;
    // A picture older than this is no current picture.
    int freshMs = 1000;

    // "V1.0/CameraSnapshotUrl", "V1.0/CameraPollInterval", "V1.0/CameraTimeout".
    static HttpCameraSettings read();
};

class HttpCameraClient : public CameraClient
{
    Q_OBJECT
public:
    explicit HttpCameraClient(const HttpCameraSettings &settings = {}, QObject *parent = nullptr);
    ~HttpCameraClient() override;

    Handle init(int channels) override;
    void setAutoReConnect(Handle, int) override {}
    void setDisplayShow(Handle h, int on) override;
    void setStreamBufferTime(Handle, int) override {}
    int connectStream(Handle h, const QByteArray &record) override;
    bool capturePictureToFile(Handle h, const QString &path, const QByteArray &format) override;

    // Figures: replies that gave a picture and replies that did not.
    quint64 pictures() const { return m_pictures; }
    quint64 failures() const { return m_failures; }

private:
    struct Camera;
    void poll(Camera &c);
    void finished(Camera &c, QNetworkReply *reply);
    void authenticate(QNetworkReply *reply, QAuthenticator *auth);
    void outcome(Camera &c, bool ok);

    HttpCameraSettings m_settings;
    QNetworkAccessManager m_net;
    std::map<Handle, std::unique_ptr<Camera>> m_cameras;
    Handle m_next = 1;
    quint64 m_pictures = 0, m_failures = 0;

    // The newest picture of each camera, read by capturePictureToFile from any thread.
    struct Newest
    {
        QByteArray jpeg;
        qint64 atMs = 0;
    };
    mutable std::mutex m_newestMutex;
    std::map<Handle, Newest> m_newest;
    QElapsedTimer m_clock;
    QThreadPool m_decoder; // drained before the client goes
};
