#pragma once
// The few Modbus RTU requests the light curtain is configured with.
#include <QByteArray>

#include <cstdint>

namespace modbus {

// CRC-16/MODBUS (polynomial 0xA001 reflected, initial 0xFFFF).
std::uint16_t crc16(const char *data, int length);
// Appends the CRC, low byte first.
QByteArray withCrc(const QByteArray &frame);
// True when the last two bytes are the CRC of the rest.
bool crcMatches(const QByteArray &frame);

QByteArray writeMultipleRegisters(quint8 unit, quint16 firstRegister, const QByteArray &data);
QByteArray writeSingleCoil(quint8 unit, quint16 coil, bool on);

} // namespace modbus
