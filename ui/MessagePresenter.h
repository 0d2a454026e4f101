#pragma once
// Every message box of the station goes through one presenter, so that tests (and a
// headless run) replace it with one that records instead of blocking.
#include <QMessageBox>
#include <QString>
#include <memory>

class MessagePresenter
{
public:
    virtual ~MessagePresenter() = default;
    virtual void information(QWidget *parent, const QString &title, const QString &text);
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    // A critical message with a single Cancel button.
    virtual void critical(QWidget *parent, const QString &title, const QString &text);
    // Yes/No; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text);
    // OK/Cancel, OK the default; true for OK.
    virtual bool okCancel(QWidget *parent, const QString &title, const QString &text);

    // The process-wide presenter (QMessageBox unless replaced).
    static MessagePresenter &instance();
    // Replaces it; nullptr restores the QMessageBox one. Returns the previous one.
    static std::unique_ptr<MessagePresenter> install(std::unique_ptr<MessagePresenter> p);
};
