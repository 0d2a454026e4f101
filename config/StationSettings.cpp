/*
 * Reads and writes station settings for keys described by config::Key, routing each one either to
 * the native per-user settings store or to an INI file, depending on the key's store. Every access
 * opens a fresh QSettings. The typed readers pass the stored value through lenient parsers and
 * fall back to the key's default text when parsing fails. The INI path is shared state guarded by
 * a mutex. Both QSettings and the ProfileIni reads use it, so an override set by setIniPath
 * applies to every later access.
 */
#include "config/StationSettings.h"

#include "platform/ProfileIni.h"

#include <QMutex>
#include <QSettings>

namespace {

// Guards iniPathOverride, because setIniPath may change it while other threads call iniPath.
QMutex iniPathMutex;
QString iniPathOverride;

// A key path splits at its first slash, so "A/B/C" gives section "A" and name "B/C". With no
// slash, indexOf returns -1, so left(-1) here and mid(0) in nameOf both return the whole path.
QString sectionOf(const config::Key &key)
{
    const QString p = QString::fromLatin1(key.path);
    return p.left(p.indexOf(QLatin1Char('/')));
}

QString nameOf(const config::Key &key)
{
    const QString p = QString::fromLatin1(key.path);
    return p.mid(p.indexOf(QLatin1Char('/')) + 1);
}

// A null def gives an invalid QVariant, which none of the parsers accept.
QVariant defaultOf(const config::Key &key)
{
    return key.def ? QVariant(QString::fromUtf8(key.def)) : QVariant();
}

// Accepts integer types, bools (as 1 or 0) and strings with surrounding blanks, so " 42 " gives
// 42. Doubles and other types fail, and on failure *out is left untouched.
bool parseInt(const QVariant &v, int *out)
{
    bool ok = false;
    int n = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        n = v.toInt(&ok);
        break;
    case QMetaType::Bool:
        n = v.toBool() ? 1 : 0;
        ok = true;
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        n = v.toString().trimmed().toInt(&ok);
        break;
    default:
        break;
    }
    if (ok)
        *out = n;
    return ok;
}

// Works like parseInt but also accepts Double and Float, and does not accept Bool; for example "
// 2.5 " gives 2.5.
bool parseNumber(const QVariant &v, double *out)
{
    bool ok = false;
    double d = 0;
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        d = v.toDouble(&ok);
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray:
        d = v.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    // NaN and infinities count as unparseable, so callers fall back to the default.
    if (ok && !qIsFinite(d))
        ok = false;
    if (ok)
        *out = d;
    return ok;
}

// The order matters: a real bool is taken first, then any integer form (so "2" is true and " 0 "
// is false), then the words true or false in any case after trimming. Anything else, such as
// "yes", fails.
bool parseBool(const QVariant &v, bool *out)
{
    if (v.typeId() == QMetaType::Bool) {
        *out = v.toBool();
        return true;
    }
    int n = 0;
    if (parseInt(v, &n)) {
        *out = n != 0;
        return true;
    }
    if (v.typeId() != QMetaType::QString && v.typeId() != QMetaType::QByteArray)
        return false;
    const QString t = v.toString().trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        *out = true;
        return true;
    }
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        *out = false;
        return true;
    }
    return false;
}

} // namespace

// Built once, on the first call, as a function-local static, whose initialisation C++ makes
// thread-safe.
const std::vector<const config::Key *> &StationSettings::catalogue()
{
    using namespace keys;
    static const std::vector<const config::Key *> all = {
        &CurrentPath, &CurrentDate, &SerialNumber, &UpdaterExePath, &Netmode, &ConnectNetmode,
        &CommandNetmode, &CommandNetFilePath, &AutoCheck, &ImagePath, &MeasureMethod,
        &MeasureFender, &MeasureCargobox, &CheckAxisDisatnce, &AxisMeasurePinPos, &OffsetWheelPin,
        &AxisDistancePort, &AxisDistanceBaud, &MeasureWeight, &CheckWeight, &WeightComPort,
        &WeightBaud, &MeasureWeightFile, &FrontCameraIP, &RearCameraIP, &CameraUser,
        &CameraPassword, &CameraSnapshotUrl, &CameraPollInterval, &CameraTimeout, &Endpoint, &Soap_action, &Soap_action_w, &Jyjgbh, &WebJkid, &WebKey,
        &Gwjysbbh, &Jkxlh, &ServerIP, &ServerPort, &LocalIP, &LocalPort,
        &PeerConnectTimeout, &PeerCallTimeout, &OutboxRetryInterval,
        &FirstRunAdminPassword, &FirstRunUserPassword, &LmsAccessHash,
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
        &ResultDbDriver, &ResultDbUser, &ResultDbPassword, &ResultDbOptions, &SetSystemClock,
        &SerialDevicePattern,
    };
    return all;
}

QString StationSettings::iniPath()
{
    QMutexLocker lock(&iniPathMutex);
    // An empty override means the default relative file name, so calling setIniPath with an empty
    // string restores it.
    return iniPathOverride.isEmpty() ? QStringLiteral("DIR4azezAduzed.ini") : iniPathOverride;
}

void StationSettings::setIniPath(const QString &path)
{
    QMutexLocker lock(&iniPathMutex);
    iniPathOverride = path;
}

namespace {

QString organisationFor(config::Store store)
{
    // The Updater store keeps its values under its own organisation name; every other native store
    // uses the station's.
    return store == config::Store::Updater ? QStringLiteral("AutoUpdater")
                                           : StationSettings::organisationName();
}

} // namespace

QVariant StationSettings::value(const config::Key &key)
{
    if (key.store != config::Store::Ini) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, organisationFor(key.store),
                    applicationName());
        return s.value(QString::fromLatin1(key.path), defaultOf(key));
    }
    // Opening a new QSettings per call means a change written to the file elsewhere is seen by the
    // next read.
    QSettings s(iniPath(), QSettings::IniFormat);
    return s.value(QString::fromLatin1(key.path), defaultOf(key));
}

int StationSettings::defaultInt(const config::Key &key)
{
    int n = 0;
    return key.def && parseInt(defaultOf(key), &n) ? n : 0;
}

double StationSettings::defaultNumber(const config::Key &key)
{
    double d = 0;
    return key.def && parseNumber(defaultOf(key), &d) ? d : 0.0;
}

bool StationSettings::defaultBool(const config::Key &key)
{
    bool b = false;
    return key.def && parseBool(defaultOf(key), &b) ? b : false;
}

int StationSettings::intValue(const config::Key &key)
{
    int n = 0;
    // For a key whose default is "9600", a stored "abc" fails to parse and gives defaultInt, which
    // is 9600. A missing key reads the default text itself and also gives 9600.
    return parseInt(value(key), &n) ? n : defaultInt(key);
}

double StationSettings::numberValue(const config::Key &key)
{
    double d = 0;
    return parseNumber(value(key), &d) ? d : defaultNumber(key);
}

bool StationSettings::boolValue(const config::Key &key)
{
    bool b = false;
    return parseBool(value(key), &b) ? b : defaultBool(key);
}

QString StationSettings::stringValue(const config::Key &key)
{
    const QVariant v = value(key);
    // Scalar types convert straight to text, so an int 5 gives "5" and a bool gives "true" or
    // "false".
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    case QMetaType::QStringList:
        // An unquoted comma in the INI file makes QSettings read a list.
        return v.toStringList().join(QLatin1String(", "));
    // Any other type, or the invalid QVariant of a missing key that has no default, gives the
    // default text or an empty string.
    default:
        return key.def ? QString::fromUtf8(key.def) : QString();
    }
}

QDate StationSettings::dateValue(const config::Key &key)
{
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Only ISO yyyy-MM-dd text, after trimming, is accepted. A missing key's default text goes
    // through the same parse.
    if (v.typeId() == QMetaType::QString)
        return QDate::fromString(v.toString().trimmed(), Qt::ISODate);
    return QDate();
}

void StationSettings::setValue(const config::Key &key, const QVariant &v)
{
    if (key.store != config::Store::Ini) {
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, organisationFor(key.store),
                    applicationName());
        s.setValue(QString::fromLatin1(key.path), v);
        return;
    }
    QSettings s(iniPath(), QSettings::IniFormat);
    s.setValue(QString::fromLatin1(key.path), v);
}

int StationSettings::profileInt(const config::Key &key)
{
    // Reads the same file as the QSettings path, but through the private-profile interface, with
    // the key split into section and name and the integer default as the fallback.
    return platform::ProfileIni::getInt(sectionOf(key), nameOf(key), defaultInt(key), iniPath());
}

QString StationSettings::profileString(const config::Key &key)
{
    return platform::ProfileIni::getString(sectionOf(key), nameOf(key),
                                           key.def ? QString::fromUtf8(key.def) : QString(),
                                           iniPath());
}
