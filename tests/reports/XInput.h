#pragma once
// Real key and mouse input through the test's X server (xdotool), and screenshots of it.
#include "support/ScreenShot.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QWidget>

namespace xinput {

inline XvfbDisplay *&display()
{
    static XvfbDisplay *d = nullptr;
    return d;
}

inline bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display()->display());
    p.setProcessEnvironment(env);
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

inline bool xdo(const QStringList &args) { return run("xdotool", args); }

// Clicks `w` (at its centre unless `at` is given) `clicks` times with the left button.
inline bool click(QWidget *w, int clicks = 1, QPoint at = QPoint(-1, -1))
{
    if (!w)
        return false;
    const QPoint g = w->mapToGlobal(at.x() < 0 ? w->rect().center() : at);
    // No --sync: it waits forever when the pointer is already there.
    return xdo({"mousemove", QString::number(g.x()), QString::number(g.y())})
        && xdo({"click", "--repeat", QString::number(clicks), "--delay", "80", "1"});
}

inline bool type(const QString &text) { return xdo({"type", "--delay", "40", text}); }
inline bool key(const QString &name) { return xdo({"key", name}); }

// The top-left 1280 x 720 of the screen as PNG into $LANE_REPORT_SHOTS, when set.
inline void shot(const QString &name)
{
    const QString dir = qEnvironmentVariable("LANE_REPORT_SHOTS");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    QTest::qWait(200); // the last repaint reaches the screen
    const QString error = screenshot::save(dir + "/" + name + ".png", 1280, 720);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// The test's main: a real X display (the run's Xvfb or one of its own), then the tests.
template <typename Test>
int runOnDisplay(int argc, char **argv)
{
    XvfbDisplay xvfb;
    display() = &xvfb;
    if (xvfb.isValid()) {
        qputenv("DISPLAY", xvfb.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace xinput
