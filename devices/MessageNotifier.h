#pragma once
// Messages for the operator raised on a device thread. A GUI installs a notifier that
// shows them on the GUI thread; without one they go to the log. Raising never waits for
// the operator, so a device thread cannot be held up by an unattended dialog.
#include <QObject>
#include <QString>

namespace Lidar {

class MessageNotifier
{
public:
    virtual ~MessageNotifier() = default;
    // Must return at once; delivery to the operator happens elsewhere.
    virtual void notify(const QString &caption, const QString &text) = 0;
};

// Ready-made notifier: emits `messageRaised` from the raising thread. Connected to a
// receiver in the GUI thread, Qt delivers it queued there.
class SignalMessageNotifier : public QObject, public MessageNotifier
{
    Q_OBJECT
public:
    using QObject::QObject;
    void notify(const QString &caption, const QString &text) override
    {
        emit messageRaised(caption, text);
    }

signals:
    void messageRaised(const QString &caption, const QString &text);
};

// Process-wide notifier; nullptr removes it. The notifier must outlive every device
// thread that may raise a message, or be removed before it is destroyed.
void setMessageNotifier(MessageNotifier *notifier);
MessageNotifier *messageNotifier();
// Hands the message to the notifier, or logs it when none is installed.
void raiseMessage(const QString &caption, const QString &text);

} // namespace Lidar
