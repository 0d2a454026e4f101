#pragma once
// What the X display shows, as a person would see it, saved as PNG through Qt itself: the
// calling process must run on the xcb platform of that display. Tests whose own process is
// not on the display use the `xshot` program built beside them.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>

namespace screenshot {

// Saves the top-left `width` x `height` of the screen to `file`; the error, or empty.
inline QString save(const QString &file, int width, int height)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QStringLiteral("no screen");
    const QPixmap shot = screen->grabWindow(0, 0, 0, width, height);
    if (shot.isNull())
        return QStringLiteral("grabbing the screen gave no picture");
    if (!shot.save(file, "PNG"))
        return QStringLiteral("cannot write %1").arg(file);
    return {};
}

} // namespace screenshot
