#pragma once
// The network devices of the lane: ROD4 scanners (TCP, ASCII remote protocol), the SICK
// LMS511 (TCP, CoLa-A) and the Leuze RSL430 (UDP datagrams). Each is driven by scan()
// at the scan rate from the simulator's clock and asks a range function for the beams.
#include "tools/lanesim/Wire.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>
#include <functional>
#include <memory>
#include <vector>

class QTcpSocket;

namespace lanesim {

// Ranges of beams first ... last (inclusive) at simulator time t.
using BeamRanges = std::function<void(double t, int first, int last, std::vector<uint16_t> &out)>;
// Ranges at the given angles (radians) at simulator time t.
using AngleRanges = std::function<void(double t, const std::vector<double> &phis, std::vector<uint16_t> &out)>;

// A client that does not read its data for this many bytes loses scans, as with a real
// scanner whose TCP window is full.
constexpr qint64 kMaxBacklog = 256 * 1024;

class Rod4Emulator : public QObject
{
    Q_OBJECT
public:
    Rod4Emulator(const QString &name, BeamRanges ranges, QObject *parent = nullptr);
    ~Rod4Emulator() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString name() const { return m_name; }
    void setCartesian(bool on) { m_cartesian = on; }
    // Drops every client as soon as it connects (and those connected now).
    void setRefusing(bool on);

    // One scan of the scanner: the scan number advances whether or not anybody listens.
    void scan(double t);
    quint32 scanNumber() const { return m_scanNumber; }
    quint64 telegramsSent() const { return m_sent; }

private:
    struct Client;
    void accept();
    void read(Client *c);

    QString m_name;
    BeamRanges m_ranges;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    bool m_cartesian = false;
    bool m_refusing = false;
    quint32 m_scanNumber = 0;
    quint64 m_sent = 0;
    std::vector<uint16_t> m_buffer;
};

class LmsEmulator : public QObject
{
    Q_OBJECT
public:
    LmsEmulator(AngleRanges ranges, QObject *parent = nullptr);
    ~LmsEmulator() override;

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    // Password hash of the "authorised client" level the device accepts.
    void setPasswordHash(const QByteArray &hash) { m_passwordHash = hash; }
    void scan(double t);
    quint64 telegramsSent() const { return m_sent; }
    int eepromWrites() const { return m_eepromWrites; }

private:
    struct Client;
    void accept();
    void read(Client *c);
    QByteArray answer(Client *c, const QByteArray &command);
    QByteArray scanTelegram(const QByteArray &kind, const LmsOutputRange &range, double t);

    AngleRanges m_ranges;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Client>> m_clients;
    QByteArray m_passwordHash = "9C03B6E1";
    LmsOutputRange m_deviceRange;  // stored in the device's memory by mEEwriteall
    quint32 m_scanCounter = 0;
    quint32 m_telegramCounter = 0;
    quint64 m_sent = 0;
    int m_eepromWrites = 0;
    double m_lastT = 0;
};

class Rsl430Emulator : public QObject
{
    Q_OBJECT
public:
    Rsl430Emulator(AngleRanges ranges, QObject *parent = nullptr);
    // Sends from `source` (any port) to target:port.
    bool open(const QHostAddress &source, const QHostAddress &target, quint16 port);
    void scan(double t);
    quint64 datagramsSent() const { return m_sent; }

private:
    AngleRanges m_ranges;
    QUdpSocket m_socket;
    QHostAddress m_target;
    quint16 m_port = 0;
    quint32 m_scanNumber = 0;
    quint64 m_sent = 0;
    std::vector<double> m_phis;
    std::vector<uint16_t> m_buffer;
};

} // namespace lanesim
