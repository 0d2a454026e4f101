#pragma once
// Points the station's configuration at a temporary INI file and a temporary native
// store, and maps COM numbers to symlinks in a temporary folder: "<dir>/COM{n}".
#include "config/StationSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

class TestStation
{
public:
    TestStation()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        StationSettings::setIniPath(m_dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
        StationSettings::setValue(keys::SerialDevicePattern, m_dir.path() + QStringLiteral("/COM{n}"));
    }
    ~TestStation() { StationSettings::setIniPath(QString()); }

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Makes COM `number` lead to `device`.
    bool mapPort(int number, const QString &device)
    {
        const QString link = m_dir.filePath(QStringLiteral("COM%1").arg(number));
        QFile::remove(link);
        return QFile::link(device, link);
    }

    void setIni(const config::Key &key, const QString &value) { StationSettings::setValue(key, value); }

private:
    QTemporaryDir m_dir;
};
