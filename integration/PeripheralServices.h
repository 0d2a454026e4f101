#pragma once
// The LED board and the camera service as the station's start-up makes them, from the
// settings read once. Without the board controller library (every platform but the
// lane PC's) a network board is the simulated controller, which keeps what it was sent.
#include "integration/StationServices.h"

#include <memory>

namespace peripherals {

std::unique_ptr<LedBoard> makeLedBoard();
std::unique_ptr<CameraService> makeCameraService();
// Both into `services` (the rest stays as it is).
void install(StationServices &services);

} // namespace peripherals
