// libFuzzer target: bytes from the serial sensors, handed over read by read as their ports
// deliver them: the distance sensor (ODS), the axle-distance meter and the weighing unit.
// The first input byte steers the read sizes.
#include "devices/DistanceSensorReader.h"
#include "fuzz/FuzzSupport.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"

#include <cstdlib>

namespace {

// The readers' per-read handling, which their poll hands the port's bytes to.
struct Axle : AxleMeterReader
{
    using AxleMeterReader::received;
};
struct Weight : WeightReader
{
    using WeightReader::received;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    if (size < 1)
        return 0;
    const int chunk = 1 + data[0] % 40;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const int length = int(size - 1);

    DistanceSensorReader ods;
    Axle axle;
    int letters = 0;
    axle.setPositionSource([] { return 4200; });
    Weight weight;
    for (int at = 0; at < length; at += chunk) {
        const int n = std::min(chunk, length - at);
        ods.consume(bytes + at, n);
        axle.received(bytes + at, n);
        weight.received(bytes + at, n);
        for (int i = at; i < at + n; ++i)
            letters += bytes[i] == 'A' || bytes[i] == 'B' || bytes[i] == 'C';
    }
    if (axle.events().size() != size_t(letters))
        std::abort();
    const QString kg = weight.reading();
    for (const QChar c : kg)
        if (!c.isDigit())
            std::abort();
    return 0;
}
