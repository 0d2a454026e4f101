/*
 * Declares the transport, rod4 and sensors logging categories defined in DevicesLog.cpp.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTransport) // devices.transport
Q_DECLARE_LOGGING_CATEGORY(lcRod4)      // devices.rod4
Q_DECLARE_LOGGING_CATEGORY(lcSensors)   // devices.sensors
