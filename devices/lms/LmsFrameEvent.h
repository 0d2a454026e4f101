#pragma once
// One chunk of bytes received from an LMS sensor's TCP link, posted to the sensor.
#include <QByteArray>
#include <QEvent>

namespace lms {

class LmsFrameEvent : public QEvent
{
public:
    static constexpr QEvent::Type EventType = QEvent::Type(1522);

    explicit LmsFrameEvent(QByteArray bytes) : QEvent(EventType), m_bytes(std::move(bytes)) {}
    const QByteArray &bytes() const { return m_bytes; }
    int size() const { return int(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

} // namespace lms
