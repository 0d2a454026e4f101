#pragma once
// Records message boxes instead of showing them, so GUI tests never block.
#include "ui/MessagePresenter.h"

#include <QStringList>

class RecordingPresenter : public MessagePresenter
{
public:
    struct Shown
    {
        QString kind, title, text;
    };
    QList<Shown> shown;
    bool answer = true;

    void information(QWidget *, const QString &t, const QString &x) override { shown.append({"information", t, x}); }
    void warning(QWidget *, const QString &t, const QString &x) override { shown.append({"warning", t, x}); }
    void critical(QWidget *, const QString &t, const QString &x) override { shown.append({"critical", t, x}); }
    bool question(QWidget *, const QString &t, const QString &x) override
    {
        shown.append({"question", t, x});
        return answer;
    }
    bool okCancel(QWidget *, const QString &t, const QString &x) override
    {
        shown.append({"okCancel", t, x});
        return answer;
    }

    // Installs a fresh recorder for the current test and returns it.
    static RecordingPresenter *install()
    {
        auto p = std::make_unique<RecordingPresenter>();
        RecordingPresenter *raw = p.get();
        MessagePresenter::install(std::move(p));
        return raw;
    }
};
