#pragma once
// Shared by the OpenGL view tests: a real X display (Xvfb) with Mesa's software renderer,
// real pointer and key input through xdotool, and colour tests on grabbed images.
#include "support/ScreenShot.h"
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <cstdio>

namespace gltest {

// Runs xdotool on the test's display; false when it fails or hangs (its --sync waits
// forever when the pointer already stands where it is sent).
inline bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(1000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Moves the pointer and waits until the server has it there (xdotool's own --sync hangs
// when the pointer is there already).
inline bool moveTo(const QPoint &global)
{
    if (QCursor::pos() == global)
        return true;
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())})
        && QTest::qWaitFor([&] { return QCursor::pos() == global; }, 5000);
}

inline bool isBlue(QRgb c) { return qBlue(c) > 128 && qRed(c) < 90 && qGreen(c) < 120; }
inline bool isRed(QRgb c) { return qRed(c) > 128 && qGreen(c) < 90 && qBlue(c) < 90; }

// Where the images of a failing test go, for a person to look at.
inline QString artefactDir()
{
    const QString d = qEnvironmentVariable("LANE_VIEW_SHOTS");
    return d.isEmpty() ? QString() : d;
}

inline void keep(const QImage &image, const QString &name)
{
    const QString d = artefactDir();
    if (!d.isEmpty())
        image.save(d + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// What the display shows (the top left 1400 x 800), as a person would see it.
inline void keepScreen(const QString &name)
{
    const QString d = artefactDir();
    if (d.isEmpty())
        return;
    QTest::qWait(200); // the last repaint reaches the screen
    const QString error = screenshot::save(d + QLatin1Char('/') + name + QStringLiteral(".png"), 1400, 800);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

} // namespace gltest

// main() of an OpenGL test: the display and the software renderer are set up before the
// application object, so the xcb platform with GLX is what the test gets.
#define LANE_GL_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char **argv)                                                        \
    {                                                                                      \
        XvfbDisplay display;                                                               \
        if (!display.isValid()) {                                                          \
            std::fprintf(stderr, "FAIL: no X display for the OpenGL test\n");              \
            return 1;                                                                      \
        }                                                                                  \
        qputenv("DISPLAY", display.display().toLocal8Bit());                               \
        qputenv("QT_QPA_PLATFORM", "xcb");                                                 \
        qputenv("LIBGL_ALWAYS_SOFTWARE", "1");                                             \
        QApplication app(argc, argv);                                                      \
        TestClass test;                                                                    \
        return QTest::qExec(&test, argc, argv);                                            \
    }
