// Shared by the window programs under bench/ (soak, VehicleOut to record): boxes answered
// and printed instead of shown, and a wait that keeps the event loop running.
#pragma once
#include "ui/MessagePresenter.h"

#include <QElapsedTimer>
#include <QEventLoop>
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

} // namespace benchwindow
