#pragma once
// The two configuration stores of the station and the one catalogue of their keys.
//
// `StationSettings` is the native settings store (registry on Windows), organisation
// "Dimensor", every key under "V1.0/". "DIR4azezAduzed.ini" in the working directory holds
// device geometry and calibration; it is read through QSettings in INI format and through
// the private-profile calls, and both must see the same file. Every access opens a fresh
// store object, so a value written by the settings page is seen at the next read.
#include "config/SettingsKeys.h"

#include <QDate>
#include <QString>
#include <QVariant>
#include <vector>

class StationSettings
{
public:
    static QString organisationName() { return QStringLiteral("Dimensor"); }
    static QString applicationName() { return QStringLiteral("VehicleMeasure"); }

    // Every key of both stores, one entry per reader default.
    static const std::vector<const config::Key *> &catalogue();

    // Reads through QSettings (native store or INI file by the key's store); the key's
    // default when missing. A read never writes the default back.
    //
    // A stored value that does not fit the key's type ("abc" for a port, "maybe" for a
    // flag, a serialised point for a path) gives the key's default, the same as a missing
    // key: a mistyped setting must not turn into port 0 or a switched-on option. Numbers
    // may carry surrounding blanks; flags are 1/0, true/false (any case) or a number.
    static QVariant value(const config::Key &key);
    static int intValue(const config::Key &key);
    static double numberValue(const config::Key &key);
    static bool boolValue(const config::Key &key);
    static QString stringValue(const config::Key &key); // a list (a, b) reads as "a, b"
    static QDate dateValue(const config::Key &key);     // invalid date when missing or bad
    static void setValue(const config::Key &key, const QVariant &value);

    // Private-profile reads of INI keys; strings are cut to 29 characters.
    static int profileInt(const config::Key &key);
    static QString profileString(const config::Key &key);

    // The key's default as the reader's type (0 / false / empty when it has none).
    static int defaultInt(const config::Key &key);
    static double defaultNumber(const config::Key &key);
    static bool defaultBool(const config::Key &key);

    // "DIR4azezAduzed.ini" relative to the working directory unless a tool names another.
    static QString iniPath();
    static void setIniPath(const QString &path);
};
