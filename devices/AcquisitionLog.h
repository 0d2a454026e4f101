#pragma once
// Logging categories of the scanner objects and the front-scanner device clients.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSideScanner)  // devices.scanner
Q_DECLARE_LOGGING_CATEGORY(lcFrontScanner) // devices.front
Q_DECLARE_LOGGING_CATEGORY(lcRsl430)       // devices.rsl430
Q_DECLARE_LOGGING_CATEGORY(lcLms511)       // devices.lms
