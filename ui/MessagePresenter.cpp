/*
 * Shows each message box through QMessageBox, logging its title and text before it opens and its
 * answer after it closes. A function-local unique_ptr holds the process-wide presenter; install
 * swaps it out and hands the old one back.
 */
#include "ui/MessagePresenter.h"

#include "ui/UiLog.h"

namespace {
// Created on first use; install replaces what it holds, so instance returns the presenter
// installed last.
std::unique_ptr<MessagePresenter> &current()
{
    static std::unique_ptr<MessagePresenter> p = std::make_unique<MessagePresenter>();
    return p;
}

// What the operator was asked and what they answered, in the log.
void logShown(const QString &title, const QString &text)
{
    qCInfo(lcMessage).noquote() << "message box shown:" << title << "/" << text;
}

QMessageBox::StandardButton logClosed(const QString &title, QMessageBox::StandardButton answer)
{
    // Only the four buttons these methods offer get names; any other result logs as none.
    const char *name = answer == QMessageBox::Ok       ? "OK"
                       : answer == QMessageBox::Cancel ? "Cancel"
                       : answer == QMessageBox::Yes    ? "Yes"
                       : answer == QMessageBox::No     ? "No"
                                                       : "none";
    qCInfo(lcMessage).noquote() << "message box closed:" << title << "/ answer" << name;
    // Returns the answer unchanged, so each caller logs and compares in one expression.
    return answer;
}
} // namespace

void MessagePresenter::information(QWidget *parent, const QString &title, const QString &text)
{
    logShown(title, text);
    logClosed(title, QMessageBox::information(parent, title, text));
}

void MessagePresenter::warning(QWidget *parent, const QString &title, const QString &text)
{
    logShown(title, text);
    logClosed(title, QMessageBox::warning(parent, title, text));
}

void MessagePresenter::critical(QWidget *parent, const QString &title, const QString &text)
{
    logShown(title, text);
    logClosed(title, QMessageBox::critical(parent, title, text, QMessageBox::Cancel));
}

bool MessagePresenter::question(QWidget *parent, const QString &title, const QString &text)
{
    logShown(title, text);
    return logClosed(title, QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No))
        == QMessageBox::Yes;
}

bool MessagePresenter::okCancel(QWidget *parent, const QString &title, const QString &text)
{
    logShown(title, text);
    return logClosed(title, QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                                  QMessageBox::Ok))
        == QMessageBox::Ok;
}

MessagePresenter &MessagePresenter::instance()
{
    return *current();
}

std::unique_ptr<MessagePresenter> MessagePresenter::install(std::unique_ptr<MessagePresenter> p)
{
    // The previous presenter is moved out and returned to the caller, who owns it and may install
    // it back.
    std::unique_ptr<MessagePresenter> old = std::move(current());
    // A null argument installs a fresh QMessageBox presenter, so current() always holds a
    // presenter.
    current() = p ? std::move(p) : std::make_unique<MessagePresenter>();
    return old;
}
