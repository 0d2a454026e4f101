// libFuzzer target: datagrams on the command channel, handed to the channel as its read
// loop hands them on, from the station host or from elsewhere (first input byte), and a
// status datagram after each so the form the commands touched is read back as well.
#include "fuzz/FuzzSupport.h"
#include "integration/command/CommandChannel.h"
#include "integration/command/StatusDatagram.h"

#include <cstdlib>

namespace {

class CountingWorkflow : public WorkflowCommands
{
public:
    void VSSystemInit() override { ++calls; }
    void VSSystemSystemShutdown() override { ++calls; }
    void VSSystemBuildBackground() override { ++calls; }
    void NewMeasurement() override { ++calls; }
    void orderMeasurement(const QString &typeCode, int checkTypeIndex, int startAxisIndex) override
    {
        ++calls;
        if (typeCode.size() > 3 || checkTypeIndex < -128 || checkTypeIndex > 127 || startAxisIndex < -128
            || startAxisIndex > 127)
            std::abort();
        form.cb_VehicleType.text = typeCode;
    }
    void savedata() override { ++calls; }
    void goback() override { ++calls; }
    void gonext() override { ++calls; }
    void closeStation() override { ++calls; }
    int engineState() const override { return 6; }
    VehicleForm formSnapshot() const override { return form; }

    int calls = 0;
    VehicleForm form;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    if (size < 1)
        return 0;
    CountingWorkflow workflow;
    CommandChannel::Endpoints ends;
    ends.local = QHostAddress::LocalHost;
    ends.server = QHostAddress(QStringLiteral("127.0.0.2"));
    CommandChannel channel(&workflow, ends); // never bound: nothing goes on the wire
    const QHostAddress from = data[0] & 1 ? ends.server : QHostAddress(QStringLiteral("127.0.0.3"));
    // The rest is one or more datagrams, split at each 0xFF byte.
    const QByteArray rest = fuzz::bytes(data + 1, size - 1);
    int datagrams = 0;
    for (const QByteArray &d : rest.split('\xff'))
        if (datagrams++ < 64)
            channel.handleDatagram(d, from);
    QCoreApplication::sendPostedEvents(&channel); // the close command runs queued
    const CommandChannel::Counters &c = channel.counters();
    if (c.received != c.executed + c.ignored + c.foreign || c.executed != quint64(workflow.calls)
        || (!(data[0] & 1) && c.executed != 0))
        std::abort();
    const QByteArray status = command::statusDatagram(workflow.engineState(), 0, workflow.formSnapshot());
    if (status.size() != command::kStatusSize)
        std::abort();
    return 0;
}
