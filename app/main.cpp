// The station program: start-up, login, then the station's window until it is closed.
#include "config/StationSettings.h"
#include "app/startup/StationStartup.h"
#include "app/startup/UpdateStep.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setOrganizationName(StationSettings::organisationName());
    app.setApplicationName(StationSettings::applicationName());
    StationStartup::Hooks hooks;
    hooks.updateTakesOver = &UpdateStep::run;
    return StationStartup::run(app, hooks);
}
