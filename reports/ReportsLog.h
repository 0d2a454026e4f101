/*
 * Declares the report logging categories for use across the report code.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReport) // reports.report
Q_DECLARE_LOGGING_CATEGORY(lcBrowse) // reports.browse
