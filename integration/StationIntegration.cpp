/*
 * Wires up the outside parties at start-up. install builds the message gate, the result database,
 * the outbox and the supervision client, then the vehicle-info and reporting services on top of
 * them, and hands the last three to StationServices. The returned object owns the gate and the
 * result database as children. startCommandChannel is a separate call and only does anything in
 * network control mode.
 */
#include "integration/StationIntegration.h"
#include "integration/MessageGate.h"
#include "integration/command/CommandChannel.h"
#include "integration/command/VehicleInfoService.h"
#include "integration/outbox/StationReporter.h"
#include "integration/resultdb/ResultDbService.h"
#include "integration/supervision/StationSupervision.h"

#include "config/StationSettings.h"
#include "platform/SystemClock.h"
#include "station/state/StationState.h"
#include "station/types/VehicleTypes.h"

StationIntegration *StationIntegration::install(StationServices &services, QObject *parent,
                                                IntegrationOptions options)
{
    auto *self = new StationIntegration(parent);
    self->m_messages = options.messages;
    self->m_gate = new MessageGate(self->m_messages.get(), self);
    self->m_resultDb = new ResultDbService(&resultdb::Config::fromStation, self->m_gate, self);
    // An empty outboxFolder option means the default folder.
    self->m_outbox = std::make_shared<Outbox>(options.outboxFolder.isEmpty() ? Outbox::defaultFolder()
                                                                             : options.outboxFolder);

    supervision::ClockSetter setter;
    // An injected setter wins. Otherwise the system clock is set only when SetSystemClock is on;
    // with neither, the setter stays empty.
    if (options.clockSetter)
        setter = *options.clockSetter;
    else if (StationSettings::boolValue(keys::SetSystemClock))
        setter = [](const QDateTime &t, QString *error) { return platform::setLocalClock(t, error); };
    const supervision::ClientSettings client = supervision::ClientSettings::fromStation();
    std::unique_ptr<supervision::SoapTransport> transport = std::move(options.transport);
    if (!transport)
        transport = std::make_unique<supervision::GsoapTransport>(client);
    // Behind the client's own time-outs: connecting, sending and receiving.
    const int deadline = (client.connectTimeout + 2 * client.callTimeout + 5) * 1000;
    auto supervision = std::make_unique<StationSupervision>(std::move(transport), self->m_gate, setter, deadline);
    auto vehicleTypes = options.vehicleTypes ? options.vehicleTypes : [] { return vehicletypes::catalogue(); };
    // These services keep the raw supervision pointer. Moving the unique_ptr into `services` below
    // does not move the object, so the pointer stays valid.
    auto vehicleInfo = std::make_unique<VehicleInfoService>(self->m_resultDb, supervision.get(), self->m_gate,
                                                            vehicleTypes);
    auto reporter = std::make_unique<StationReporter>(supervision.get(), self->m_resultDb, self->m_outbox,
                                                      self->m_gate);
    if (options.resend) {
        // What a crash kept from the outbox goes first, then everything is resent in order.
        reporter->queueUnreported();
        // The retry interval is read from OutboxRetryInterval in the settings.
        reporter->startResending(StationSettings::intValue(keys::OutboxRetryInterval));
    }
    services.supervision = std::move(supervision);
    services.vehicleInfo = std::move(vehicleInfo);
    services.reporter = std::move(reporter);
    return self;
}

CommandChannel *StationIntegration::startCommandChannel(WorkflowCommands *workflow, QObject *parent)
{
    // Outside network control mode no channel exists and callers get null.
    if (!NetworkControlMode)
        return nullptr;
    // Owned by `parent` and started at once.
    auto *channel = new CommandChannel(workflow, CommandChannel::Endpoints::fromStation(), parent);
    channel->start();
    return channel;
}
