/*
 * Defines the four logging categories of the scanner and front-scanner device clients.
 */
#include "devices/AcquisitionLog.h"

Q_LOGGING_CATEGORY(lcSideScanner, "devices.scanner")
Q_LOGGING_CATEGORY(lcFrontScanner, "devices.front")
Q_LOGGING_CATEGORY(lcRsl430, "devices.rsl430")
Q_LOGGING_CATEGORY(lcLms511, "devices.lms")
