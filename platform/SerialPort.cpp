// What every platform's serial port shares.
#include "platform/SerialPort.h"

#include <QStringList>

#include <utility>

namespace platform {

bool SerialPort::parseModeText(const QString &text, SerialSettings *out)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(','));
    // Exactly four comma-separated fields are needed; "9600,8,n" or a null out is refused.
    if (parts.size() != 4 || !out)
        return false;
    SerialSettings s;
    bool ok = false;
    s.baud = parts[0].trimmed().toInt(&ok);
    if (!ok || s.baud <= 0)
        return false;
    QString dataText = parts[1].trimmed();
    QString parityText = parts[2].trimmed();
    // A letter in the second field marks the older order: "9600,n,8,1" is swapped, so dataText is
    // "8" and parityText is "n".
    if (!dataText.isEmpty() && dataText[0].isLetter())
        std::swap(dataText, parityText);
    s.dataBits = dataText.toInt(&ok);
    if (!ok || s.dataBits < 5 || s.dataBits > 8 || parityText.size() != 1)
        return false;
    // The parity letter is accepted in either case; "E" is stored as 'e'.
    const char p = parityText[0].toLower().toLatin1();
    if (p != 'n' && p != 'e' && p != 'o')
        return false;
    s.parity = p;
    s.stopBits = parts[3].trimmed().toInt(&ok);
    if (!ok || (s.stopBits != 1 && s.stopBits != 2))
        return false;
    *out = s;
    return true;
}

} // namespace platform
