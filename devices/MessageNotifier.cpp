/*
 * Guards one process-wide notifier pointer with a mutex and routes each raised message to it, or
 * to a warning log when none is set.
 */
#include "devices/MessageNotifier.h"

#include "devices/DevicesLog.h"

#include <QMutex>

namespace Lidar {

namespace {
QMutex notifierMutex;
MessageNotifier *currentNotifier = nullptr;
} // namespace

void setMessageNotifier(MessageNotifier *notifier)
{
    QMutexLocker lock(&notifierMutex);
    currentNotifier = notifier;
}

MessageNotifier *messageNotifier()
{
    QMutexLocker lock(&notifierMutex);
    return currentNotifier;
}

void raiseMessage(const QString &caption, const QString &text)
{
    // The lock is held through notify, so setMessageNotifier(nullptr) waits until a running notify
    // returns.
    QMutexLocker lock(&notifierMutex);
    if (currentNotifier) {
        currentNotifier->notify(caption, text);
        return;
    }
    qCWarning(lcTransport).noquote() << caption << ":" << text;
}

} // namespace Lidar
