// The calibration page on the simulated lane for a while: the page shown and live, every
// scanner at 25 scans a second. Reports how far the scan drawn lags behind the newest one,
// the paint time, whether every telegram the simulator sent was handled, and the process's
// processor share with the lane armed and idle, with the page hidden and without a page.
// Needs an X display with OpenGL and runs the lane simulator on loopback (run it in a
// network namespace of its own when others simulate lanes on the machine):
//   bench_calibration [--seconds 60] [--idle-seconds 20]
#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "devices/StationClock.h"
#include "engine/Dimensor.h"
#include "platform/DrivePathMap.h"
#include "platform/ProfileIni.h"
#include "ui/CalibrationPage.h"
#include "ui/MessagePresenter.h"
#include "views/GLRenderer.h"
#include "views/GLWidgetCalibration.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The event loop for `ms`, sleeping between events: a loop of processEvents() calls would
// spin and count its own spinning into the processor share below.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double loadAverage()
{
    double l[3] = {0, 0, 0};
    return getloadavg(l, 3) > 0 ? l[0] : -1;
}

// The process's processor share over `seconds`, the event loop running.
double cpuShare(int seconds)
{
    const double c0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    spin(seconds * 1000);
    return (cpuSeconds() - c0) / (double(t.elapsed()) / 1000.0);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("devices.*.debug=false\nengine.*.debug=false\nviews.info=false"));
    int seconds = 60, idleSeconds = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[++i].toInt();
        else if (args[i] == QLatin1String("--idle-seconds"))
            idleSeconds = args[++i].toInt();
    }
    if (glview::rendererName().isEmpty()) {
        std::fputs("bench_calibration: no OpenGL context (run it under Xvfb)\n", stderr);
        return 1;
    }
    const QString lanesim = QCoreApplication::applicationDirPath() + QStringLiteral("/lanesim");
    QTemporaryDir root;
    const QString dir = root.filePath(QStringLiteral("rt"));
    QProcess prep;
    prep.start(lanesim, {"prepare", dir, "--front", "rod4"});
    if (!prep.waitForFinished(30000) || prep.exitCode() != 0) {
        std::fputs("bench_calibration: lanesim prepare failed\n", stderr);
        return 1;
    }
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir + "/config");
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir + "/config");
    platform::DrivePathMap::setDataRoot(dir);
    QDir::setCurrent(dir + QStringLiteral("/station"));
    StationSettings::setIniPath(QString());
    QProcess sim;
    sim.setWorkingDirectory(dir);
    sim.start(lanesim, {"run", "--runtime", dir});
    QByteArray simErr;
    QElapsedTimer wait;
    wait.start();
    while (sim.waitForStarted(10000) && !simErr.contains("lane running") && wait.elapsed() < 20000) {
        sim.waitForReadyRead(200);
        simErr += sim.readAllStandardError();
    }
    if (!simErr.contains("lane running")) {
        std::fputs("bench_calibration: lanesim did not start\n", stderr);
        return 1;
    }

    StationClock::start();
    Dimensor engine;
    LaneDevices *lane = LaneDevices::install(engine);
    lane->setShutdownPause(0);
    if (!engine.startSystem()) {
        std::fputs("bench_calibration: the lane did not start\n", stderr);
        return 1;
    }
    platform::ProfileIni::writeString("Calibration", "HaveBK", "1", StationSettings::iniPath());
    engine.buildBackground(0);
    spin(500);

    auto page = std::make_unique<CalibrationPage>();
    page->setLane(&engine);
    page->setGeometry(0, 0, 1280, 700);
    page->show();
    page->findChild<QToolButton *>(QStringLiteral("tb_StartCalibration"))->click();
    GLWidgetCalibration *view = page->view();
    view->setPaintWaitsForRenderer(true);
    spin(1000);

    // Sampled at every paint: how many scans the drawn one is behind the newest.
    qint64 maxLag[3] = {0, 0, 0};
    double maxPaint = 0, sumPaint = 0;
    long paints = 0;
    long long lastPaint = view->paintCount();
    const double load0 = loadAverage();
    // A sampling timer rather than a polling loop, which would take a core from the
    // renderer's threads.
    QTimer sample;
    sample.setInterval(2);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        if (view->paintCount() == lastPaint)
            return;
        lastPaint = view->paintCount();
        ++paints;
        maxPaint = std::max(maxPaint, view->lastPaintMs());
        sumPaint += view->lastPaintMs();
        const qint64 newest[3] = {lane->left().latestScan().published(), lane->right().latestScan().published(),
                                  lane->front().latestScan().published()};
        for (int i = 0; i < 3; ++i)
            maxLag[i] = std::max(maxLag[i], newest[i] - view->shownSequence(i));
    });
    sample.start();
    spin(seconds * 1000);
    sample.stop();
    const double load1 = loadAverage();

    // Armed and idle: page hidden, then no page at all.
    engine.startMeasurement();
    page->hide();
    spin(500);
    const double hiddenShare = cpuShare(idleSeconds);
    page.reset();
    spin(500);
    const double noPageShare = cpuShare(idleSeconds);
    engine.stopMeasurement();

    // Every telegram sent must have been handled.
    sim.write("quit\n");
    sim.waitForFinished(20000);
    simErr += sim.readAllStandardError();
    QElapsedTimer drain;
    drain.start();
    while (!(lane->left().connectionLost() && lane->right().connectionLost()) && drain.elapsed() < 20000)
        spin(50);
    spin(500);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("telegrams left (\\d+) right (\\d+) front (\\d+)")).match(QString::fromUtf8(simErr));
    const long long got[3] = {lane->left().telegramCount(), lane->right().telegramCount(), lane->front().telegramCount()};
    engine.shutDown();

    std::printf("renderer %s, %d processors, load average %.1f before, %.1f after\n",
                qPrintable(glview::rendererName()), QThread::idealThreadCount(), load0, load1);
    std::printf("page shown %d s: %ld paints, paint mean %.2f ms, longest %.2f ms\n", seconds, paints,
                paints ? sumPaint / double(paints) : 0.0, maxPaint);
    std::printf("scans the drawn one was behind the newest, at most: left %lld right %lld front %lld\n",
                maxLag[0], maxLag[1], maxLag[2]);
    if (m.hasMatch())
        std::printf("telegrams sent / handled: left %s / %lld, right %s / %lld, front %s / %lld\n",
                    qPrintable(m.captured(1)), got[0], qPrintable(m.captured(2)), got[1], qPrintable(m.captured(3)),
                    got[2]);
    else
        std::printf("telegram counts: the simulator printed none\n");
    std::printf("armed and idle, %d s each: processor share %.1f %% with the page hidden, %.1f %% without a page\n",
                idleSeconds, 100.0 * hiddenShare, 100.0 * noPageShare);
    const bool lost = !m.hasMatch() || m.captured(1).toLongLong() != got[0] || m.captured(2).toLongLong() != got[1]
        || m.captured(3).toLongLong() != got[2];
    return lost ? 2 : 0;
}
