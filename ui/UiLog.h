#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLogin) // ui.login
Q_DECLARE_LOGGING_CATEGORY(lcUsers) // ui.users
Q_DECLARE_LOGGING_CATEGORY(lcCalibration) // ui.calibration
