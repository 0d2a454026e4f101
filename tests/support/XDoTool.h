#pragma once
// xdotool for the tests that drive the real station program in its own X window.
//
// Keys go to the window holding the input focus, and a program sets the focus only when it
// handles its window's mapping: keys typed while it is still busy after mapping its window
// go elsewhere. So typing waits until the named window holds the focus.
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace xdo {

// Runs xdotool with `environment` (the display's) and returns what it printed.
inline QString run(const QStringList &environment, const QStringList &args, int timeoutMs = 10000)
{
    QProcess p;
    p.setEnvironment(environment);
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Waits until a visible window whose title holds `name` has the input focus.
inline bool waitForFocus(const QStringList &environment, const QString &name, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        const QString focused = run(environment, {QStringLiteral("getwindowfocus")});
        const QStringList ids =
            run(environment, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return !focused.isEmpty() && ids.contains(focused);
    }, timeoutMs);
}

} // namespace xdo
