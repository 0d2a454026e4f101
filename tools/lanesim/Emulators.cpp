/*
 * Emulates the lane's scanners on the network, each passive until scan(t) is called with simulator
 * time. The ROD4 and LMS511 emulators serve TCP clients accepted through acceptClients(). They cut
 * STX/ETX frames per client and keep per-client state: measuring and segments, or authorisation
 * and streaming. scan() reads that state to decide who gets a telegram, skipping clients whose
 * unsent bytes exceed kMaxBacklog. The RSL430 sends two UDP datagrams per scan to a fixed target.
 * Every beam value comes from the range function passed to the constructor.
 */
#include "tools/lanesim/Emulators.h"
#include "tools/lanesim/SimLog.h"

#include <QTcpSocket>
#include <array>
#include <cmath>

namespace lanesim {

namespace {
constexpr double kPi = 3.14159265358979323846;

// Beam k of a ROD4 points (264 - k) * 0.36 deg from the scanner's axis.
double rod4AxisAngle(int k)
{
    // Beam 264 lies on the axis. Beam 0 is at +95.04 deg and beam 528 at -95.04 deg, returned in
    // radians.
    return (264 - k) * 0.36 * kPi / 180.0;
}

// Logs the reason on failure; the caller gets only the bool.
bool listenOn(QTcpServer &server, const QHostAddress &address, quint16 port, const QString &name)
{
    if (server.listen(address, port))
        return true;
    qCWarning(lcSim, "%s: cannot listen on %s:%u: %s", qPrintable(name), qPrintable(address.toString()),
              unsigned(port), qPrintable(server.errorString()));
    return false;
}

// Takes every pending connection as a client of `owner`: its bytes go to `onRead`, its
// disconnection removes it.
template <class Client, class Owner>
void acceptClients(QTcpServer &server, std::vector<std::unique_ptr<Client>> &clients, Owner *owner,
                   void (Owner::*onRead)(Client *), const QString &name)
{
    // The socket is parented to owner, so it goes away with the emulator. LowDelayOption disables
    // Nagle's algorithm, so each telegram leaves at once. The readyRead lambda holds the raw
    // Client pointer, which stays valid while its unique_ptr is in clients.
    while (QTcpSocket *s = server.nextPendingConnection()) {
        auto c = std::make_unique<Client>();
        c->socket = s;
        s->setParent(owner);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        Client *raw = c.get();
        QObject::connect(s, &QTcpSocket::readyRead, owner, [owner, onRead, raw] { (owner->*onRead)(raw); });
        // clients is captured by reference; in this file it is always a member of owner.
        // deleteLater() defers deletion because the socket is still emitting this signal when the
        // entry is erased.
        QObject::connect(s, &QTcpSocket::disconnected, owner, [&clients, raw, name] {
            for (auto it = clients.begin(); it != clients.end(); ++it) {
                if (it->get() == raw) {
                    qCInfo(lcSim, "%s: client left", qPrintable(name));
                    raw->socket->deleteLater();
                    clients.erase(it);
                    return;
                }
            }
        });
        qCInfo(lcSim, "%s: client %s connected", qPrintable(name), qPrintable(s->peerAddress().toString()));
        clients.push_back(std::move(c));
    }
}
} // namespace

// ---- ROD4 ---------------------------------------------------------------------------

struct Rod4Emulator::Client
{
    // Per-connection state. Segments are indexed directly by segment number, and scan() only looks
    // at 1-12.
    QTcpSocket *socket = nullptr;
    StxEtxCutter cutter{8192};
    bool measuring = false;
    std::array<bool, 13> defined{};
    std::array<int, 13> first{}, last{};
};

Rod4Emulator::Rod4Emulator(const QString &name, BeamRanges ranges, QObject *parent)
    : QObject(parent), m_name(name), m_ranges(std::move(ranges))
{
    connect(&m_server, &QTcpServer::newConnection, this, &Rod4Emulator::accept);
}

Rod4Emulator::~Rod4Emulator() = default;

bool Rod4Emulator::listen(const QHostAddress &address, quint16 port)
{
    return listenOn(m_server, address, port, m_name);
}

// While refusing, the clients just accepted are aborted straight away.
void Rod4Emulator::accept()
{
    acceptClients(m_server, m_clients, this, &Rod4Emulator::read, m_name);
    if (m_refusing)
        setRefusing(true);
}

void Rod4Emulator::setRefusing(bool on)
{
    m_refusing = on;
    // Turning refusal off only affects later connections.
    if (!on)
        return;
    // Aborting removes the client from the list (its disconnection does), so the sockets
    // are taken out first.
    std::vector<QTcpSocket *> sockets;
    for (const auto &c : m_clients)
        sockets.push_back(c->socket);
    for (QTcpSocket *socket : sockets) {
        qCInfo(lcSim, "%s: refusing its client", qPrintable(m_name));
        socket->abort();
    }
}

// Feeds the received bytes to the client's cutter and answers each complete frame in order. An
// invalid command changes no state but still gets a framed reply built from its payload and the
// valid flag.
void Rod4Emulator::read(Client *c)
{
    c->cutter.append(c->socket->readAll());
    QByteArray payload;
    while (c->cutter.next(payload)) {
        const Rod4Command cmd = parseRod4Command(payload);
        if (cmd.valid) {
            switch (cmd.kind) {
            case Rod4Command::MeasureOn:
                c->measuring = true;
                break;
            case Rod4Command::MeasureOff:
                c->measuring = false;
                break;
            case Rod4Command::DeleteSegment:
                c->defined[size_t(cmd.segment)] = false;
                break;
            case Rod4Command::CreateSegment:
                c->defined[size_t(cmd.segment)] = true;
                c->first[size_t(cmd.segment)] = cmd.first;
                c->last[size_t(cmd.segment)] = cmd.last;
                break;
            case Rod4Command::Unknown:
                break;
            }
        }
        c->socket->write(framed(rod4Reply(payload, cmd.valid)));
    }
}

void Rod4Emulator::scan(double t)
{
    // The scan number rises once per call for all clients, so a client that connects late sees it
    // start above 1.
    ++m_scanNumber;
    for (const auto &c : m_clients) {
        if (!c->measuring || c->socket->bytesToWrite() > kMaxBacklog)
            continue;
        // The lowest defined segment is measured; without one, the whole scan.
        int seg = 0, first = 0, last = 528;
        // Without a defined segment, beams 0-528 are sent as segment 0. With segments 3 and 5
        // defined, segment 3's first..last is used.
        for (int n = 1; n <= 12; ++n) {
            if (c->defined[size_t(n)]) {
                seg = n;
                first = c->first[size_t(n)];
                last = c->last[size_t(n)];
                break;
            }
        }
        // m_buffer covers first..last inclusive, so index i belongs to beam first + i.
        m_ranges(t, first, last, m_buffer);
        QByteArray payload;
        if (!m_cartesian) {
            payload = rod4PolarPayload(m_scanNumber, seg, m_buffer);
        } else {
            std::vector<int16_t> x, y;
            // Projects each range onto the scanner axes as x = r sin a and y = r cos a, rounded
            // and cut to 16 bits. Beam 264 (a = 0) with r = 1000 gives x = 0 and y = 1000.
            for (size_t i = 0; i < m_buffer.size(); ++i) {
                const double a = rod4AxisAngle(first + int(i));
                x.push_back(int16_t(std::lround(m_buffer[i] * std::sin(a))));
                y.push_back(int16_t(std::lround(m_buffer[i] * std::cos(a))));
            }
            payload = rod4CartesianPayload(m_scanNumber, seg, x, y);
        }
        // Each client gets its own telegram, because segment and beam range differ per client.
        c->socket->write(framed(payload));
        ++m_sent;
    }
}

// ---- LMS511 -------------------------------------------------------------------------

struct LmsEmulator::Client
{
    // authorised is set by SetAccessMode and cleared by Run; streaming is set by the LMDscandata
    // event request.
    QTcpSocket *socket = nullptr;
    StxEtxCutter cutter{8192};
    bool authorised = false;
    bool streaming = false;
};

LmsEmulator::LmsEmulator(AngleRanges ranges, QObject *parent) : QObject(parent), m_ranges(std::move(ranges))
{
    // Factory output range: -5 to 185 deg.
    m_deviceRange.start = -50000;
    // Units are 1/10000 deg, since scanTelegram() divides by 10000; step keeps LmsOutputRange's
    // default.
    m_deviceRange.stop = 1850000;
    connect(&m_server, &QTcpServer::newConnection, this, &LmsEmulator::accept);
}

LmsEmulator::~LmsEmulator() = default;

bool LmsEmulator::listen(const QHostAddress &address, quint16 port)
{
    return listenOn(m_server, address, port, QStringLiteral("LMS511"));
}

void LmsEmulator::accept()
{
    acceptClients(m_server, m_clients, this, &LmsEmulator::read, QStringLiteral("LMS511"));
}

// Answers each complete frame in order; an empty reply sends nothing.
void LmsEmulator::read(Client *c)
{
    c->cutter.append(c->socket->readAll());
    QByteArray payload;
    while (c->cutter.next(payload)) {
        const QByteArray reply = answer(c, payload);
        if (!reply.isEmpty())
            c->socket->write(reply);
    }
}

QByteArray LmsEmulator::answer(Client *c, const QByteArray &command)
{
    // simplified() folds runs of whitespace, so token 0 is the command kind and token 1 its name.
    // Unknown commands answer sFA 1.
    const QList<QByteArray> t = command.simplified().split(' ');
    const QByteArray kind = t.value(0), name = t.value(1);
    if (kind == "sMN" && name == "SetAccessMode") {
        // The hash is the device's secret: compared, never logged.
        c->authorised = t.size() == 4 && t[2] == "03" && t[3].toUpper() == m_passwordHash.toUpper();
        return framed("sAN SetAccessMode " + QByteArray(c->authorised ? "1" : "0"));
    }
    if (kind == "sWN" && name == "LMPoutputRange") {
        if (!c->authorised)
            return framed("sFA 1");
        bool ok[4];
        // Angles are 32-bit two's complement in hexadecimal (-5 deg is FFFF3CB0).
        const int sector = int(t.value(2).toUInt(&ok[0], 16));
        const int step = int(t.value(3).toUInt(&ok[1], 16));
        const int start = int(t.value(4).toUInt(&ok[2], 16));
        const int stop = int(t.value(5).toUInt(&ok[3], 16));
        // Start 0 with stop 1800000 passes. Stop 1900000 exceeds the factory bound, answers sFA 3
        // and leaves the range unchanged.
        if (!(ok[0] && ok[1] && ok[2] && ok[3]) || sector != 1 || step <= 0 || start < -50000 || stop > 1850000
            || start >= stop)
            return framed("sFA 3");
        // The new range applies at once to polled and streamed scans and to LMPscancfg for every
        // client, without waiting for mEEwriteall.
        m_deviceRange.step = step;
        m_deviceRange.start = start;
        m_deviceRange.stop = stop;
        return framed("sWA LMPoutputRange");
    }
    if (kind == "sMN" && name == "mEEwriteall") {
        if (!c->authorised)
            return framed("sFA 1");
        // mEEwriteall only counts writes.
        ++m_eepromWrites;
        return framed("sAN mEEwriteall 1");
    }
    if (kind == "sMN" && name == "Run") {
        // Run ends authorisation but leaves streaming as it is.
        c->authorised = false;
        return framed("sAN Run 1");
    }
    if (kind == "sEN" && name == "LMDscandata") {
        c->streaming = t.value(2) == "1";
        return framed("sEA LMDscandata " + QByteArray(c->streaming ? "1" : "0"));
    }
    if (kind == "sRN" && name == "LMDscandata")
        return scanTelegram("sRA", m_deviceRange, m_lastT);
    if (kind == "sRN" && name == "LMPscancfg")
        return framed("sRA LMPscancfg 9C4 1 " + lmsHex(quint32(m_deviceRange.step)) + ' '
                      + lmsHex(quint32(m_deviceRange.start)) + ' ' + lmsHex(quint32(m_deviceRange.stop)));
    return framed("sFA 1");
}

QByteArray LmsEmulator::scanTelegram(const QByteArray &kind, const LmsOutputRange &range, double t)
{
    // One angle per output beam, shifted from the device's frame by 90 deg and converted to
    // radians. Start -50000 with step 5000 puts beam 0 at -5 deg, giving phi = -95 deg in radians.
    std::vector<double> phis;
    const int n = range.count();
    phis.reserve(size_t(n));
    for (int j = 0; j < n; ++j) {
        // The telegram's 1667 stands for the device's native 1/6 deg resolution.
        const double deg = range.start / 10000.0 + (range.step == 1667 ? j / 6.0 : j * range.step / 10000.0);
        phis.push_back((deg - 90.0) * kPi / 180.0);
    }
    std::vector<uint16_t> values;
    m_ranges(t, phis, values);
    LmsScanHeader h;
    h.telegramCounter = ++m_telegramCounter;
    h.scanCounter = m_scanCounter;
    // Times are microseconds of simulator time; transmission is stamped 1000 us after the scan.
    h.timeSinceStartUs = quint32(t * 1e6);
    h.transmissionUs = quint32(t * 1e6) + 1000;
    return lmsScanTelegram(kind, h, range, values);
}

void LmsEmulator::scan(double t)
{
    // The scan is counted and t recorded even with no streaming client. The telegram is built at
    // most once per scan and the same bytes go to every streaming client.
    ++m_scanCounter;
    m_lastT = t;
    QByteArray telegram;
    for (const auto &c : m_clients) {
        if (!c->streaming || c->socket->bytesToWrite() > kMaxBacklog)
            continue;
        if (telegram.isEmpty())
            telegram = scanTelegram("sSN", m_deviceRange, t);
        c->socket->write(telegram);
        ++m_sent;
    }
}

// ---- RSL430 -------------------------------------------------------------------------

Rsl430Emulator::Rsl430Emulator(AngleRanges ranges, QObject *parent) : QObject(parent), m_ranges(std::move(ranges))
{
    // Angles 0, 0.1, 0.2 ... deg in radians, covering the beams of both datagrams.
    for (int j = 0; j < kRslFirstCount + kRslSecondCount; ++j)
        m_phis.push_back(j * 0.1 * kPi / 180.0);
}

// Binds to source on a system-chosen port, so the receiver sees datagrams from that address.
// Target and port are stored even if the bind fails.
bool Rsl430Emulator::open(const QHostAddress &source, const QHostAddress &target, quint16 port)
{
    m_target = target;
    m_port = port;
    if (!m_socket.bind(source, 0)) {
        qCWarning(lcSim, "RSL430: cannot bind %s: %s", qPrintable(source.toString()),
                  qPrintable(m_socket.errorString()));
        return false;
    }
    return true;
}

void Rsl430Emulator::scan(double t)
{
    // All beams are requested at once and the buffer is split: the first kRslFirstCount go to part
    // 0 and the rest to part 1. Both parts carry the same scan number and millisecond time; t =
    // 1.2345 gives 1234 ms.
    ++m_scanNumber;
    m_ranges(t, m_phis, m_buffer);
    const quint32 ms = quint32(t * 1000);
    // Nobody bound to the target port is normal before the station starts.
    m_socket.writeDatagram(rslDatagram(0, m_scanNumber, ms, m_buffer.data(), kRslFirstCount), m_target, m_port);
    m_socket.writeDatagram(rslDatagram(1, m_scanNumber, ms, m_buffer.data() + kRslFirstCount, kRslSecondCount),
                           m_target, m_port);
    // Counted whatever writeDatagram returned.
    m_sent += 2;
}

} // namespace lanesim
