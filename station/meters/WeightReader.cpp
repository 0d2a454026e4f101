#include "station/meters/WeightReader.h"

namespace {

constexpr char STX = 0x02;
// STX, sign, six digits.
constexpr int FrameHead = 8;
// No frame is longer; anything beyond it without an STX is noise.
constexpr int MaxPending = 64;

} // namespace

WeightReader::WeightReader(QObject *parent)
    : MeterPort(QStringLiteral("称重仪"), keys::WeightComPort, keys::WeightBaud, parent)
{
}

bool WeightReader::start()
{
    const bool open = openPort();
    startPolling(PollIntervalMs);
    return open;
}

void WeightReader::stop()
{
    stopPolling();
}

void WeightReader::received(const char *data, int size)
{
    m_pending.append(data, size);
    for (;;) {
        const int stx = m_pending.indexOf(STX);
        if (stx < 0) {
            m_pending.clear();
            return;
        }
        m_pending.remove(0, stx);
        if (m_pending.size() < FrameHead) {
            if (m_pending.size() > MaxPending)
                m_pending.clear();
            return;
        }
        // A truncated frame is followed by the next one's STX: start over there.
        const int restart = m_pending.indexOf(STX, 1);
        if (restart > 0 && restart < FrameHead) {
            m_pending.remove(0, restart);
            continue;
        }
        bool digits = true;
        int kg = 0;
        for (int i = 2; i < FrameHead; ++i) {
            const char c = m_pending.at(i);
            digits = digits && c >= '0' && c <= '9';
            kg = kg * 10 + (c - '0');
        }
        // A minus sign (the platform unloaded below zero) is not a weight.
        if (digits && m_pending.at(1) == '+') {
            m_sinceFrame.start();
            publish(QString::number(kg));
        }
        m_pending.remove(0, FrameHead);
    }
}

void WeightReader::polled()
{
    if (!m_reading.isEmpty() && (!m_sinceFrame.isValid() || m_sinceFrame.elapsed() > StaleAfterMs))
        publish(QString());
}

void WeightReader::lineLost()
{
    m_pending.clear();
    publish(QString());
}

void WeightReader::publish(const QString &text)
{
    if (text == m_reading)
        return;
    m_reading = text;
    emit weightChanged(text);
}
