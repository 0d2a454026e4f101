#pragma once
// Named codes of the lane. The numbers are what the station stores, shows and sends
// (record folders, status datagrams, the window's state checks), so they never change;
// the names are for the reader of the code. Plain enums: the codes travel as int.

namespace lane {

// Scanner states (side and front scanners) and the engine status, one table: the engine
// status takes the scanners' values and adds its own (4, 7, 10).
enum State : int {
    Stopped = 1,
    Connected = 2,           // connected, or connection attempted
    Acquiring = 3,           // running, no background yet
    DeviceFailure = 4,       // engine only: a device did not connect or start
    BuildingBackground = 5,
    BackgroundReady = 6,     // idle, ready to measure
    BackgroundNotLoaded = 7, // engine only: the stored background could not be loaded
    MeasurementStopped = 8,  // waiting after a passage or a stop
    Measuring = 9,
    // Engine only: a scanner connection was lost. The passage in progress, if any, ended
    // as a failure (PassageAborted); the lane measures again only after a new start.
    ConnectionLost = 10,
};

// Which devices the engine runs with (Dimensor::deviceMode).
enum DeviceMode : int {
    NoDevices = 0,
    SidesAndDistanceSensor = 7,
    SidesAndFrontScanner = 14,
    AllDevices = 15, // both position sources at once; never produced by a start
};

// Vehicle-type category: selects the engine's analyses and names the record folder.
enum Category : int {
    OpenCargoTruck = 0,       // side boards, floor and cargo box
    Car = 1,                  // mirror window instead of mirror removal
    Van = 2,                  // likewise
    BoxSemiTrailer = 3,
    FlatbedSemiTrailer = 4,
    Bus = 6,
    Tractor = 7,
    WideCabTruck = 8,         // boards and floor, length and width of the cab-wide body
    DumpFlatbedTrailer = 10,
    ContainerSemiTrailer = 15,
};

} // namespace lane
