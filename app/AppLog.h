/*
 * Declares three logging categories that any file can log under.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)  // app.startup
Q_DECLARE_LOGGING_CATEGORY(lcDatabase) // app.database
Q_DECLARE_LOGGING_CATEGORY(lcCommand)  // app.command
