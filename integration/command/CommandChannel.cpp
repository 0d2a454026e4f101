/*
 * Binds a UDP socket to the configured local endpoint and reads datagrams as they arrive. Only
 * those from the station host that parse as a command are kept, and each command code is mapped to
 * one WorkflowCommands call. A precise 100 ms timer separately sends a status datagram built from
 * the workflow's engine state, StationStatusCode and form snapshot to the host. Dropped datagrams
 * are counted by kind, and each kind has its own DropLog that allows one warning line per second.
 * Nothing is read or sent until start() is called after construction.
 */
#include "integration/command/CommandChannel.h"
#include "integration/IntegrationLog.h"
#include "integration/command/StatusDatagram.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"

#include <QNetworkDatagram>
#include <QPointer>

using namespace command;

// Reads the four settings on every call. An address that cannot be parsed gives a null
// QHostAddress, and the quint16 cast keeps only the low 16 bits of a port, so 70000 becomes 4464.
CommandChannel::Endpoints CommandChannel::Endpoints::fromStation()
{
    Endpoints e;
    e.local = QHostAddress(StationSettings::stringValue(keys::LocalIP));
    e.localPort = quint16(StationSettings::intValue(keys::LocalPort));
    e.server = QHostAddress(StationSettings::stringValue(keys::ServerIP));
    e.serverPort = quint16(StationSettings::intValue(keys::ServerPort));
    return e;
}

CommandChannel::CommandChannel(WorkflowCommands *workflow, const Endpoints &endpoints, QObject *parent)
    : QObject(parent), m_workflow(workflow), m_endpoints(endpoints)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &CommandChannel::readPendingDatagrams);
    connect(&m_timer, &QTimer::timeout, this, &CommandChannel::UdpSenderData);
    // A precise timer keeps the 100 ms status period close to exact, where a coarse timer may
    // drift by up to 5 percent.
    m_timer.setTimerType(Qt::PreciseTimer);
}

void CommandChannel::start()
{
    // A failed bind is not fatal. m_bound records the result for isBound and bindError, and the
    // read loop also checks BoundState.
    m_bound = m_socket.bind(m_endpoints.local, m_endpoints.localPort);
    if (!m_bound)
        qCWarning(lcChannel).noquote() << "cannot bind the command socket to" << m_endpoints.local.toString()
                                       << m_endpoints.localPort << ":" << m_socket.errorString()
                                       << "; no commands will arrive, status datagrams still go out";
    else
        qCInfo(lcChannel).noquote() << "command channel on" << m_endpoints.local.toString() << m_endpoints.localPort
                                    << "for the host" << m_endpoints.server.toString() << m_endpoints.serverPort;
    // Started whether or not the bind succeeded, so the status stream does not depend on the
    // command socket.
    m_timer.start(100);
}

void CommandChannel::readPendingDatagrams()
{
    // A command that opens a box spins an event loop; the outer call goes on reading.
    if (m_reading)
        return;
    // m_reading blocks re-entry while a command runs a nested event loop. The QPointer detects
    // that running a command destroyed this channel; the loop then stops and touches no member.
    m_reading = true;
    QPointer<CommandChannel> self(this);
    // The loop ends when no datagram is left or when the socket is no longer bound, which happens
    // when the Close command closes it.
    while (self && m_socket.state() == QAbstractSocket::BoundState && m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.pendingDatagramSize();
        // The size is checked before receiveDatagram so that an oversized datagram is never copied
        // whole. For example, a 5000-byte datagram gives its first 16 bytes to the log and reports
        // size 5000.
        if (size > kMaxCommandSize) {
            // Read into a small buffer: the rest of an oversized datagram is discarded.
            char head[16];
            QHostAddress from;
            const qint64 n = m_socket.readDatagram(head, sizeof head, &from);
            // Counted here because handleDatagram, which normally increments received, is skipped
            // for oversized datagrams.
            ++m_counters.received;
            ++m_counters.oversize;
            // readDatagram returns -1 on a read error. qMax clamps that to 0, so the log gets an
            // empty head instead of a negative length.
            logDropped(m_oversizeLog, "oversized datagram", QByteArray(head, int(qMax<qint64>(0, n))), size, from);
            continue;
        }
        const QNetworkDatagram d = m_socket.receiveDatagram();
        handleDatagram(d.data(), d.senderAddress());
    }
    // m_reading is reset only while the object still exists; after destruction there is no member
    // left to write.
    if (self)
        m_reading = false;
}

void CommandChannel::handleDatagram(const QByteArray &datagram, const QHostAddress &sender)
{
    ++m_counters.received;
    if (!sender.isEqual(m_endpoints.server, QHostAddress::TolerantConversion)) {
        ++m_counters.foreign;
        logDropped(m_foreignLog, "datagram not from the station host", datagram, datagram.size(), sender);
        return;
    }
    // The size check repeats the read loop's, so direct callers of the public handleDatagram get
    // the same limit. parseCommand rejects an empty datagram, a code outside 3-11 and a command 7
    // shorter than 6 bytes.
    if (datagram.size() > kMaxCommandSize || !parseCommand(datagram)) {
        ++m_counters.ignored;
        logDropped(m_ignoredLog, "no command", datagram, datagram.size(), sender);
        return;
    }
    qCInfo(lcChannel).noquote() << "command" << int(quint8(datagram[0])) << "of" << datagram.size() << "bytes";
    qCDebug(lcChannelBytes).noquote() << "command" << datagram.toHex(' ');
    execute(datagram);
}

void CommandChannel::logDropped(DropLog &log, const char *what, const QByteArray &datagram, qint64 size,
                                const QHostAddress &from)
{
    qCDebug(lcChannelBytes).noquote() << what << "from" << from.toString() << datagram.toHex(' ');
    // The clock starts on the first drop, so lastMs counts milliseconds from then. A lastMs of -1
    // marks a kind that has never been logged.
    if (!m_clock.isValid())
        m_clock.start();
    const qint64 now = m_clock.elapsed();
    // Each kind is limited separately. A drop within 1000 ms of the last logged line only
    // increments unlogged. Example: drops at 0, 300 and 800 ms give one line at 0 ms. The next
    // drop at 1200 ms logs "(2 more dropped since the last line)" and resets the count.
    if (log.lastMs >= 0 && now - log.lastMs < 1000) {
        ++log.unlogged;
        return;
    }
    // -1 stands for an empty datagram, which has no code byte.
    const int code = datagram.isEmpty() ? -1 : int(quint8(datagram[0]));
    QString more;
    if (log.unlogged > 0)
        more = QStringLiteral("(%1 more dropped since the last line)").arg(log.unlogged);
    qCWarning(lcChannel).noquote() << what << "from" << from.toString() << "code" << code << "size" << size
                                   << "dropped" << more;
    log.lastMs = now;
    log.unlogged = 0;
}

void CommandChannel::execute(const QByteArray &datagram)
{
    // The datagram is parsed again because handleDatagram passes only the bytes.
    const std::optional<Command> c = parseCommand(datagram);
    if (!c)
        return; // checked by the caller
    ++m_counters.executed;
    switch (c->code) {
    case CommandCode::SystemInit:
        m_workflow->VSSystemInit();
        break;
    case CommandCode::Shutdown:
        m_workflow->VSSystemSystemShutdown();
        break;
    case CommandCode::BuildBackground:
        m_workflow->VSSystemBuildBackground();
        break;
    case CommandCode::NewMeasurement:
        m_workflow->NewMeasurement();
        break;
    case CommandCode::OrderMeasurement:
        // Only command 7 carries arguments: the type code from bytes 1-3 and two signed indexes
        // from bytes 4 and 5.
        m_workflow->orderMeasurement(c->typeCode, c->checkTypeIndex, c->startAxisIndex);
        break;
    case CommandCode::Save:
        m_workflow->savedata();
        break;
    case CommandCode::Previous:
        m_workflow->goback();
        break;
    case CommandCode::Next:
        m_workflow->gonext();
        break;
    case CommandCode::Close: {
        // Closing ends the window that owns this channel: leave the read loop first.
        WorkflowCommands *w = m_workflow;
        // The close runs queued, after this read loop has returned. w is captured by value because
        // the lambda runs later. Closing the socket at once makes the loop's BoundState check stop
        // any further reading.
        QMetaObject::invokeMethod(this, [w] { w->closeStation(); }, Qt::QueuedConnection);
        m_socket.close();
        break;
    }
    }
}

void CommandChannel::UdpSenderData()
{
    // Runs every 100 ms regardless of bind state or commands. Only the low byte of
    // StationStatusCode ends up in the datagram.
    const QByteArray d = statusDatagram(m_workflow->engineState(), StationStatusCode.load(), m_workflow->formSnapshot());
    qCDebug(lcChannelBytes).noquote() << "status" << d.toHex(' ');
    // statusSent counts the sends attempted; the result of writeDatagram is not examined.
    m_socket.writeDatagram(d, m_endpoints.server, m_endpoints.serverPort);
    ++m_counters.statusSent;
}
