#include "integration/IntegrationLog.h"

Q_LOGGING_CATEGORY(lcSupervision, "integration.supervision")
Q_LOGGING_CATEGORY(lcResultDb, "integration.resultdb")
Q_LOGGING_CATEGORY(lcChannel, "integration.command")
Q_LOGGING_CATEGORY(lcOutbox, "integration.outbox")
