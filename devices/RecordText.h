#pragma once
// Text of record-line fields shared by every record writer of the devices.
#include <QByteArray>

namespace devices {

// A time stamp as the records carry it: six significant digits, fixed below one million,
// exponent form with a three-digit exponent from one million up ("1.23457e+006").
QByteArray recordTime(double seconds);

} // namespace devices
