#pragma once
// Keeps a test's settings away from the user's: the native store and the device INI file
// live in a temporary folder that disappears with the fixture.
#include "config/StationSettings.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

class LiveTestEnv
{
public:
    LiveTestEnv()
    {
        // The devices log every beam of a background; keep the test output readable.
        QLoggingCategory::setFilterRules(QStringLiteral("devices.*.debug=false"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        StationSettings::setIniPath(iniPath());
    }
    ~LiveTestEnv() { StationSettings::setIniPath(QString()); }

    QString path() const { return m_dir.path(); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("DIR4azezAduzed.ini")); }
    void setIni(const QString &key, const QVariant &v)
    {
        QSettings s(iniPath(), QSettings::IniFormat);
        s.setValue(key, v);
    }

private:
    QTemporaryDir m_dir;
};
