#pragma once
// This test process as the station of a runtime folder made by "lanesim prepare": the
// station's settings, data root and working directory point into the folder, and back.
#include "config/StationSettings.h"
#include "platform/DrivePathMap.h"

#include <QDir>
#include <QSettings>

namespace inprocess {

inline bool enterStation(const QString &dir)
{
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir + QStringLiteral("/config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir + QStringLiteral("/config"));
    platform::DrivePathMap::setDataRoot(dir);
    StationSettings::setIniPath(QString());
    return QDir::setCurrent(dir + QStringLiteral("/station"));
}

inline void leaveStation(const QString &startDir)
{
    QDir::setCurrent(startDir);
    StationSettings::setIniPath(QString());
    platform::DrivePathMap::setDataRoot(QString());
}

} // namespace inprocess
