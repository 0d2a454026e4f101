#pragma once
// The LED board and the camera service as the station's start-up makes them, from the
// settings read once. Without the board controller library (every platform but the
// lane PC's, and the lane PC until it is bound) a network board (type 1) counts as absent:
// the log says so once, the operator's status line once at the greeting, and no text is
// taken as shown.
#include "integration/StationServices.h"

#include <memory>

namespace peripherals {

std::unique_ptr<LedBoard> makeLedBoard();
// The operator's notice of a network board without its library.
QString networkBoardAbsentText(); // "未找到LED屏控制库，网络LED屏不可用"
std::unique_ptr<CameraService> makeCameraService();
// Both into `services` (the rest stays as it is).
void install(StationServices &services);

} // namespace peripherals
