/*
 * Forwards each OperatorMessages call to the process-wide MessagePresenter and passes along the
 * widget the box belongs to. The parent is held in a QPointer, so once that widget is destroyed
 * the box is asked for with a null parent rather than a dangling one. setParentWidget attaches a
 * widget later. question and okCancel return the presenter's answer unchanged.
 */
#pragma once
// OperatorMessages shown through the process-wide MessagePresenter, parented to a widget.
#include "station/form/OperatorMessages.h"
#include "ui/MessagePresenter.h"

#include <QPointer>
#include <QWidget>

class PresenterMessages : public OperatorMessages
{
public:
    explicit PresenterMessages(QWidget *parent = nullptr) : m_parent(parent) {}
    // For boxes asked for by services made before the window they belong to.
    void setParentWidget(QWidget *parent) { m_parent = parent; }
    void information(const QString &title, const QString &text) override
    {
        MessagePresenter::instance().information(m_parent, title, text);
    }
    void warning(const QString &title, const QString &text) override
    {
        MessagePresenter::instance().warning(m_parent, title, text);
    }
    void critical(const QString &title, const QString &text) override
    {
        MessagePresenter::instance().critical(m_parent, title, text);
    }
    bool question(const QString &title, const QString &text) override
    {
        return MessagePresenter::instance().question(m_parent, title, text);
    }
    bool okCancel(const QString &title, const QString &text) override
    {
        return MessagePresenter::instance().okCancel(m_parent, title, text);
    }

private:
    QPointer<QWidget> m_parent;
};
