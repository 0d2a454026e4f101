#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcMeasuring)  // workflow: steps, refusals and the passage line
Q_DECLARE_LOGGING_CATEGORY(lcStatusLine) // workflow.status: every text of the status line
