/*
 * Builds the LED board and the camera service from settings read once. LED type 2 gets a board
 * with no controller library. Type 1 needs the library; without it the result is a board that only
 * announces its absence. Any other type gets a board that does nothing.
 */
#include "integration/PeripheralServices.h"

#include "integration/HttpCameraClient.h"
#include "integration/PeripheralsLog.h"
#include "integration/StationCameraService.h"
#include "integration/StationLedBoard.h"

#include <utility>

namespace peripherals {

namespace {

// The vendor's library of the network board; none is bound on this build.
std::shared_ptr<LedController> networkBoardLibrary()
{
    // With no library bound, every type-1 board takes the absent path in makeLedBoard.
    return nullptr;
}

// A network board configured but not to be driven: no board, said once.
class AbsentNetworkBoard : public NullLedBoard
{
public:
    using NullLedBoard::NullLedBoard;
    void greet() override
    {
        // Once per board object; later greetings stay silent.
        if (m_told)
            return;
        m_told = true;
        emit statusText(networkBoardAbsentText());
    }

private:
    bool m_told = false;
};

} // namespace

QString networkBoardAbsentText()
{
    return QStringLiteral("未找到LED屏控制库，网络LED屏不可用");
}

std::unique_ptr<LedBoard> makeLedBoard()
{
    const LedSettings settings = LedSettings::read();
    if (settings.type == 2)
        return std::make_unique<StationLedBoard>(settings, nullptr);
    if (settings.type != 1)
        return std::make_unique<NullLedBoard>();
    std::shared_ptr<LedController> library = networkBoardLibrary();
    if (!library) {
        // Static, so the warning is logged once per process even if boards are made again; each
        // new board still greets once.
        static bool logged = false;
        if (!std::exchange(logged, true))
            qCWarning(lcLed) << "LED/LEDType is 1 (network board), but the board's controller library is not"
                                " available here: the board counts as absent";
        return std::make_unique<AbsentNetworkBoard>();
    }
    return std::make_unique<StationLedBoard>(settings, std::move(library));
}

std::unique_ptr<CameraService> makeCameraService()
{
    return std::make_unique<StationCameraService>(
        CameraSettings::read(), std::make_shared<HttpCameraClient>(HttpCameraSettings::read()));
}

void install(StationServices &services)
{
    // Replaces whatever board and camera service `services` held before.
    services.led = makeLedBoard();
    services.cameras = makeCameraService();
}

} // namespace peripherals
