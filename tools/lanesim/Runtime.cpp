/*
 * Lays out and configures a simulator runtime folder. RuntimePaths derives every absolute path
 * from one directory. prepareRuntime creates the folders, writes the station's INI with CRLF lines
 * and the key-value settings store, seeds the weight file and report template, and finishes with
 * prepareUpdater. readDeviceConfig later reads the same two files back to learn the addresses,
 * ports and front scanner type. preparePeripherals edits the INI afterwards, so some lines here
 * must keep their exact text.
 */
#include "tools/lanesim/Runtime.h"
#include "tools/lanemodel/LightCurtain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cmath>

namespace lanesim {

bool parseFrontKind(const QString &text, FrontKind *kind)
{
    const QString t = text.toLower();
    // Case-insensitive. For unknown text `kind` is untouched and the result is false.
    if (t == QLatin1String("rod4"))
        *kind = FrontKind::Rod4;
    else if (t == QLatin1String("lms511"))
        *kind = FrontKind::Lms511;
    else if (t == QLatin1String("rsl430"))
        *kind = FrontKind::Rsl430;
    else if (t == QLatin1String("none"))
        *kind = FrontKind::None;
    else
        return false;
    return true;
}

QString frontKindName(FrontKind kind)
{
    switch (kind) {
    case FrontKind::Rod4: return QStringLiteral("rod4");
    case FrontKind::Lms511: return QStringLiteral("lms511");
    case FrontKind::Rsl430: return QStringLiteral("rsl430");
    case FrontKind::None: break;
    }
    return QStringLiteral("none");
}

// Every other path is built from the absolute form of `d`, so a relative argument is resolved
// once, against the current directory.
RuntimePaths::RuntimePaths(const QString &d)
    : dir(QDir(d).absolutePath()),
      station(dir + QStringLiteral("/station")),
      ini(station + QStringLiteral("/DIR4azezAduzed.ini")),
      settings(dir + QStringLiteral("/config/Dimensor/VehicleMeasure.conf")),
      updaterSettings(dir + QStringLiteral("/config/AutoUpdater/VehicleMeasure.conf")),
      dev(dir + QStringLiteral("/dev")),
      cmd(dir + QStringLiteral("/cmd")),
      weightFile(dir + QStringLiteral("/GetWeight/Weight.txt"))
{
}

QString RuntimePaths::serialLink(int comPort) const
{
    // Port 9, for example, gives <dir>/dev/COM9.
    return dev + QStringLiteral("/COM") + QString::number(comPort);
}

namespace {

struct IniLine
{
    const char *section;
    const char *key;
    QString value;
};

QString n(double v)
{
    // Rounds half away from zero: 1234.5 gives "1235" and −1234.5 gives "−1235".
    return QString::number(std::lround(v));
}

// A real station has its updater installed beside it: the updater's folder in the
// updater's own settings store, and there the version the update server last offered.
// The simulated updater has found nothing newer than the station beside this program, so
// start-up neither offers an update nor reports a version it could not read.
bool prepareUpdater(const RuntimePaths &p, QString *error)
{
    const QString folder = p.dir + QStringLiteral("/updater");
    const QString offered = folder + QStringLiteral("/tmp/update.xml");
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/update.xml");
    // QFile::copy does not overwrite, so an old offer is removed first. With no installed
    // update.xml, nothing is offered.
    QFile::remove(offered);
    if (!QDir().mkpath(folder + QStringLiteral("/tmp")) || (QFile::exists(installed) && !QFile::copy(installed, offered))) {
        *error = QStringLiteral("cannot write %1").arg(offered);
        return false;
    }
    QSettings s(p.updaterSettings, QSettings::IniFormat);
    s.setValue(QStringLiteral("V1.0/UpdaterExePath"), folder);
    s.sync();
    if (s.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1").arg(p.updaterSettings);
        return false;
    }
    return true;
}

} // namespace

bool prepareRuntime(const RuntimePaths &p, FrontKind front, const lanemodel::LaneGeometry &lane,
                    const lanemodel::SensorLayout &layout, QString *error)
{
    QStringList folders{p.station + QStringLiteral("/Background"), p.dir + QStringLiteral("/database"),
                        p.dir + QStringLiteral("/html"), p.dir + QStringLiteral("/C/VMTemp"),
                        p.dir + QStringLiteral("/D/DataImages"), p.dir + QStringLiteral("/GetWeight"), p.cmd,
                        p.dev, QFileInfo(p.settings).absolutePath()};
    // One data folder per listed vehicle category number.
    for (int category : {0, 1, 2, 3, 4, 6, 7, 8, 10, 15})
        folders << p.station + QStringLiteral("/Datas/") + QString::number(category);
    for (const QString &f : folders) {
        if (!QDir().mkpath(f)) {
            *error = QStringLiteral("cannot create %1").arg(f);
            return false;
        }
    }

    // The synthetic side background: floor at the mounting height, far boundary at the
    // gantry leg on the other side of the lane.
    const int leftX = int(std::lround(std::fabs(-lane.offsetLeft + lane.legX)));
    const int rightX = int(std::lround(std::fabs(-lane.offsetRight - lane.legX)));
    // Both planar front scanners take their height and detection point from the planar fields of
    // the layout; any other kind uses the front ones.
    const bool planar = front == FrontKind::Lms511 || front == FrontKind::Rsl430;
    // LMS511 is written as 2 and RSL430 as 3. Rod4 and None are both written as 0.
    const int lidarType = front == FrontKind::Lms511 ? 2 : front == FrontKind::Rsl430 ? 3 : 0;

    // Keys of one section must stay next to each other, because the writer below opens a new
    // section header whenever the section name changes.
    const QList<IniLine> lines{
        {"Calibration", "LeftStart", n(lane.start)},
        {"Calibration", "LeftEnd", n(lane.end)},
        {"Calibration", "LeftRotate", QStringLiteral("0")},
        {"Calibration", "RightStart", n(lane.start)},
        {"Calibration", "RightEnd", n(lane.end)},
        {"Calibration", "RightRotate", QStringLiteral("0")},
        {"Calibration", "LeftX", n(leftX)},
        {"Calibration", "LeftY", n(lane.heightLeft)},
        {"Calibration", "RightX", n(rightX)},
        {"Calibration", "RightY", n(lane.heightRight)},
        {"Calibration", "HeightLeft", n(lane.heightLeft)},
        {"Calibration", "HeightRight", n(lane.heightRight)},
        {"Calibration", "OffsetLeft", n(lane.offsetLeft)},
        {"Calibration", "OffsetRight", n(lane.offsetRight)},
        {"Calibration", "HeightFront", n(planar ? layout.planarHeight : layout.frontHeight)},
        {"Calibration", "FrontStart", n(layout.frontStart)},
        {"Calibration", "FrontEnd", n(layout.frontEnd)},
        {"Calibration", "FrontRotate", QStringLiteral("0")},
        {"Calibration", "FrontX", n(planar ? layout.planarDetectAlong : layout.frontDetectAlong)},
        {"Calibration", "FrontY", n(planar ? layout.planarDetectAcross : layout.frontDetectDepth)},
        {"Calibration", "Front2Start", n(lane.sidePlane)},
        {"Calibration", "FrontFilterNum", QStringLiteral("3")},
        {"Calibration", "ODS2Scanner", n(lane.sidePlane)},
        {"Calibration", "MeasureStr", QStringLiteral("1")},
        {"Calibration", "HaveBK", QStringLiteral("0")},
        {"Calibration", "MeasureType", QStringLiteral("0")},
        {"Calibration", "NotShowResult", QStringLiteral("1")},
        {"Calibration", "AxisDistance", QStringLiteral("0")},
        {"TCP", "IPLeft", QStringLiteral("127.0.0.3")},
        {"TCP", "IPRight", QStringLiteral("127.0.0.4")},
        {"TCP", "IPFront", QStringLiteral("127.0.0.5")},
        {"TCP", "Port", QStringLiteral("9008")},
        {"TCP", "FrontPort", QStringLiteral("2111")},
        {"Connection", "Type", QStringLiteral("TCP")},
        {"Connection", "Protocol", QStringLiteral("ASCII_POLAR")},
        {"LidarType", "Front", QString::number(lidarType)},
        {"CML", "ComPort", QStringLiteral("7")},
        {"CML", "Interval", QStringLiteral("5")},
        {"CML", "NumberOfRay", QString::number(lanemodel::LightCurtainGeometry().beamBytes)},
        {"ODS", "ComPort", QStringLiteral("2")},
        {"ODS", "Baudrate", QStringLiteral("115200")},
        {"LED", "LEDType", QStringLiteral("1")},
        {"LED", "LEDPort", QStringLiteral("1")},
        {"LED", "LEDBaudrate", QStringLiteral("57600")},
        {"LED", "LimitVelocity", QStringLiteral("1389")},
        {"ResultDB", "IP", QString()},
        {"ResultDB", "DBName", QString()},
        {"Platform", "SerialDevicePattern", p.dev + QStringLiteral("/COM{n}")},
        // A simulated lane never sets the computer's clock: the station logs the service's time.
        {"Platform", "SetSystemClock", QStringLiteral("0")},
    };
    // A comment line naming the front scanner kind heads the file.
    QByteArray ini = "; Lane simulator configuration (lanesim prepare, front " + frontKindName(front).toLatin1()
        + ")\r\n";
    QByteArray section;
    for (const IniLine &l : lines) {
        if (section != l.section) {
            section = l.section;
            // Every section header but Calibration, the first, is preceded by a blank line.
            ini += (section == "Calibration" ? "" : "\r\n") + QByteArray("[") + section + "]\r\n";
        }
        // Values go out as UTF-8, each line ending in CRLF, the line ending preparePeripherals
        // matches.
        ini += QByteArray(l.key) + '=' + l.value.toUtf8() + "\r\n";
    }
    QFile f(p.ini);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ini) != ini.size()) {
        *error = QStringLiteral("cannot write %1").arg(p.ini);
        return false;
    }
    f.close();

    // The native settings store on Linux is this INI file under XDG_CONFIG_HOME.
    QFile::remove(p.settings);
    QSettings s(p.settings, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("V1.0"));
    const QList<QPair<const char *, QVariant>> station{
        {"Netmode", QStringLiteral("1")},           // local control mode
        {"ConnectNetmode", QStringLiteral("0")},    // no supervision service on a simulated lane
        {"CommandNetmode", QStringLiteral("0")},
        {"CommandNetFilePath", p.cmd + QLatin1Char('/')},
        {"AutoCheck", QStringLiteral("0")},
        {"ImagePath", QStringLiteral("C:\\VMTemp")},
        {"CheckAxisDisatnce", QStringLiteral("1")},
        {"AxisMeasurePinPos", QStringLiteral("1")},
        {"OffsetWheelPin", QStringLiteral("50")},
        {"AxisDistancePort", QStringLiteral("3")},
        {"AxisDistanceBaud", QStringLiteral("9600")},
        {"MeasureWeight", QStringLiteral("1")},
        {"CheckWeight", QStringLiteral("1")},
        {"WeightComPort", QStringLiteral("5")},
        {"WeightBaud", QStringLiteral("4800")},
        {"MeasureWeightFile", QStringLiteral("../GetWeight/Weight.txt")},
        // Nothing outside this machine: cameras, web service and command host on loopback.
        {"FrontCameraIP", QStringLiteral("127.0.0.31")},
        {"RearCameraIP", QStringLiteral("127.0.0.32")},
        {"Endpoint", QStringLiteral("http://127.0.0.1:9080/jcjklw/services/jcjkService?wsdl")},
        {"ServerIP", QStringLiteral("127.0.0.1")},
        {"ServerPort", QStringLiteral("7788")},
        {"LocalIP", QStringLiteral("127.0.0.1")},
        {"LocalPort", QStringLiteral("9966")},
    };
    for (const auto &kv : station)
        s.setValue(QString::fromLatin1(kv.first), kv.second);
    s.endGroup();
    s.sync();
    if (s.status() != QSettings::NoError) {
        *error = QStringLiteral("cannot write %1").arg(p.settings);
        return false;
    }

    QFile w(p.weightFile);
    // An existing weight file keeps its value; a new one starts at zero.
    if (!w.exists() && w.open(QIODevice::WriteOnly))
        w.write("0\r\n");
    // The report template: installed beside the programs (<prefix>/lib/lanestation and
    // <prefix>/share/lanestation), or in the sources of a build.
    QDir html(QCoreApplication::applicationDirPath() + QStringLiteral("/../../share/lanestation/html"));
#ifdef LANE_SOURCE_DIR
    if (!html.exists())
        html.setPath(QStringLiteral(LANE_SOURCE_DIR "/resources/html"));
#endif
    // Copy failures are ignored, and files already present are not overwritten.
    for (const QString &name : html.entryList(QDir::Files))
        QFile::copy(html.filePath(name), p.dir + QStringLiteral("/html/") + name);
    return prepareUpdater(p, error);
}

DeviceConfig readDeviceConfig(const RuntimePaths &p)
{
    DeviceConfig c;
    QSettings ini(p.ini, QSettings::IniFormat);
    // Falls back to the DeviceConfig default when the key is missing or is not an address.
    auto addr = [&](const char *key, const QHostAddress &def) {
        const QHostAddress a(ini.value(QLatin1String(key)).toString());
        return a.isNull() ? def : a;
    };
    c.left = addr("TCP/IPLeft", c.left);
    c.right = addr("TCP/IPRight", c.right);
    c.front = addr("TCP/IPFront", c.front);
    c.port = quint16(ini.value(QStringLiteral("TCP/Port"), 9008).toInt());
    c.frontPort = quint16(ini.value(QStringLiteral("TCP/FrontPort"), 2111).toInt());
    const int type = ini.value(QStringLiteral("LidarType/Front"), 0).toInt();
    // 2 means LMS511 and 3 means RSL430. A missing key or 0 means Rod4, and any other value means
    // None.
    c.frontKind = type == 2 ? FrontKind::Lms511 : type == 3 ? FrontKind::Rsl430 : type == 0 ? FrontKind::Rod4
                                                                                            : FrontKind::None;
    // Any protocol other than exactly ASCII_CARTESIAN, including a missing one, is treated as
    // polar.
    c.cartesian = ini.value(QStringLiteral("Connection/Protocol")).toString() == QLatin1String("ASCII_CARTESIAN");
    c.curtainPort = ini.value(QStringLiteral("CML/ComPort"), 7).toInt();
    c.odsPort = ini.value(QStringLiteral("ODS/ComPort"), 2).toInt();
    QSettings st(p.settings, QSettings::IniFormat);
    c.axlePort = st.value(QStringLiteral("V1.0/AxisDistancePort"), 3).toInt();
    c.weightPort = st.value(QStringLiteral("V1.0/WeightComPort"), 5).toInt();
    const QHostAddress local(st.value(QStringLiteral("V1.0/LocalIP"), QStringLiteral("127.0.0.1")).toString());
    // An unparsable LocalIP leaves the DeviceConfig default in place.
    if (!local.isNull())
        c.local = local;
    return c;
}

} // namespace lanesim
