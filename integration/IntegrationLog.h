#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSupervision) // integration.supervision
Q_DECLARE_LOGGING_CATEGORY(lcResultDb)    // integration.resultdb
Q_DECLARE_LOGGING_CATEGORY(lcChannel)     // integration.command
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)      // integration.outbox
