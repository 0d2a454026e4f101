#pragma once
// The station program's start-up order, from the text codecs to the event loop. main()
// creates the application object and hands it here; tests run the same order with their
// own hooks.
#include "ui/SystemForLaser.h"

#include <QApplication>
#include <functional>

class StationStartup
{
public:
    struct Hooks
    {
        // The update checker (UpdateStep::run): true when an update takes over and the
        // station must end; it has waited the 1000 ms before the end itself.
        std::function<bool()> updateTakesOver;
        // The window a successful login opens (the main window by default).
        SystemForLaser::MainWindowFactory mainWindow;
        // Runs the login dialog modally and returns its result (QDialog::exec by default).
        std::function<int(SystemForLaser &)> runLogin;
        // Runs the event loop (QApplication::exec by default).
        std::function<int()> runEventLoop;
    };

    // Returns the process exit code: 1 when the database cannot be opened, 0 when the
    // login is cancelled or an update takes over, otherwise the event loop's result.
    static int run(QApplication &app, Hooks hooks = {});
};
