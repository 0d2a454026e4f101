#pragma once
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSupervision) // integration.supervision
Q_DECLARE_LOGGING_CATEGORY(lcResultDb)    // integration.resultdb
Q_DECLARE_LOGGING_CATEGORY(lcChannel)     // integration.command
// The command channel's datagrams byte by byte; debug, off unless switched on.
Q_DECLARE_LOGGING_CATEGORY(lcChannelBytes) // integration.command.bytes
Q_DECLARE_LOGGING_CATEGORY(lcOutbox)      // integration.outbox
