#pragma once
// The station names serial ports by COM number; on POSIX the number maps to a device path
// through the pattern "Platform/SerialDevicePattern" ({n} = number, {n-1} = number - 1).
#include <QString>

namespace devices {

// "COM7", "com7" or "7" give 7; anything else 0.
int comPortNumber(const QString &configured);

// Device path of COM port `number` by the configured pattern.
QString serialDevicePathForNumber(int number);

// A configured text holding '/' is already a path; otherwise it names a COM port. Texts
// that are neither come back unchanged, so opening them fails as a missing device.
QString serialDevicePath(const QString &configured);

} // namespace devices
