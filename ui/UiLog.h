#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLogin)       // ui.login
Q_DECLARE_LOGGING_CATEGORY(lcUsers)       // ui.users
Q_DECLARE_LOGGING_CATEGORY(lcWindow)      // ui.window
Q_DECLARE_LOGGING_CATEGORY(lcWorkflow)    // ui.workflow
Q_DECLARE_LOGGING_CATEGORY(lcSettings)    // ui.settings
Q_DECLARE_LOGGING_CATEGORY(lcCalibration) // ui.calibration
Q_DECLARE_LOGGING_CATEGORY(lcStatus)      // ui.status: every text of the status line
Q_DECLARE_LOGGING_CATEGORY(lcMessage)     // ui.message: every message box and its answer
