#pragma once
// Builds the station's outside parties of the integration layer for a program: the
// supervision service, the vehicle-information command, the record reporter with its
// outbox, and (in network control mode) the UDP command channel.
#include "integration/StationServices.h"
#include "integration/supervision/SupervisionClient.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class CommandChannel;
class MessageGate;
class Outbox;
class ResultDbService;
class OperatorMessages;

struct IntegrationOptions
{
    // Where boxes go (PresenterMessages on a station); null: logged only. Kept as long as
    // the services live.
    std::shared_ptr<OperatorMessages> messages;
    // Sets the local clock from the server time. Unset: platform::setLocalClock when
    // "Platform/SetSystemClock" is 1, else the time is only logged.
    std::optional<supervision::ClockSetter> clockSetter;
    // cb_VehicleType's entries, for the order file's "车辆类型"; unset: the type catalogue.
    std::function<QStringList()> vehicleTypes;
    // The outbox folder; empty: "../database/outbox".
    QString outboxFolder;
    // Resend the outbox at start and on the "V1.0/OutboxRetryInterval" timer.
    bool resend = true;
    // The supervision client's transport; null: the gSOAP client on "V1.0/Endpoint".
    std::unique_ptr<supervision::SoapTransport> transport;
};

// Owns what the services share (message gate, result database, outbox); the services in
// the bundle refer to it, so it is parented to the object that owns the bundle and goes
// after it.
class StationIntegration : public QObject
{
public:
    // Puts the supervision service, the vehicle-information command and the record
    // reporter into `services`.
    static StationIntegration *install(StationServices &services, QObject *parent, IntegrationOptions options);
    // The command channel of network control mode, started; null outside that mode.
    static CommandChannel *startCommandChannel(WorkflowCommands *workflow, QObject *parent);

    MessageGate *gate() const { return m_gate; }
    ResultDbService *resultDb() const { return m_resultDb; }
    Outbox &outbox() const { return *m_outbox; }

private:
    explicit StationIntegration(QObject *parent) : QObject(parent) {}

    std::shared_ptr<OperatorMessages> m_messages;
    MessageGate *m_gate = nullptr;
    ResultDbService *m_resultDb = nullptr;
    std::shared_ptr<Outbox> m_outbox;
};
