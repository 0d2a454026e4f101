/*
 * Queues each box request to the event loop and shows it from there. Open titles are tracked, so a
 * second box with the same title is dropped until the first call returns.
 */
#include "integration/MessageGate.h"
#include "integration/IntegrationLog.h"

#include <QMetaObject>

MessageGate::MessageGate(OperatorMessages *messages, QObject *parent) : QObject(parent), m_messages(messages)
{
}

void MessageGate::post(Kind kind, const QString &title, const QString &text)
{
    // Queued even when called on the GUI thread, so the box opens only after the caller's step has
    // finished.
    QMetaObject::invokeMethod(this, [this, kind, title, text] { show(kind, title, text); }, Qt::QueuedConnection);
}

void MessageGate::show(Kind kind, const QString &title, const QString &text)
{
    // Without a message sink nothing is tracked; each request is only logged as a warning.
    if (!m_messages) {
        qCWarning(lcChannel).noquote() << "box" << title << ":" << text;
        return;
    }
    if (m_open.contains(title)) {
        qCInfo(lcChannel).noquote() << "box" << title << "already open; not shown again:" << text;
        return;
    }
    m_open.insert(title);
    switch (kind) {
    case Kind::Information:
        m_messages->information(title, text);
        break;
    case Kind::Warning:
        m_messages->warning(title, text);
        break;
    case Kind::Critical:
        m_messages->critical(title, text);
        break;
    }
    // The title becomes free again only once the box call has returned.
    m_open.remove(title);
}
