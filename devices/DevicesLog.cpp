#include "devices/DevicesLog.h"

Q_LOGGING_CATEGORY(lcTransport, "devices.transport")
Q_LOGGING_CATEGORY(lcRod4, "devices.rod4")
// Debug output of every curtain state is wanted only when asked for.
Q_LOGGING_CATEGORY(lcSensors, "devices.sensors", QtInfoMsg)
