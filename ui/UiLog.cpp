#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcLogin, "ui.login")
Q_LOGGING_CATEGORY(lcUsers, "ui.users")
Q_LOGGING_CATEGORY(lcCalibration, "ui.calibration")
