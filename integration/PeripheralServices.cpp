#include "integration/PeripheralServices.h"

#include "integration/HttpCameraClient.h"
#include "integration/StationCameraService.h"
#include "integration/StationLedBoard.h"

namespace peripherals {

std::unique_ptr<LedBoard> makeLedBoard()
{
    const LedSettings settings = LedSettings::read();
    if (settings.type != 1 && settings.type != 2)
        return std::make_unique<NullLedBoard>();
    return std::make_unique<StationLedBoard>(settings, std::make_shared<SimulatedLedController>());
}

std::unique_ptr<CameraService> makeCameraService()
{
    return std::make_unique<StationCameraService>(
        CameraSettings::read(), std::make_shared<HttpCameraClient>(HttpCameraSettings::read()));
}

void install(StationServices &services)
{
    services.led = makeLedBoard();
    services.cameras = makeCameraService();
}

} // namespace peripherals
