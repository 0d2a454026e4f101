#include "integration/IntegrationLog.h"

Q_LOGGING_CATEGORY(lcSupervision, "integration.supervision")
Q_LOGGING_CATEGORY(lcResultDb, "integration.resultdb")
Q_LOGGING_CATEGORY(lcChannel, "integration.command")
// A flood of datagrams must not become a flood of log: their bytes only when asked for.
Q_LOGGING_CATEGORY(lcChannelBytes, "integration.command.bytes", QtInfoMsg)
Q_LOGGING_CATEGORY(lcOutbox, "integration.outbox")
