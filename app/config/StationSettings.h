#pragma once
// The two configuration stores of the station and the one catalogue of their keys.
//
// `StationSettings` is the native settings store (registry on Windows), organisation
// "Dimensor", every key under "V1.0/". "DIR4azezAduzed.ini" in the working directory holds
// device geometry and calibration; it is read through QSettings in INI format and through
// the private-profile calls, and both must see the same file. Every access opens a fresh
// store object, so a value written by the settings page is seen at the next read.
#include "app/config/SettingsKeys.h"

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
    static QVariant value(const config::Key &key);
    static int intValue(const config::Key &key);      // not convertible: 0
    static double numberValue(const config::Key &key); // not convertible: 0
    static bool boolValue(const config::Key &key);
    static QString stringValue(const config::Key &key);
    static void setValue(const config::Key &key, const QVariant &value);

    // Private-profile reads of INI keys; strings are cut to 29 characters.
    static int profileInt(const config::Key &key);
    static QString profileString(const config::Key &key);

    // "DIR4azezAduzed.ini" relative to the working directory unless a tool names another.
    static QString iniPath();
    static void setIniPath(const QString &path);
};
