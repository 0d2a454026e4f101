#pragma once
// Shared set-up of the engine tests: a temporary folder with its own settings file, and
// small builders for record files and frames.
#include "config/StationSettings.h"
#include "engine/Dimensor.h"
#include "engine/PassageAnalysis.h"
#include "platform/ProfileIni.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QTemporaryDir>

struct EngineFixture
{
    QTemporaryDir dir;
    QString ini;

    EngineFixture()
    {
        ini = dir.filePath(QStringLiteral("DIR4azezAduzed.ini"));
        StationSettings::setIniPath(ini);
        // The pipeline's diagnostic lines are for the station's debug output, not the tests.
        QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false"));
    }
    ~EngineFixture() { StationSettings::setIniPath(QString()); }

    void setIni(const QString &section, const QString &key, const QString &value) const
    {
        platform::ProfileIni::writeString(section, key, value, ini);
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return f.fileName();
    }
};

// Every value followed by a TAB, as the record streams write lists.
inline QByteArray tabList(const QList<int> &values)
{
    QByteArray out;
    for (int v : values)
        out += QByteArray::number(v) + '\t';
    return out;
}

inline QByteArray frameLine(int side, const QByteArray &time, int position, const QList<int> &distances)
{
    return QByteArray::number(side) + '\t' + time + '\t' + QByteArray::number(position) + '\t' +
           tabList(distances);
}

inline QList<int> repeated(int count, int value)
{
    return QList<int>(count, value);
}

inline ScanFrame frameWith(int position, const QList<QPair<int, int>> &points, bool left = true)
{
    ScanFrame f;
    f.side = left;
    f.position = position;
    f.extremeX = left ? -9999 : 9999;
    for (const auto &p : points) {
        f.points.push_back(ProfilePoint{double(p.first), double(p.second)});
        f.extremeX = left ? std::max(f.extremeX, p.first) : std::min(f.extremeX, p.first);
        f.maxHeight = std::max(f.maxHeight, p.second);
    }
    return f;
}
