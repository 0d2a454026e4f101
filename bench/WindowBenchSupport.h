// Shared by the window programs under bench/ (soak, VehicleOut to record): boxes answered
// and printed instead of shown, a wait that keeps the event loop running, and the simulated
// lane with this process as its station.
#pragma once
#include "platform/DrivePathMap.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/MessagePresenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace benchwindow {

// Boxes are answered Yes and printed, never shown.
class PrintingPresenter : public MessagePresenter
{
public:
    void information(QWidget *, const QString &t, const QString &x) override { print(t, x); }
    void warning(QWidget *, const QString &t, const QString &x) override { print(t, x); }
    void critical(QWidget *, const QString &t, const QString &x) override { print(t, x); }
    bool question(QWidget *, const QString &t, const QString &x) override
    {
        print(t, x);
        return true;
    }

private:
    static void print(const QString &t, const QString &x)
    {
        std::fprintf(stderr, "box %s: %s\n", qPrintable(t), qPrintable(x));
    }
};

// Runs the event loop until done() or the time-out; false on the time-out.
template <typename Pred>
bool waitFor(Pred done, int timeoutMs, int pollMs = 20)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(pollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// A runtime folder made by "lanesim prepare" (the lane simulator beside this program), this
// process as its station (settings, data root, working directory), then the simulator on it
// and an administrator logged in. Each step returns an error text, empty when it worked;
// the caller may change station settings between the steps.
class BenchLane
{
public:
    QString prepare()
    {
        m_dir = m_root.filePath(QStringLiteral("rt"));
        QProcess p;
        p.start(bin() + QStringLiteral("/lanesim"), {QStringLiteral("prepare"), m_dir});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return QStringLiteral("lanesim prepare failed");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir + QStringLiteral("/config"));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir + QStringLiteral("/config"));
        platform::DrivePathMap::setDataRoot(m_dir);
        QDir::setCurrent(m_dir + QStringLiteral("/station"));
        return {};
    }

    QString startSimulator()
    {
        m_sim.start(bin() + QStringLiteral("/lanesim"), {QStringLiteral("run"), QStringLiteral("--runtime"), m_dir});
        QByteArray err;
        if (!waitFor([&] {
                err += m_sim.readAllStandardError();
                return err.contains("lane running");
            }, 20000, 10))
            return QStringLiteral("lanesim did not start");
        return {};
    }

    // Boxes printed, the station database open, the administrator logged in, the mode
    // switches read.
    void logIn()
    {
        MessagePresenter::install(std::make_unique<PrintingPresenter>());
        StationDatabase::open();
        CurrentUser = {1001, QStringLiteral("admin"), AdministratorPermission};
        NetworkControlMode = false;
        station::loadModeMirrors();
    }

    const QString &dir() const { return m_dir; }
    QProcess &simulator() { return m_sim; }

private:
    static QString bin() { return QCoreApplication::applicationDirPath(); }

    QTemporaryDir m_root;
    QString m_dir;
    QProcess m_sim;
};

} // namespace benchwindow
