/*
 * Sets up and runs the peripherals that sit beside the scanners. preparePeripherals edits the
 * runtime folder's INI and settings. start then reads them back, creating the serial LED board
 * only for LEDType 2, camera emulators only for loopback addresses in a GUI application, and the
 * update server. From then on a 100 ms timer repaints each camera from the LaneWorld's current
 * vehicle and plate. command handles the "update" and "camera" console commands and leaves all
 * other words to the caller.
 */
#include "tools/lanesim/PeripheralEmulators.h"
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/SimLog.h"

#include <QFile>
#include <QGuiApplication>
#include <QUrl>
#include <QSettings>

namespace lanesim {

namespace {

constexpr int kLedPort = 9;
constexpr quint16 kCameraPort = 8080;

// Opens the settings store again for each lookup, so values written by preparePeripherals are
// always read fresh.
QString settingsValue(const RuntimePaths &p, const char *key, const QString &def)
{
    QSettings st(p.settings, QSettings::IniFormat);
    return st.value(QLatin1String(key), def).toString();
}

} // namespace

bool parseLedKind(const QString &text, LedKind *kind)
{
    // Matching ignores case; on an unknown word `kind` is left untouched and false is returned.
    const QString t = text.toLower();
    if (t == QLatin1String("serial"))
        *kind = LedKind::Serial;
    else if (t == QLatin1String("network"))
        *kind = LedKind::Network;
    else if (t == QLatin1String("none"))
        *kind = LedKind::None;
    else
        return false;
    return true;
}

bool preparePeripherals(const RuntimePaths &p, LedKind led, QString *error)
{
    // The INI is written by hand with its own layout; only the LED lines change.
    QFile ini(p.ini);
    if (!ini.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(p.ini);
        return false;
    }
    QByteArray text = ini.readAll();
    ini.close();
    const QByteArray type = led == LedKind::Serial ? "2" : led == LedKind::Network ? "1" : "0";
    // Plain text replacement keeps the hand-made layout, but it changes only the exact "LEDType=1"
    // and "LEDPort=1" lines with CRLF written by prepareRuntime. If they were already changed,
    // nothing is replaced.
    text.replace("LEDType=1\r\n", "LEDType=" + type + "\r\n");
    text.replace("LEDPort=1\r\n", "LEDPort=" + QByteArray::number(kLedPort) + "\r\n");
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || ini.write(text) != text.size()) {
        *error = QStringLiteral("cannot write %1").arg(p.ini);
        return false;
    }
    ini.close();
    QSettings st(p.settings, QSettings::IniFormat);
    st.setValue(QStringLiteral("V1.0/CameraUser"), QStringLiteral("admin"));
    st.setValue(QStringLiteral("V1.0/CameraPassword"), QStringLiteral("qoriva"));
    st.setValue(QStringLiteral("V1.0/CameraSnapshotUrl"),
                QStringLiteral("http://{address}:%1/snapshot.jpg").arg(kCameraPort));
    st.setValue(QStringLiteral("V1.0/CameraPollInterval"), QStringLiteral("200"));
    st.setValue(QStringLiteral("V1.0/CameraTimeout"), QStringLiteral("2000"));
    st.sync();
    return st.status() == QSettings::NoError;
}

PeripheralEmulators::PeripheralEmulators(const RuntimePaths &paths, LaneWorld &world, QObject *parent)
    : QObject(parent), m_paths(paths), m_world(world)
{
    connect(&m_cameraClock, &QTimer::timeout, this, &PeripheralEmulators::paintCameras);
}

PeripheralEmulators::~PeripheralEmulators() = default;

bool PeripheralEmulators::start(QString *error)
{
    QSettings ini(m_paths.ini, QSettings::IniFormat);
    // Only type 2, written for LedKind::Serial, creates a board. Its files go to <dir>/led, and it
    // serves the COM link of the configured port, 9 by default.
    if (ini.value(QStringLiteral("LED/LEDType")).toInt() == 2) {
        m_led = std::make_unique<LedBoardEmulator>(m_paths.dir + QStringLiteral("/led"));
        const int port = ini.value(QStringLiteral("LED/LEDPort"), kLedPort).toInt();
        if (!m_led->open(m_paths.serialLink(port))) {
            *error = QStringLiteral("cannot create the LED board's line COM%1").arg(port);
            return false;
        }
    }
    const QString user = settingsValue(m_paths, "V1.0/CameraUser", QStringLiteral("admin"));
    const QString password = settingsValue(m_paths, "V1.0/CameraPassword", QStringLiteral("qoriva"));
    const QString url = settingsValue(m_paths, "V1.0/CameraSnapshotUrl", QString());
    const quint16 port = quint16(QUrl(QString(url).replace(QStringLiteral("{address}"), QStringLiteral("camera"))).port(80));
    // Pictures carry text, which needs the toolkit's fonts: only in a GUI application
    // (the lanesim program; in-process test lanes go without cameras).
    const bool canDraw = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    struct
    {
        int n;
        const char *key;
        std::unique_ptr<CameraEmulator> *slot;
    } cams[] = {{1, "V1.0/FrontCameraIP", &m_front}, {2, "V1.0/RearCameraIP", &m_rear}};
    for (auto &c : cams) {
        const QHostAddress a(settingsValue(m_paths, c.key, QString()));
        // An unset or unparsable address is null and is skipped in the same way as a non-loopback
        // one.
        if (!canDraw || a.isNull() || !a.isLoopback())
            continue; // a camera off this machine is never emulated
        auto cam = std::make_unique<CameraEmulator>(c.n);
        cam->setCredentials(user, password);
        if (!cam->listen(a, port)) {
            // Another lane on this machine holds the address: the lane runs without it.
            qCWarning(lcSim, "camera %d: cannot listen on %s:%u; not emulated", c.n, qPrintable(a.toString()),
                      unsigned(port));
            continue;
        }
        *c.slot = std::move(cam);
    }
    // A busy update port is only logged; start still succeeds.
    if (!m_update.listen(QHostAddress::LocalHost, kUpdatePort))
        qCWarning(lcSim, "update server: port %u in use; no update.xml served", unsigned(kUpdatePort));
    // Painting once before the timer starts gives the cameras a picture for the first request.
    paintCameras();
    m_cameraClock.start(100);
    return true;
}

void PeripheralEmulators::paintCameras()
{
    const double t = m_world.clock();
    double position = 0;
    const lanemodel::Vehicle *v = m_world.vehicleAt(t, &position);
    // The plate comes from the passage even after the vehicle has left the lane.
    const QString plate = m_world.passage() ? m_world.passage()->plate : QString();
    for (int n : {1, 2}) {
        CameraEmulator *cam = camera(n);
        if (!cam)
            continue;
        CameraScene s;
        s.camera = n;
        s.time = QDateTime::currentDateTime();
        s.name = n == 1 ? QStringLiteral("一号相机") : QStringLiteral("二号相机");
        if (v) {
            // Camera 1 stands at the front scanner looking at the front; camera 2 at the
            // side scanners' plane looking back at the rear once it has passed.
            const double length = v->truth.length;
            s.vehicle = true;
            // Camera 2's distance is sidePlane − (position + length) + 6000. With sidePlane 10000
            // and length 5000, position 3000 gives 8000, which is visible, while position 12000
            // gives −1000, which is not.
            s.distance = n == 1 ? position : m_world.lane.sidePlane - (position + length) + 6000;
            // A vehicle is drawn only between 500 and 40000 exclusive; otherwise the scene has no
            // vehicle.
            s.vehicle = s.distance > 500 && s.distance < 40000;
            s.width = v->truth.width;
            s.height = v->truth.height;
            s.plate = plate;
        }
        cam->paint(s);
    }
}

bool PeripheralEmulators::command(const QStringList &w, bool *ok, QString *error)
{
    // Returns false only when the first word is neither "update" nor "camera", so the caller can
    // try its own commands.
    const QString cmd = w.value(0).toLower();
    if (cmd == QLatin1String("update")) {
        *ok = m_update.setVersion(w.value(1).toLatin1());
        if (!*ok)
            *error = QStringLiteral("update <yyyyMMddhhmm>");
        return true;
    }
    if (cmd != QLatin1String("camera"))
        return false;
    CameraEmulator *cam = camera(w.value(1).toInt());
    const QString what = w.value(2).toLower();
    *ok = false;
    if (!cam) {
        *error = QStringLiteral("camera 1 or 2 (configured on this machine)");
        return true;
    }
    *ok = true;
    if (what == QLatin1String("on")) {
        // "on" also clears any delay set earlier, while "off", "hang", "broken" and "huge" keep
        // it.
        cam->setDelay(0);
        cam->setMode(CameraEmulator::Mode::On);
    } else if (what == QLatin1String("off")) {
        cam->setMode(CameraEmulator::Mode::Off);
    } else if (what == QLatin1String("hang")) {
        cam->setMode(CameraEmulator::Mode::Hang);
    } else if (what == QLatin1String("broken")) {
        cam->setMode(CameraEmulator::Mode::Broken);
    } else if (what == QLatin1String("huge")) {
        cam->setMode(CameraEmulator::Mode::Huge);
    } else if (what == QLatin1String("delay")) {
        bool n = false;
        const int ms = w.value(3).toInt(&n);
        *ok = n && ms >= 0;
        if (*ok) {
            cam->setMode(CameraEmulator::Mode::On);
            cam->setDelay(ms);
        }
    } else {
        *ok = false;
    }
    if (!*ok)
        *error = QStringLiteral("camera <1|2> on|off|delay <ms>|hang|broken|huge");
    return true;
}

} // namespace lanesim
