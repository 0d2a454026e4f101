#include "acquisition/SegmentSwitch.h"

#include "acquisition/AcquisitionThread.h"
#include "devices/LidarConnection.h"
#include "devices/rod4/AsciiRemoteProtocol.h"

#include <QElapsedTimer>

namespace {

// How long scans of the old segment may still arrive after the stop (two scan periods
// and then some on a real lane; loopback needs far less).
constexpr int kDrainMs = 100;
constexpr int kCommandPauseMs = 50;

} // namespace

bool switchSegment(Lidar::ROD4::AsciiRemoteProtocol &protocol, Lidar::Connection &connection,
                   AcquisitionThread &thread, int start, int end)
{
    bool ok = protocol.setMeasurement(false);
    thread.sleepFor(kCommandPauseMs);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kDrainMs && !thread.stopRequested()) {
        char *payload = nullptr;
        int length = 0;
        if (protocol.pollTelegram(&payload, &length))
            Lidar::ROD4::AsciiRemoteProtocol::releaseTelegram(payload);
        else if (connection.isOpen())
            connection.waitForReadyRead(10);
        else
            break;
    }
    ok = ok && protocol.deleteSegment(1);
    thread.sleepFor(kCommandPauseMs);
    ok = ok && protocol.createSegment(1, start, end, 0, 0);
    thread.sleepFor(kCommandPauseMs);
    return ok && protocol.setMeasurement(true);
}
