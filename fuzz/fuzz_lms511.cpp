// libFuzzer target: bytes from an LMS511's TCP link, handed to the sensor in chunks as its
// link posts them (the sensor cuts the telegrams, decodes scan data and looks for the
// vehicle against a built background), and the scan-data decoder on the tokens directly.
#include "devices/lms/LmsFrameEvent.h"
#include "devices/lms/LmsSensor.h"
#include "fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::application();
    if (size < 1)
        return 0;
    const QByteArray input = fuzz::bytes(data + 1, size - 1);

    lms::LmsScan scan;
    if (lms::decodeScanData(input.split(' '), &scan))
        for (const auto &channel : scan.values)
            if (channel.size() > size_t(input.size()))
                std::abort();

    lms::LmsSensor sensor(QStringLiteral("fuzz"), QStringLiteral("127.0.0.1"), 1, false);
    sensor.buildBackground(1000 + data[0] * 20, 3000);
    // Chunk sizes from the first byte, so the fuzzer steers where telegrams are split.
    const qsizetype chunk = 1 + data[0] % 64 * 37;
    for (qsizetype at = 0; at < input.size(); at += chunk) {
        lms::LmsFrameEvent event(input.mid(at, chunk));
        QCoreApplication::sendEvent(&sensor, &event);
        if (sensor.position() < 0 && sensor.position() != -1)
            std::abort();
    }
    return 0;
}
