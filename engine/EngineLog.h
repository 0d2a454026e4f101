/*
 * Declares logging categories that engine code passes to qCDebug and qCWarning.
 */
#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPipeline)  // engine.pipeline
Q_DECLARE_LOGGING_CATEGORY(lcRecords)   // engine.records
Q_DECLARE_LOGGING_CATEGORY(lcSnapshot)  // engine.snapshot
