#pragma once
// The UDP command channel of network control mode: commands from the station host run
// the workflow, and a status datagram goes back every 100 ms whatever the workflow does.
// Only datagrams from the configured host ("V1.0/ServerIP") are commands; others, and
// datagrams over 1 KiB, are dropped. The log gets each datagram's code and size (dropped
// ones at most once a second per kind, with a count); their bytes only at the debug level
// of "integration.command.bytes", which is off unless switched on.
#include "integration/StationServices.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

class CommandChannel : public QObject
{
    Q_OBJECT
public:
    struct Endpoints
    {
        QHostAddress local;
        quint16 localPort = 9966;
        QHostAddress server;
        quint16 serverPort = 7788;

        // "V1.0/LocalIP", "V1.0/LocalPort", "V1.0/ServerIP", "V1.0/ServerPort".
        static Endpoints fromStation();
    };

    struct Counters
    {
        quint64 received = 0, executed = 0, ignored = 0, foreign = 0, oversize = 0, statusSent = 0;
    };

    CommandChannel(WorkflowCommands *workflow, const Endpoints &endpoints, QObject *parent = nullptr);

    // Binds the socket (a failure is logged; status datagrams flow regardless) and starts
    // the 100 ms status timer.
    void start();
    bool isBound() const { return m_bound; }
    // Why the socket could not be bound (empty when bound).
    QString bindError() const { return m_bound ? QString() : m_socket.errorString(); }
    const Counters &counters() const { return m_counters; }

public slots:
    // Reads and runs every pending datagram.
    void readPendingDatagrams();
    // Builds and sends one status datagram.
    void UdpSenderData();

public:
    // One datagram of at most kMaxCommandSize bytes as the read loop hands it on: a command
    // from the station host runs, anything else is counted and dropped.
    void handleDatagram(const QByteArray &datagram, const QHostAddress &sender);

private:
    void execute(const QByteArray &datagram);
    // A line per dropped datagram of one kind, at most once a second, with how many went unlogged.
    struct DropLog
    {
        qint64 lastMs = -1;
        quint64 unlogged = 0;
    };
    void logDropped(DropLog &log, const char *what, const QByteArray &datagram, qint64 size, const QHostAddress &from);

    WorkflowCommands *m_workflow;
    Endpoints m_endpoints;
    QUdpSocket m_socket;
    QTimer m_timer;
    bool m_bound = false;
    bool m_reading = false;
    Counters m_counters;
    DropLog m_foreignLog, m_oversizeLog, m_ignoredLog;
    QElapsedTimer m_clock;
};
