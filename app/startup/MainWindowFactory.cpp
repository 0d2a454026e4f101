#include "app/startup/MainWindowFactory.h"

#include "integration/PeripheralServices.h"
#include "integration/StationIntegration.h"
#include "integration/command/CommandChannel.h"
#include "ui/NoFramMain.h"
#include "ui/PresenterMessages.h"

QWidget *openMainWindow()
{
    // The LED board and cameras, then the supervision service, the vehicle-information
    // source and the record reporter; and in network control mode the command channel.
    StationServices services;
    peripherals::install(services);
    auto messages = std::make_shared<PresenterMessages>();
    IntegrationOptions options;
    options.messages = messages;
    // Owned by the window from below; as its child it goes after the window's services,
    // which refer to it.
    StationIntegration *integration = StationIntegration::install(services, nullptr, std::move(options));
    auto *window = new NoFramMain(std::move(services));
    integration->setParent(window);
    // The parties' boxes belong to the window, which exists only after its services.
    messages->setParentWidget(window);
    // The host drives the same workflow as the window's buttons. A socket that cannot be
    // bound leaves the station deaf to its host: the operator is told.
    if (CommandChannel *channel = StationIntegration::startCommandChannel(&window->workflow(), window);
        channel && !channel->isBound())
        window->workflow().commandChannelFailed(channel->bindError());
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}
