#include "devices/DevicesLog.h"

Q_LOGGING_CATEGORY(lcTransport, "devices.transport")
