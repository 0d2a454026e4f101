// xshot FILE.png WIDTH HEIGHT: saves the top-left of the X display named by DISPLAY as PNG,
// for tests whose own process does not run on that display.
#include "support/ScreenShot.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool wOk = false, hOk = false;
    const int width = args.value(2).toInt(&wOk);
    const int height = args.value(3).toInt(&hOk);
    if (args.size() != 4 || !wOk || !hOk || width <= 0 || height <= 0) {
        std::fputs("usage: xshot FILE.png WIDTH HEIGHT\n", stderr);
        return 1;
    }
    const QString error = screenshot::save(args.at(1), width, height);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "xshot: %s\n", qPrintable(error));
        return 2;
    }
    return 0;
}
