#pragma once
// A throw-away station folder for one test: the settings stores point into a temporary
// directory and the working directory is "<tmp>/station", so "DIR4azezAduzed.ini" and
// "../database/database.db" land in the sandbox and vanish with it.
#include "config/StationSettings.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

class StationSandbox
{
public:
    StationSandbox()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + "/config");
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path() + "/config");
        QDir(m_dir.path()).mkpath("station");
        m_previous = QDir::currentPath();
        QDir::setCurrent(station());
        StationSettings::setIniPath(QString());
    }
    ~StationSandbox() { QDir::setCurrent(m_previous); }
    StationSandbox(const StationSandbox &) = delete;
    StationSandbox &operator=(const StationSandbox &) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString station() const { return m_dir.path() + "/station"; }
    QString ini() const { return station() + "/DIR4azezAduzed.ini"; }
    QString database() const { return m_dir.path() + "/database/database.db"; }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};
