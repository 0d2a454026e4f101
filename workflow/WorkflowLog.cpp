#include "workflow/WorkflowLog.h"

// The debug lines follow every scan; they are there when asked for.
Q_LOGGING_CATEGORY(lcMeasuring, "workflow", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStatusLine, "workflow.status")
