#pragma once
// A streaming ROD4 told to measure another beam range: it keeps sending the segment set at
// the start until it gets a new one.
class AcquisitionThread;
namespace Lidar {
class Connection;
namespace ROD4 {
class AsciiRemoteProtocol;
}
} // namespace Lidar

// Stops the measurement, drops the scans of the old segment still on their way (they must
// not be decoded with the new beam count), replaces segment 1 by [start, end] and starts
// again. Called on the scanner's own thread; its sleeps end early on a stop request. False
// when the connection did not take a command.
bool switchSegment(Lidar::ROD4::AsciiRemoteProtocol &protocol, Lidar::Connection &connection,
                   AcquisitionThread &thread, int start, int end);
