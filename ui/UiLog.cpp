#include "ui/UiLog.h"

Q_LOGGING_CATEGORY(lcLogin, "ui.login")
Q_LOGGING_CATEGORY(lcUsers, "ui.users")
Q_LOGGING_CATEGORY(lcWindow, "ui.window")
Q_LOGGING_CATEGORY(lcWorkflow, "ui.workflow")
Q_LOGGING_CATEGORY(lcSettings, "ui.settings")
Q_LOGGING_CATEGORY(lcStatus, "ui.status")
