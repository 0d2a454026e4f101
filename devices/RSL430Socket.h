#pragma once
// Client of a Leuze RSL430 front scanner that streams its scans as UDP datagrams (two per
// scan). It reassembles each scan, looks for the vehicle against a geometric background
// and reports the distance to the vehicle's front. Nothing is ever sent to the device.
// Lives on the main thread; every slot runs from its event loop.
#include <QAbstractSocket>
#include <QObject>
#include <QString>

#include <array>
#include <vector>

class QUdpSocket;

class RSL430Socket : public QObject
{
    Q_OBJECT
public:
    static constexpr int BeamCount = 900;
    static constexpr int FirstPartBeams = 490;
    static constexpr int SecondPartBeams = 411;
    static constexpr int HeaderSize = 20;

    explicit RSL430Socket(int port, QObject *parent = nullptr);
    ~RSL430Socket() override;

    // Binds the UDP socket to the local address and port; false when the bind fails.
    bool connectToServer(const QString &ip, int port);
    bool buildBackground(int x, int y);
    void setRangeStart(int i);
    void setRangeEnd(int i);
    void setScannerRotate(int i);
    bool IsObjectIn(int count);
    void closeSocket();

    int port() const { return m_port; }
    int rangeStart() const { return m_rangeStart; }
    int rangeEnd() const { return m_rangeEnd; }
    int count() const { return m_count; }
    int position() const { return m_position; }
    const std::vector<qint32> &backgroundValues() const { return m_background; }
    quint16 *distanceBuffer() { return m_distances.data(); }
    quint16 localPort() const;

signals:
    void Scanning(int distance);
    void SettingError(int code);

public slots:
    void socketReadyRead();
    int socketConnected();
    void socketConnectionClosed();
    void socketError(QAbstractSocket::SocketError e);

private:
    // Copies one part's distances into the scan buffer.
    void store(int part, const char *values, int n);

    QUdpSocket *m_socket;
    int m_port;
    std::vector<qint32> m_background; // empty until built
    int m_rangeStart = 0;
    int m_rangeEnd;
    int m_count;
    int m_rotate = 0;
    int m_position = 0;
    quint32 m_scanNumber = 0;
    std::array<quint16, 1000> m_distances{};
};
