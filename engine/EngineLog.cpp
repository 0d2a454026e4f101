/*
 * Defines the three logging categories the header declares, each under its dotted name.
 */
#include "engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcPipeline, "engine.pipeline")
Q_LOGGING_CATEGORY(lcRecords, "engine.records")
Q_LOGGING_CATEGORY(lcSnapshot, "engine.snapshot")
