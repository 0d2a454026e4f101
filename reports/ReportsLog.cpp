/*
 * Defines the two logging categories the report code writes to.
 */
#include "reports/ReportsLog.h"

Q_LOGGING_CATEGORY(lcReport, "reports.report")
Q_LOGGING_CATEGORY(lcBrowse, "reports.browse")
