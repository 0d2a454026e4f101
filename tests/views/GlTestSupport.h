#pragma once
// Shared by the OpenGL view tests: a real X display (Xvfb) with Mesa's software renderer,
// real pointer and key input through xdotool, and colour tests on grabbed images.
#include "support/XvfbDisplay.h"

#include <QApplication>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <cstdio>

namespace gltest {

// Runs xdotool on the test's display; false when it fails.
inline bool xdotool(const QStringList &args)
{
    return QProcess::execute(QStringLiteral("xdotool"), args) == 0;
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
