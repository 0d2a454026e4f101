#include "app/startup/MainWindowFactory.h"

#include "integration/PeripheralServices.h"
#include "ui/NoFramMain.h"

StationServices makeStationServices()
{
    StationServices services;
    peripherals::install(services);
    // The real board, cameras, supervision client, vehicle-information source and record
    // reporter are constructed here as they come; the rest are filled with absent ones.
    services.fillMissing();
    return services;
}

QWidget *openMainWindow()
{
    auto *window = new NoFramMain(makeStationServices());
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}
