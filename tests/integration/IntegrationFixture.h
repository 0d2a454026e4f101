/*
 * Test doubles for the integration layer. RecordingMessages keeps every operator box in order and
 * answers each question with yes. ScriptedTransport logs each supervision request as interface id
 * and document, then answers it. A test sets an answer, drives the code, then checks calls() or
 * boxes.
 */
#pragma once
// Stand-ins for the parties around the integration layer: boxes that are recorded, and a
// supervision transport that answers from a script (used on the service's worker thread).
#include "integration/supervision/SupervisionClient.h"
#include "station/form/OperatorMessages.h"

#include <QMutex>
#include <QStringList>
#include <functional>

class RecordingMessages : public OperatorMessages
{
public:
    struct Box
    {
        QString kind, title, text;
    };
    QList<Box> boxes;
    void information(const QString &t, const QString &x) override { boxes.append({"information", t, x}); }
    void warning(const QString &t, const QString &x) override { boxes.append({"warning", t, x}); }
    void critical(const QString &t, const QString &x) override { boxes.append({"critical", t, x}); }
    bool question(const QString &t, const QString &x) override
    {
        boxes.append({"question", t, x});
        // Always yes, so a flow that asks for confirmation carries on as if the operator agreed.
        return true;
    }
    // One line per box, with the text cut to its first 40 characters, to keep failure output
    // short.
    QStringList titles() const
    {
        QStringList out;
        for (const Box &b : boxes)
            out << b.title + ": " + b.text.left(40);
        return out;
    }
};

// Replies to each call with `answer(request)`; remembers "jkid document" of every call.
class ScriptedTransport : public supervision::SoapTransport
{
public:
    using Answer = std::function<supervision::Reply(const supervision::Request &)>;

    static supervision::Reply accepted()
    {
        return {0, "<root><head><code>1</code></head></root>", {}};
    }
    static supervision::Reply refused()
    {
        return {0, "<root><head><code>-1</code><message>no</message></head></root>", {}};
    }
    static supervision::Reply unreachable() { return {28, {}, "connection refused"}; }

    void setAnswer(Answer a)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(a);
    }
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    supervision::Reply call(const supervision::Request &r) override
    {
        QMutexLocker lock(&m_mutex);
        m_calls << supervision::interfaceId(r.interface) + ' ' + r.document;
        // The lock is held while the answer runs, so an answer must not call setAnswer or calls()
        // on this object: QMutex is not recursive, and the thread would block on itself. With no
        // answer set, every call is accepted.
        return m_answer ? m_answer(r) : accepted();
    }

private:
    mutable QMutex m_mutex;
    Answer m_answer;
    QStringList m_calls;
};
