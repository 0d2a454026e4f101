// libFuzzer target: the HTTP answer and SOAP envelope the supervision service sends back,
// deserialised by the generated client as the station runs it (its runtime's connection
// callbacks replaced, so the request goes nowhere and the answer is the input), then read
// as the station reads the result string.
#include "fuzz/FuzzSupport.h"
#include "integration/supervision/SupervisionClient.h"

#include "stdsoap2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct Wire
{
    const char *data = nullptr;
    size_t size = 0;
    size_t at = 0;
    size_t chunk = 1;
};
Wire wire;

SOAP_SOCKET fakeOpen(struct soap *, const char *, const char *, int)
{
    return SOAP_SOCKET(1000000); // never a descriptor of this process: every use of it is replaced
}
int fakeClose(struct soap *) { return SOAP_OK; }
int fakeCloseSocket(struct soap *, SOAP_SOCKET) { return SOAP_OK; }
int fakeShutdown(struct soap *, SOAP_SOCKET, int) { return SOAP_OK; }
int fakePoll(struct soap *) { return SOAP_OK; }
int fakeSend(struct soap *, const char *, size_t) { return SOAP_OK; }
size_t fakeRecv(struct soap *, char *buffer, size_t capacity)
{
    size_t n = std::min({wire.chunk, capacity, wire.size - wire.at});
    std::memcpy(buffer, wire.data + wire.at, n);
    wire.at += n;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace supervision;
    fuzz::application();
    if (size < 1)
        return 0;
    static GsoapTransport *transport = [] {
        ClientSettings settings;
        settings.endpoint = QStringLiteral("http://127.0.0.1:9/jcjk");
        settings.connectTimeout = 1;
        settings.callTimeout = 1;
        auto *t = new GsoapTransport(settings);
        struct soap *s = t->runtime();
        s->fopen = fakeOpen;
        s->fclose = fakeClose;
        s->fclosesocket = fakeCloseSocket;
        s->fshutdownsocket = fakeShutdown;
        s->fpoll = fakePoll;
        s->fsend = fakeSend;
        s->frecv = fakeRecv;
        return t;
    }();
    wire = Wire{reinterpret_cast<const char *>(data + 1), size - 1, 0, size_t(1 + data[0] % 16 * 97)};
    const StationIdentity station;
    // The first byte's top bit picks the operation: the two have different answer elements.
    const Interface i = data[0] & 0x80 ? Interface::ServerTime : Interface::DimensionResult;
    const Request request = Request::make(i, station, QStringLiteral("<root/>"));
    if (isWrite(i)) {
        const WriteOutcome w = writeCall(*transport, request);
        if (w.accepted() && w.status != 0)
            std::abort();
    } else {
        queryServerTime(*transport, request);
    }
    if (wire.at > wire.size)
        std::abort();
    return 0;
}
