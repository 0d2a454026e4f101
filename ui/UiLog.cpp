#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcLogin, "ui.login")
Q_LOGGING_CATEGORY(lcUsers, "ui.users")
Q_LOGGING_CATEGORY(lcWindow, "ui.window")
// The workflow's debug lines follow every scan; they are there when asked for.
Q_LOGGING_CATEGORY(lcWorkflow, "ui.workflow", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSettings, "ui.settings")
Q_LOGGING_CATEGORY(lcCalibration, "ui.calibration")
Q_LOGGING_CATEGORY(lcStatus, "ui.status")
Q_LOGGING_CATEGORY(lcMessage, "ui.message")
