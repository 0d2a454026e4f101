/*
 * Declares the six station logging categories so that any station file including this header can
 * log under them.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartup)  // station.startup
Q_DECLARE_LOGGING_CATEGORY(lcDatabase) // station.database
Q_DECLARE_LOGGING_CATEGORY(lcCommand)  // station.command
Q_DECLARE_LOGGING_CATEGORY(lcTypes)    // station.types
Q_DECLARE_LOGGING_CATEGORY(lcStore)    // station.store
Q_DECLARE_LOGGING_CATEGORY(lcMeters)   // station.meters
