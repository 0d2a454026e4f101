#pragma once
// One thread per outside party. Jobs run on it one after another in the order they were
// posted, so the party sees its calls in order and its connection or gSOAP context is
// never used by two threads. Each answer comes back queued on the thread that owns the
// worker (the GUI thread), exactly once, and not at all once its context object is gone.
// A job that overruns its deadline is answered with the time-out value; its late result
// is dropped (the job itself still finishes on the worker).
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class PeerWorker : public QObject
{
public:
    explicit PeerWorker(const QString &name, QObject *parent = nullptr);
    // Stops after the running job; waits at most `shutdownWaitMs` for it, then leaves the
    // thread to finish on its own (its answer is dropped).
    ~PeerWorker() override;

    void setShutdownWait(int ms) { m_shutdownWait = ms; }
    // Called from the owner's thread when shutting down, before waiting: unblocks a job
    // that is stuck in a call (closes its socket).
    void setAbort(std::function<void()> abort) { m_abort = std::move(abort); }

    // Runs `job` on the worker; `done(result)` on this object's thread. deadlineMs <= 0: none.
    template <typename R>
    void post(std::function<R()> job, QObject *context, std::function<void(R)> done, int deadlineMs = 0,
              R onTimeout = R())
    {
        auto state = std::make_shared<std::atomic<bool>>(false);
        QPointer<QObject> ctx(context);
        auto answer = [state, ctx, done](R r) {
            if (state->exchange(true) || !ctx || !done)
                return;
            done(std::move(r));
        };
        if (deadlineMs > 0)
            QTimer::singleShot(deadlineMs, this, [answer, onTimeout] { answer(onTimeout); });
        enqueue([link = m_link, job = std::move(job), answer] {
            R r = job();
            link->reply([answer, r] { answer(r); });
        });
    }

    // Runs `job` on the worker with no answer (in order with the others).
    void post(std::function<void()> job) { enqueue(std::move(job)); }

    // Jobs posted and not yet finished.
    int pending() const { return m_pending.load(); }
    QThread *thread_() const { return m_thread; }

private:
    // The way back from the worker thread to the owner; jobs hold it, so a job that
    // outlives the worker finds it cut instead of a dangling owner.
    struct Link
    {
        QMutex mutex;
        QObject *owner = nullptr;
        // Runs `f` on the owner's thread unless the owner is gone.
        void reply(std::function<void()> f);
    };

    void enqueue(std::function<void()> job);

    QThread *m_thread = nullptr;
    QObject *m_exec = nullptr; // lives on m_thread
    std::shared_ptr<Link> m_link = std::make_shared<Link>();
    std::atomic<int> m_pending{0};
    std::function<void()> m_abort;
    int m_shutdownWait = 3000;
    QString m_name;
};
