/*
 * A test double for OperatorMessages: each information, warning or question call is appended to
 * shown with its kind string, title and text, question returns the preset answer (true unless a
 * test changes it), and count tallies the entries of one kind.
 */
#pragma once
// Records what widget-free code asks the operator and answers questions as told.
#include "station/form/OperatorMessages.h"

#include <QList>
#include <QString>

class RecordingMessages : public OperatorMessages
{
public:
    struct Shown
    {
        QString kind, title, text;
    };
    QList<Shown> shown;
    bool answer = true;

    void information(const QString &t, const QString &x) override { shown.append({"information", t, x}); }
    void warning(const QString &t, const QString &x) override { shown.append({"warning", t, x}); }
    bool question(const QString &t, const QString &x) override
    {
        shown.append({"question", t, x});
        return answer;
    }
    int count(const QString &kind) const
    {
        int n = 0;
        for (const Shown &s : shown)
            n += s.kind == kind;
        return n;
    }
};
