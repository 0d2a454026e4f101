/*
 * Defines the six station logging categories; each string is the name used to filter their output.
 */
#include "station/StationLog.h"

Q_LOGGING_CATEGORY(lcStartup, "station.startup")
Q_LOGGING_CATEGORY(lcDatabase, "station.database")
Q_LOGGING_CATEGORY(lcCommand, "station.command")
Q_LOGGING_CATEGORY(lcTypes, "station.types")
Q_LOGGING_CATEGORY(lcStore, "station.store")
Q_LOGGING_CATEGORY(lcMeters, "station.meters")
