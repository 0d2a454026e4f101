#pragma once
// The private-profile calls (GetPrivateProfileInt/String, WritePrivateProfileString) on
// an INI file that QSettings in INI format also reads and writes. Both views must agree,
// so keys and values written by QSettings (percent-escaped keys, quoted values) are
// understood here.
#include <QString>

namespace platform {

class ProfileIni
{
public:
    // Value of the key parsed as a leading decimal integer ("12abc" gives 12, "abc" 0);
    // `def` when the file, the section or the key is missing.
    static int getInt(const QString &section, const QString &key, int def, const QString &path);

    // Value cut to bufferSize - 1 characters, as the Win32 call fills a fixed buffer.
    static QString getString(const QString &section, const QString &key, const QString &def,
                             const QString &path, int bufferSize = 30);

    // Writes or replaces one key, creating the section and the file when needed.
    static bool writeString(const QString &section, const QString &key, const QString &value,
                            const QString &path);
};

} // namespace platform
