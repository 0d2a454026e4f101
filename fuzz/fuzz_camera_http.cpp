// libFuzzer target: a camera's HTTP answers, served on loopback to the station's camera
// client. The first answer may be an authentication challenge, which the client answers
// with the camera's user and password; the second answer goes to that retry. The client
// reads them as it does a camera's (status, length cap, JPEG decoding off the GUI thread).
// Input: two bytes of the first answer's length (little-endian), the first answer, then
// the second.
#include "fuzz/FuzzSupport.h"
#include "integration/HttpCameraClient.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdlib>

namespace {

class Camera : public QTcpServer
{
public:
    Camera()
    {
        if (!listen(QHostAddress::LocalHost, 0))
            std::abort();
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray &request = m_requests[s];
                    request += s->readAll();
                    if (!request.contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    s->write(m_answers.value(m_served++));
                    s->disconnectFromHost(); // one answer a connection: the retry comes anew
                });
                connect(s, &QObject::destroyed, this, [this, s] { m_requests.remove(s); });
            }
        });
    }
    void serve(QList<QByteArray> answers)
    {
        m_answers = std::move(answers);
        m_served = 0;
    }
    int served() const { return m_served; }

private:
    QList<QByteArray> m_answers;
    int m_served = 0;
    QHash<QObject *, QByteArray> m_requests;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    if (size < 2)
        return 0;
    static Camera camera;
    const QByteArray input = fuzz::bytes(data + 2, size - 2);
    const qsizetype first = qMin<qsizetype>(data[0] | data[1] << 8, input.size());
    camera.serve({input.left(first), input.mid(first)});

    // One client for every input, as the station keeps one for its run.
    static HttpCameraClient *client = [] {
        HttpCameraSettings settings;
        settings.urlPattern = QStringLiteral("http://{address}:%1/snapshot.jpg").arg(camera.serverPort());
        settings.intervalMs = 60000; // one request an input, the one connectStream makes
        settings.timeoutMs = 2000;
        settings.maxBytes = 64 * 1024;
        return new HttpCameraClient(settings);
    }();
    static const CameraClient::Handle h = client->init(1);
    QByteArray record;
    if (!camera::connectionRecord("127.0.0.1", "admin", "secret", &record))
        std::abort();
    QEventLoop loop;
    bool outcome = false;
    QObject::connect(client, &CameraClient::streamOutcome, &loop, [&] {
        outcome = true;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10000);
    if (client->connectStream(h, record) != 0)
        std::abort();
    loop.exec();
    // Every answer ends: the client gives an outcome, never hangs on one, and does not ask
    // again and again (one retry with credentials, one reconnect at most).
    if (!outcome || camera.served() > 4)
        std::abort();
    return 0;
}
