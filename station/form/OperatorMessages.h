#pragma once
// Message boxes and questions as widget-free code asks for them (the store's clash
// question, the report's refusals, the outside parties' failures). The window hands in one
// that shows them through the station's MessagePresenter with itself as parent; tests and
// headless tools hand in one that records or prints. Network control mode is the caller's
// concern: code that must stay silent there does not call it.
#include <QString>

class OperatorMessages
{
public:
    virtual ~OperatorMessages() = default;
    virtual void information(const QString &title, const QString &text) = 0;
    virtual void warning(const QString &title, const QString &text) = 0;
    // A critical message (one Cancel button); shown as a warning where nothing better exists.
    virtual void critical(const QString &title, const QString &text) { warning(title, text); }
    // Yes/No; true for Yes.
    virtual bool question(const QString &title, const QString &text) = 0;
    // OK/Cancel with OK the default; true for OK.
    virtual bool okCancel(const QString &title, const QString &text) { return question(title, text); }
};
