#include "ui/MessagePresenter.h"

namespace {
std::unique_ptr<MessagePresenter> &current()
{
    static std::unique_ptr<MessagePresenter> p = std::make_unique<MessagePresenter>();
    return p;
}
} // namespace

void MessagePresenter::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void MessagePresenter::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

void MessagePresenter::critical(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text, QMessageBox::Cancel);
}

bool MessagePresenter::question(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

bool MessagePresenter::okCancel(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok)
        == QMessageBox::Ok;
}

MessagePresenter &MessagePresenter::instance()
{
    return *current();
}

std::unique_ptr<MessagePresenter> MessagePresenter::install(std::unique_ptr<MessagePresenter> p)
{
    std::unique_ptr<MessagePresenter> old = std::move(current());
    current() = p ? std::move(p) : std::make_unique<MessagePresenter>();
    return old;
}
