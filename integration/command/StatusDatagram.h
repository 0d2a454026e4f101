#pragma once
// The command channel's wire formats: the 82-byte status datagram the station sends ten
// times a second, and the one-datagram commands of the station host.
#include "station/form/VehicleForm.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace command {

constexpr int kStatusSize = 82;
// Datagrams larger than this are no commands; they are logged and dropped.
constexpr int kMaxCommandSize = 1024;

// Engine state, StationStatusCode (low byte), the serial number in GB18030 (at most 19
// bytes, cut at a character boundary, zero-terminated) and the 13 measured values as
// little-endian 32-bit integers (0 for an empty or non-integer text).
QByteArray statusDatagram(int engineState, int statusCode, const VehicleForm &form);

// The serial number's bytes as the datagram carries them (without the terminator).
QByteArray serialBytes(const QString &serial);

enum class CommandCode : quint8 {
    SystemInit = 3,
    Shutdown = 4,
    BuildBackground = 5,
    NewMeasurement = 6,
    OrderMeasurement = 7,
    Save = 8,
    Previous = 9,
    Next = 10,
    Close = 11,
};

struct Command
{
    CommandCode code = CommandCode::SystemInit;
    // Command 7: type code (bytes 1-3, GB18030), check-type and start-axle indexes (bytes 4
    // and 5 as signed 8-bit numbers).
    QString typeCode;
    int checkTypeIndex = 0;
    int startAxisIndex = 0;
};

// The command of a datagram; none for an empty datagram, an unknown code or a command 7
// shorter than 6 bytes.
std::optional<Command> parseCommand(const QByteArray &datagram);

} // namespace command
