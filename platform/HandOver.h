#pragma once
// Work handed to another thread through Qt's event queue. The queue orders the hand-over
// (everything the sender wrote before posting is visible to the receiver), but Qt's own
// libraries are not built with ThreadSanitizer, so under it that ordering is invisible and
// every captured value, and the functor's own storage, looks like a race. These helpers
// post exactly as QMetaObject::invokeMethod does and, in a ThreadSanitizer build, tell it
// about the ordering the queue gives; elsewhere the marks cost nothing.
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace handover {

inline void release(const void *mark)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void *>(mark));
#else
    (void)mark;
#endif
}

inline void acquire(const void *mark)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void *>(mark));
#else
    (void)mark;
#endif
}

namespace detail {

// Travels as the last member of the functor Qt stores, so it is moved into Qt's slot object
// after everything else: its move releases all the sender wrote to the receiving thread.
class Mark
{
public:
    explicit Mark(const QThread *target) : m_target(target) {}
    Mark(const Mark &o) : m_target(o.m_target) { release(m_target); }
    Mark(Mark &&o) noexcept : m_target(o.m_target) { release(m_target); }
    Mark &operator=(const Mark &) = delete;
    // Destroyed first among the members: a functor dropped unrun (its context deleted) is
    // freed after the acquire on the thread that drops it.
    ~Mark() { acquire(QThread::currentThread()); }

private:
    const QThread *m_target;
};

template <typename F>
struct Handed
{
    F f;
    const QThread *from; // the sending thread
    Mark mark;
    void operator()()
    {
        // Before any member is read: the receiving thread's own object is the mark.
        acquire(QThread::currentThread());
        f();
        // Qt may free the functor on the sending thread when that drops its reference last.
        release(from);
    }
};

} // namespace detail

// Runs `f` on `context`'s thread, queued; not at all if `context` is deleted first.
template <typename F>
void post(QObject *context, F &&f)
{
    using Fn = std::decay_t<F>;
    QMetaObject::invokeMethod(
        context, detail::Handed<Fn>{Fn(std::forward<F>(f)), QThread::currentThread(), detail::Mark(context->thread())},
        Qt::QueuedConnection);
}

// Runs `f` at once when `context` lives on this thread, else queued on its thread.
template <typename F>
void run(QObject *context, F &&f)
{
    if (context->thread() == QThread::currentThread())
        f();
    else
        post(context, std::forward<F>(f));
}

// Runs `f` on `context`'s thread and waits for it (never call it from that thread); what `f`
// wrote is visible to the caller afterwards. Qt frees the functor on the caller's thread once
// the wait is over, so the body's last act releases to the caller's thread, which the
// functor's mark acquires before anything is freed.
template <typename F>
void runAndWait(QObject *context, F &&f)
{
    const QThread *caller = QThread::currentThread();
    auto body = [&f, caller] {
        f();
        release(caller);
    };
    QMetaObject::invokeMethod(context, detail::Handed<decltype(body)>{body, caller, detail::Mark(context->thread())},
                              Qt::BlockingQueuedConnection);
    acquire(caller);
}

} // namespace handover
