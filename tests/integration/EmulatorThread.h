#pragma once
// Runs a lane-simulator emulator on a thread of its own, so a test can call a blocking
// client against it from the test's thread. Every access goes through `run`.
#include "platform/HandOver.h"

#include <QThread>
#include <functional>
#include <memory>

template <typename Emulator>
class EmulatorThread
{
public:
    EmulatorThread()
    {
        m_thread.start();
        run([this] { m_emulator = std::make_unique<Emulator>(); });
    }
    ~EmulatorThread()
    {
        run([this] { m_emulator.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    EmulatorThread(const EmulatorThread &) = delete;
    EmulatorThread &operator=(const EmulatorThread &) = delete;

    // Runs `f` on the emulator's thread and waits for it.
    template <typename F>
    auto run(F f) -> decltype(f())
    {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            handover::runAndWait(&m_anchor(), f);
        } else {
            R r{};
            handover::runAndWait(&m_anchor(), [&] { r = f(); });
            return r;
        }
    }
    template <typename F>
    auto with(F f)
    {
        return run([this, f] { return f(*m_emulator); });
    }

private:
    QObject &m_anchor()
    {
        if (!m_context) {
            m_context = std::make_unique<QObject>();
            m_context->moveToThread(&m_thread);
        }
        return *m_context;
    }

    QThread m_thread;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<Emulator> m_emulator;
};
