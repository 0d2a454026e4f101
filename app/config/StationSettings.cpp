/*
 * Maps each configuration key to one of two stores and reads or writes it there. Keys of the
 * Station store go to the native per-user store named by the organisation and application names;
 * all other keys go to the INI file at iniPath(). Reads fall back to the key's default without
 * writing it back, and the typed readers turn unconvertible values into zero. The profile readers
 * split the key path into section and name for the private-profile calls. The INI path sits behind
 * a mutex, so a tool can redirect it from any thread.
 */
#include "app/config/StationSettings.h"

#include "platform/ProfileIni.h"

#include <QMutex>
#include <QSettings>

namespace {

// Guards iniPathOverride; iniPath() and setIniPath() both lock it, so a reader on another thread
// never sees a half-written path.
QMutex iniPathMutex;
QString iniPathOverride;

// Section is everything before the first '/': "a/b/c" gives "a"; with no '/' indexOf is -1 and
// left(-1) returns the whole path.
QString sectionOf(const config::Key &key)
{
    const QString p = QString::fromLatin1(key.path);
    return p.left(p.indexOf(QLatin1Char('/')));
}

// Name is everything after the first '/': "a/b/c" gives "b/c"; with no '/' mid(0) returns the
// whole path, the same as the section.
QString nameOf(const config::Key &key)
{
    const QString p = QString::fromLatin1(key.path);
    return p.mid(p.indexOf(QLatin1Char('/')) + 1);
}

// A null def gives an invalid QVariant, which the typed readers turn into 0, false or an empty
// string.
QVariant defaultOf(const config::Key &key)
{
    return key.def ? QVariant(QString::fromUtf8(key.def)) : QVariant();
}

} // namespace

// Built once as a function-local static and returned by reference; a key missing from this list is
// not part of the catalogue.
const std::vector<const config::Key *> &StationSettings::catalogue()
{
    using namespace keys;
    static const std::vector<const config::Key *> all = {
        &CurrentPath, &CurrentDate, &SerialNumber, &UpdaterExePath, &Netmode, &ConnectNetmode,
        &CommandNetmode, &CommandNetFilePath, &AutoCheck, &ImagePath, &MeasureMethod,
        &MeasureFender, &MeasureCargobox, &CheckAxisDisatnce, &AxisMeasurePinPos, &OffsetWheelPin,
        &AxisDistancePort, &AxisDistanceBaud, &MeasureWeight, &CheckWeight, &WeightComPort,
        &WeightBaud, &MeasureWeightFile, &FrontCameraIP, &RearCameraIP, &CameraUser,
        &CameraPassword, &Endpoint, &Soap_action, &Soap_action_w, &Jyjgbh, &WebJkid, &WebKey,
        &Gwjysbbh, &Jkxlh, &ServerIP, &ServerPort, &LocalIP, &LocalPort,
        &LeftStart, &LeftEnd, &LeftRotate, &RightStart, &RightEnd, &RightRotate, &LeftX, &LeftY,
        &RightX, &RightY, &HeightLeft, &HeightRight, &OffsetLeft, &OffsetLeftPage, &OffsetRight,
        &OffsetRightPage, &HeightFront, &HeightFrontPage, &FrontStart, &FrontStartPage, &FrontEnd,
        &FrontEndRsl430, &FrontEndPage, &FrontRotate, &FrontX, &FrontXPage, &FrontY, &FrontYPage,
        &Front2Start, &Front2StartRest, &Front2StartPage, &FrontFilterNum, &ODS2Scanner,
        &MeasureStr, &MeasureStart, &HaveBK, &MeasureType, &NotShowResult, &AxisDistance, &IPLeft,
        &IPRight, &IPFront, &Port, &FrontPort, &ConnectionType, &ConnectionProtocol, &ComPortLeft,
        &ComPortRight, &ComPortFront, &Baudrate, &LidarTypeFront, &CmlComPort, &CmlComPortPage,
        &CmlInterval, &CmlNumberOfRay, &OdsComPort, &OdsBaudrate, &LEDType, &LEDPort,
        &LEDBaudrate, &LimitVelocity, &ResultDbIP, &ResultDbName,
        &SerialDevicePattern,
    };
    return all;
}

QString StationSettings::iniPath()
{
    QMutexLocker lock(&iniPathMutex);
    // An empty override means the built-in file name, taken relative to the working directory, so
    // setIniPath with an empty string restores the default.
    return iniPathOverride.isEmpty() ? QStringLiteral("DIR4azezAduzed.ini") : iniPathOverride;
}

void StationSettings::setIniPath(const QString &path)
{
    QMutexLocker lock(&iniPathMutex);
    iniPathOverride = path;
}

QVariant StationSettings::value(const config::Key &key)
{
    if (key.store == config::Store::Station) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, organisationName(),
                    applicationName());
        return s.value(QString::fromLatin1(key.path), defaultOf(key));
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    return s.value(QString::fromLatin1(key.path), defaultOf(key));
}

// Missing with no default, or text such as "12a", fails the conversion and yields 0.
int StationSettings::intValue(const config::Key &key)
{
    bool ok = false;
    const int v = value(key).toInt(&ok);
    return ok ? v : 0;
}

double StationSettings::numberValue(const config::Key &key)
{
    bool ok = false;
    const double v = value(key).toDouble(&ok);
    return ok ? v : 0.0;
}

// A string value counts as false only when it is empty, "0" or "false"; any other text is true.
bool StationSettings::boolValue(const config::Key &key)
{
    return value(key).toBool();
}

QString StationSettings::stringValue(const config::Key &key)
{
    return value(key).toString();
}

void StationSettings::setValue(const config::Key &key, const QVariant &v)
{
    // Same store choice as value(), so a write always lands where the next read of that key looks.
    if (key.store == config::Store::Station) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, organisationName(),
                    applicationName());
        s.setValue(QString::fromLatin1(key.path), v);
        return;
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    s.setValue(QString::fromLatin1(key.path), v);
}

int StationSettings::profileInt(const config::Key &key)
{
    // A def that is not an integer parses as 0, so the fallback is then 0.
    const int def = key.def ? QString::fromUtf8(key.def).toInt() : 0;
    return platform::ProfileIni::getInt(sectionOf(key), nameOf(key), def, iniPath());
}

QString StationSettings::profileString(const config::Key &key)
{
    return platform::ProfileIni::getString(sectionOf(key), nameOf(key),
                                           key.def ? QString::fromUtf8(key.def) : QString(),
                                           iniPath());
}
