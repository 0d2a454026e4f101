/*
 * Starts the station's two emulated peers from the runtime folder's INI settings and routes
 * scenario lines to them. start() reads the settings once and creates each peer; a peer is kept
 * only if its socket binds, so either pointer may stay null afterwards. command() then sends a
 * line to the peer named by its first word and reports an error when that peer is absent.
 */
#include "tools/lanesim/StationPeers.h"
#include "tools/lanesim/SimLog.h"

#include <QSettings>
#include <QUrl>

namespace lanesim {

StationPeers::StationPeers(const RuntimePaths &paths) : m_paths(paths)
{
}

void StationPeers::start()
{
    const QSettings st(m_paths.settings, QSettings::IniFormat);
    const QUrl endpoint(st.value(QStringLiteral("V1.0/Endpoint")).toString());
    QHostAddress serviceAddress(endpoint.host());
    // A host that is not an IP address (a null QHostAddress, e.g. a host name) or one that is not
    // loopback is replaced, so the emulator only ever binds on this machine.
    if (serviceAddress.isNull() || !serviceAddress.isLoopback())
        serviceAddress = QHostAddress(QStringLiteral("127.0.0.1")); // one off this machine: the usual place
    // Port 9080 applies when the endpoint URL names no port.
    const quint16 servicePort = quint16(endpoint.port(9080));
    auto supervision = std::make_unique<SupervisionEmulator>();
    if (supervision->listen(serviceAddress, servicePort)) {
        supervision->setLogFile(m_paths.dir + QStringLiteral("/supervision.jsonl"));
        m_supervision = std::move(supervision);
    } else {
        qCWarning(lcSim, "supervision service: %s:%u is taken; running without it",
                  qPrintable(serviceAddress.toString()), unsigned(servicePort));
    }

    const QHostAddress host(st.value(QStringLiteral("V1.0/ServerIP"), QStringLiteral("127.0.0.1")).toString());
    const QHostAddress station(st.value(QStringLiteral("V1.0/LocalIP"), QStringLiteral("127.0.0.1")).toString());
    const quint16 hostPort = quint16(st.value(QStringLiteral("V1.0/ServerPort"), 7788).toInt());
    const quint16 stationPort = quint16(st.value(QStringLiteral("V1.0/LocalPort"), 9966).toInt());
    auto h = std::make_unique<CommandHostEmulator>();
    if (h->start(host, hostPort, station, stationPort)) {
        h->setCommandFolder(m_paths.cmd);
        h->setLogFile(m_paths.dir + QStringLiteral("/host.jsonl"));
        m_host = std::move(h);
    } else {
        qCWarning(lcSim, "station host: %s:%u is taken; running without it", qPrintable(host.toString()),
                  unsigned(hostPort));
    }
}

bool StationPeers::handles(const QString &word)
{
    return word == QLatin1String("supervision") || word == QLatin1String("host");
}

// Only the host may finish later: *async is cleared first and only the host's command can set it
// and later call `resume`.
bool StationPeers::command(const QStringList &words, QString *error, std::function<void()> resume, bool *async)
{
    *async = false;
    if (words.value(0) == QLatin1String("supervision")) {
        if (!m_supervision) {
            *error = QStringLiteral("the supervision service is not running");
            return false;
        }
        return m_supervision->command(words.mid(1), error);
    }
    if (!m_host) {
        *error = QStringLiteral("the station host is not running");
        return false;
    }
    // Any first word other than "supervision" lands here; callers are expected to have filtered
    // with handles().
    return m_host->command(words.mid(1), error, std::move(resume), async);
}

} // namespace lanesim
