#pragma once
// Keeps a test's settings away from the user's: the native store and the device INI file
// live in a temporary folder that disappears with the fixture.
#include "config/StationSettings.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

// An LMS511 data telegram with one DIST1 channel (and optionally RSSI1) in the device's
// layout: tokens 2 to 15 are status fields, 16 the frequency, 18 the encoder count.
inline QByteArray lmsScanTelegram(const std::vector<quint16> &dist, const QByteArray &scale = "3F800000",
                                  bool withRssi = false, const QByteArray &type = "sSN")
{
    const auto hex = [](quint32 v) { return QByteArray::number(v, 16).toUpper(); };
    QByteArray t = "\x02" + type + " LMDscandata 1 1 89A27F 0 0 343 347 27477BA9 2747813B 0 0 7 0 0 1388 168 1 0 0 ";
    t += withRssi ? "2" : "1";
    t += " DIST1 " + scale + " 00000000 DBBA0 683 " + hex(quint32(dist.size()));
    for (quint16 v : dist)
        t += ' ' + hex(v);
    if (withRssi) {
        t += " RSSI1 3F800000 00000000 DBBA0 683 " + hex(quint32(dist.size()));
        for (size_t i = 0; i < dist.size(); ++i)
            t += " FE";
    }
    t += " 0 0 0 0 0 0\x03";
    return t;
}

// Sine of beam j of the LMS511 fan (a sixth of a degree apart), as the device rounds it.
inline double lmsSinSixth(int j)
{
    return std::round(std::sin(j / 6.0 * M_PI / 180.0) * 1e6) / 1e6;
}

// `lane` with a vehicle front `along` mm from the scanner across the middle 2 m of the lane.
inline std::vector<quint16> lmsWithVehicle(std::vector<quint16> lane, int along)
{
    for (int j = 1; j < 510 && j < int(lane.size()); ++j)
        if (along * std::cos(j / 6.0 * M_PI / 180.0) / lmsSinSixth(j) <= 1000)
            lane[size_t(j)] = quint16(std::lround(along / lmsSinSixth(j)));
    return lane;
}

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
