#pragma once
// Base of the LMS sensors: a thread object whose own thread does nothing; the sensor does
// all its work on the main thread's event loop and only uses the class as a named,
// startable and stoppable device.
#include <QString>
#include <QThread>

namespace lms {

class AbstractLmsSensor : public QThread
{
    Q_OBJECT
public:
    explicit AbstractLmsSensor(const QString &name, QObject *parent = nullptr)
        : QThread(parent), m_name(name)
    {
    }
    QString name() const { return m_name; }

public slots:
    virtual void stopActivity() = 0;
    virtual void startActivity() = 0;

protected:
    void run() override {}

private:
    QString m_name;
};

} // namespace lms
