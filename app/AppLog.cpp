/*
 * Defines the startup, database and command logging categories the header declares.
 */
#include "app/AppLog.h"

Q_LOGGING_CATEGORY(lcStartup, "app.startup")
Q_LOGGING_CATEGORY(lcDatabase, "app.database")
Q_LOGGING_CATEGORY(lcCommand, "app.command")
