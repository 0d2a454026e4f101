#pragma once
// The boxes of the outside parties. A box is opened after the step that caused it (from
// the event loop, never inside the step), and at most one box per title is open: a box
// asked for while one with its title is still open is logged and dropped, so a party
// that keeps failing cannot stack boxes on the operator.
#include "station/form/OperatorMessages.h"

#include <QObject>
#include <QSet>
#include <QString>

class MessageGate : public QObject
{
public:
    enum class Kind { Information, Warning, Critical };

    // `messages` may be null (headless tools): boxes are then only logged.
    explicit MessageGate(OperatorMessages *messages, QObject *parent = nullptr);

    void post(Kind kind, const QString &title, const QString &text);
    void information(const QString &title, const QString &text) { post(Kind::Information, title, text); }
    void critical(const QString &title, const QString &text) { post(Kind::Critical, title, text); }

    bool isOpen(const QString &title) const { return m_open.contains(title); }

private:
    void show(Kind kind, const QString &title, const QString &text);

    OperatorMessages *m_messages;
    QSet<QString> m_open;
};
