/*
 * Declares the led, cameras and update categories for peripheral code.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLed)     // integration.led
Q_DECLARE_LOGGING_CATEGORY(lcCameras) // integration.cameras
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)  // integration.update
