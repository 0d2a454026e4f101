/*
 * Builds Modbus RTU request frames and checks their CRC: each builder lays out unit, function code
 * and big-endian fields, then withCrc appends the checksum crc16 computes.
 */
#include "devices/ModbusRtu.h"

namespace modbus {

std::uint16_t crc16(const char *data, int length)
{
    std::uint16_t crc = 0xFFFF;
    // Each byte is XORed into the low byte and then shifted out bit by bit; a 1 shifted out folds
    // in 0xA001.
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<std::uint8_t>(data[i]);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

QByteArray withCrc(const QByteArray &frame)
{
    const std::uint16_t crc = crc16(frame.constData(), static_cast<int>(frame.size()));
    QByteArray out = frame;
    // The CRC goes low byte first, unlike the big-endian register fields.
    out.append(static_cast<char>(crc & 0xFF));
    out.append(static_cast<char>(crc >> 8));
    return out;
}

bool crcMatches(const QByteArray &frame)
{
    // Fewer than one data byte plus two CRC bytes cannot match.
    if (frame.size() < 3)
        return false;
    const int n = static_cast<int>(frame.size()) - 2;
    const std::uint16_t crc = crc16(frame.constData(), n);
    return static_cast<std::uint8_t>(frame[n]) == (crc & 0xFF)
           && static_cast<std::uint8_t>(frame[n + 1]) == (crc >> 8);
}

QByteArray writeMultipleRegisters(quint8 unit, quint16 firstRegister, const QByteArray &data)
{
    QByteArray f;
    f.append(static_cast<char>(unit));
    f.append(char(0x10));
    f.append(static_cast<char>(firstRegister >> 8));
    f.append(static_cast<char>(firstRegister & 0xFF));
    // The register count is the data bytes halved: 16 data bytes give 8 registers, sent as 0x00
    // 0x08, and a byte count of 16.
    const int registers = static_cast<int>(data.size() / 2);
    f.append(static_cast<char>(registers >> 8));
    f.append(static_cast<char>(registers & 0xFF));
    f.append(static_cast<char>(data.size()));
    f.append(data);
    return withCrc(f);
}

QByteArray writeSingleCoil(quint8 unit, quint16 coil, bool on)
{
    QByteArray f;
    f.append(static_cast<char>(unit));
    f.append(char(0x05));
    f.append(static_cast<char>(coil >> 8));
    f.append(static_cast<char>(coil & 0xFF));
    // The coil value is 0xFF00 for on and 0x0000 for off, high byte first.
    f.append(on ? char(0xFF) : char(0x00));
    f.append(char(0x00));
    return withCrc(f);
}

} // namespace modbus
