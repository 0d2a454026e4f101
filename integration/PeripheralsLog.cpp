/*
 * Defines the led, cameras and update logging categories.
 */
#include "integration/PeripheralsLog.h"

Q_LOGGING_CATEGORY(lcLed, "integration.led")
Q_LOGGING_CATEGORY(lcCameras, "integration.cameras")
Q_LOGGING_CATEGORY(lcUpdate, "integration.update")
