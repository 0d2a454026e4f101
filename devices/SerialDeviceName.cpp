/*
 * Turns a configured serial port text into something the platform port can open, either passing a
 * path through or mapping a COM number through the station's pattern.
 */
#include "devices/SerialDeviceName.h"

#include "config/StationSettings.h"
#include "platform/SerialPort.h"

namespace devices {

int comPortNumber(const QString &configured)
{
    QString t = configured.trimmed();
    if (t.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        t = t.mid(3);
    bool ok = false;
    const int n = t.toInt(&ok);
    // Zero and negative numbers count as no number, so "COM0" gives 0.
    return ok && n > 0 ? n : 0;
}

QString serialDevicePathForNumber(int number)
{
    QString pattern = StationSettings::stringValue(keys::SerialDevicePattern);
    // An empty setting falls back to the key's built-in default pattern.
    if (pattern.isEmpty())
        pattern = QString::fromLatin1(keys::SerialDevicePattern.def);
    return platform::SerialPort::pathForComNumber(number, pattern);
}

QString serialDevicePath(const QString &configured)
{
    if (configured.contains(QLatin1Char('/')))
        return configured;
    const int n = comPortNumber(configured);
    return n > 0 ? serialDevicePathForNumber(n) : configured;
}

} // namespace devices
