/*
 * Records every call on the simulated board under one mutex and mimics the board's results.
 * setFault picks which calls fail, and only a fault-free sendToScreen turns the records added
 * since the last DelAllProgram into the decoded text that shownText returns.
 */
#include "integration/LedController.h"

#include <QTextCodec>

void SimulatedLedController::setFault(Fault f)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fault = f;
}

QList<SimulatedLedController::Call> SimulatedLedController::calls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

QString SimulatedLedController::shownText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_shown;
}

void SimulatedLedController::clearCalls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

// The call is logged and the board goes dark even when it then reports Unreachable.
bool SimulatedLedController::closeScreen(int screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.append({QStringLiteral("CloseScreen"), screen, 0, {}});
    m_shown.clear();
    return m_fault != Fault::Unreachable;
}

bool SimulatedLedController::delAllProgram(int screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.append({QStringLiteral("DelAllProgram"), screen, 0, {}});
    m_pending.clear();
    m_programs = 0;
    return m_fault != Fault::Unreachable;
}

// Never fails, whatever fault is set: numbers run 0, 1, 2 and so on until DelAllProgram resets
// them.
int SimulatedLedController::addProgram(int screen, int, int)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.append({QStringLiteral("AddProgram"), screen, m_programs, {}});
    return m_programs++;
}

int SimulatedLedController::addText(int screen, const LedTextRecord &record, int program)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.append({QStringLiteral("AddText"), screen, program, record});
    // A refused record is still logged but is not kept for sending.
    if (m_fault == Fault::AddTextFails || m_fault == Fault::Unreachable)
        return -1;
    m_pending.append(record);
    return 0;
}

int SimulatedLedController::sendToScreen(int screen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.append({QStringLiteral("SendToScreen"), screen, 0, {}});
    // Any fault, AddTextFails included, fails the send and leaves the shown text as it was.
    if (m_fault != Fault::None)
        return 0;
    QStringList texts;
    QTextCodec *codec = QTextCodec::codecForName("GB18030");
    // Pending records are not cleared here, so a later send without DelAllProgram shows them
    // again.
    for (const LedTextRecord &r : m_pending) {
        // Like the library, only bytes up to the first zero byte are read, so "AB\0C" shows "AB".
        const QByteArray bytes = r.text.left(r.text.indexOf('\0') < 0 ? r.text.size() : r.text.indexOf('\0'));
        // Latin-1 is the fallback when no GB18030 codec is available.
        texts << (codec ? codec->toUnicode(bytes) : QString::fromLatin1(bytes));
    }
    m_shown = texts.join(QLatin1Char('\n'));
    return 1;
}
