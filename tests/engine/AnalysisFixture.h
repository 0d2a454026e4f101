#pragma once
// Hand-made frame lists for the board, floor and trailer analyses, and an engine whose
// settings come from a private INI file in a temporary folder.
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

namespace analysistest {

// One frame with its summary values set directly; points are added by the caller.
inline ScanFrame frame(bool left, int position, int meanHeight = 0, int maxHeight = 0, int extremeX = 0)
{
    ScanFrame f;
    f.side = left;
    f.position = position;
    f.meanHeight = meanHeight;
    f.maxHeight = maxHeight;
    f.extremeX = extremeX;
    // Frames with points describe the outline; one point at the extreme and the top.
    f.points.push_back(ProfilePoint{double(extremeX), double(maxHeight)});
    return f;
}

// Settings in a temporary folder: "DIR4azezAduzed.ini" there, and the native store under it.
class SettingsSandbox
{
public:
    SettingsSandbox()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        StationSettings::setIniPath(m_dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
    }
    ~SettingsSandbox() { StationSettings::setIniPath(QString()); }

    void setIni(const QString &key, const QVariant &value)
    {
        QSettings ini(StationSettings::iniPath(), QSettings::IniFormat);
        ini.setValue(key, value);
        ini.sync();
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

} // namespace analysistest
