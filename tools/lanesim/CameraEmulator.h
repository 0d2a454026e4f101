#pragma once
// A network camera of the lane: HTTP on its own address, asking for Digest authentication,
// serving a JPEG snapshot of the vehicle's front (camera 1) or rear (camera 2) where it is,
// with its plate, the camera's name and the time. Pictures are drawn and encoded on a
// thread of their own, so the scan clock never waits for them.
//
// Modes (stdin "camera <1|2> on|off|delay <ms>|hang|broken|huge"): off closes the port,
// hang never answers, broken answers 200 with bytes that are no JPEG, huge answers a
// 100 MB body, delay answers late.
#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

class QTcpSocket;

namespace lanesim {

// What one camera sees at a moment; drawn on the painter thread.
struct CameraScene
{
    int camera = 1;
    QDateTime time;
    bool vehicle = false;
    double distance = 0; // from the camera to the visible end of the vehicle, mm
    double width = 0, height = 0;
    QString plate, name;
};

QByteArray drawCameraPicture(const CameraScene &scene);

class CameraEmulator : public QObject
{
    Q_OBJECT
public:
    enum class Mode { On, Off, Hang, Broken, Huge };

    CameraEmulator(int number, QObject *parent = nullptr);
    ~CameraEmulator() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    void setCredentials(const QString &user, const QString &password);
    void setMode(Mode mode);
    void setDelay(int ms) { m_delayMs = ms; }
    Mode mode() const { return m_mode; }

    // Hands a scene to the painter thread; skipped while the previous one is drawn.
    void paint(const CameraScene &scene);
    QByteArray picture() const;

    quint64 requests() const { return m_requests; }
    quint64 refused() const { return m_refused; }
    quint64 served() const { return m_served; }
    // 100 MB answers the client cut off before their end.
    quint64 hugeCutShort() const { return m_hugeCutShort; }

private:
    struct Client;
    void accept();
    void read(Client *c);
    void answer(Client *c);
    bool authorised(const QByteArray &header, const QByteArray &method) const;
    QByteArray challenge();
    void drop(Client *c);
    void dropAll();

    int m_number;
    QHostAddress m_address;
    quint16 m_port = 0;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    QString m_user = QStringLiteral("admin"), m_password;
    QSet<QByteArray> m_nonces;
    Mode m_mode = Mode::On;
    int m_delayMs = 0;
    quint64 m_requests = 0, m_refused = 0, m_served = 0, m_hugeCutShort = 0;

    QThread m_painterThread;
    QObject *m_painter = nullptr;
    std::atomic<bool> m_painting{false};
    mutable std::mutex m_pictureMutex;
    QByteArray m_picture;
};

} // namespace lanesim
