// The engine's lifecycle operations on its devices. The device set does the work; without
// one (tools, tests of the offline engine) the start reports a device failure.
#include "engine/Dimensor.h"
#include "platform/HandOver.h"

#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <memory>

void Dimensor::setDevices(std::unique_ptr<DeviceOperations> devices)
{
    // The set made and used on the device thread goes there too, after the work queued
    // before it (a start in progress ends first).
    onDeviceThreadAndWait([this, &devices] { m_devices = std::move(devices); });
}

void Dimensor::onDeviceThreadAndWait(const std::function<void()> &f)
{
    if (!m_deviceThread || QThread::currentThread() == m_deviceThread) {
        f();
        return;
    }
    handover::runAndWait(m_deviceContext, f);
}

void Dimensor::runOnDeviceThread(std::function<bool()> work, QObject *context, std::function<void(bool)> done)
{
    if (!m_deviceThread) {
        m_deviceThread = new QThread;
        m_deviceThread->setObjectName(QStringLiteral("lane devices"));
        m_deviceContext = new QObject;
        m_deviceContext->moveToThread(m_deviceThread);
        m_deviceThread->start();
    }
    ++m_deviceWork;
    handover::post(m_deviceContext, [this, work = std::move(work), context, done = std::move(done)] {
        const bool result = work();
        // Ended before the answer goes, so that the answer reads the devices' state.
        --m_deviceWork;
        handover::post(context, [done, result] { done(result); });
    });
}

void Dimensor::initialiseLightCurtain(QObject *context, std::function<void(int)> done)
{
    auto result = std::make_shared<std::atomic<int>>(1);
    runOnDeviceThread(
        [this, result] {
            if (m_devices)
                result->store(m_devices->initialiseLightCurtain());
            return true;
        },
        context, [result, done = std::move(done)](bool) { done(result->load()); });
}

void Dimensor::releaseDeviceThread()
{
    if (!m_deviceThread)
        return;
    // Waits for the work queued before (a start or shut-down ends within its devices'
    // time-outs), then the device set goes on the thread that made its clients.
    onDeviceThreadAndWait([this] { m_devices.reset(); });
    m_deviceThread->quit();
    m_deviceThread->wait();
    delete m_deviceContext;
    m_deviceContext = nullptr;
    delete m_deviceThread;
    m_deviceThread = nullptr;
}

QString Dimensor::startFailure() const
{
    std::lock_guard<std::mutex> lock(m_startFailureMutex);
    return m_startFailure;
}

void Dimensor::setStartFailure(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_startFailureMutex);
    m_startFailure = text;
}

bool Dimensor::startSystem()
{
    if (!m_devices) {
        m_status = lane::DeviceFailure;
        return false;
    }
    return m_devices->startSystem();
}

bool Dimensor::shutDown()
{
    return m_devices ? m_devices->shutDown() : true;
}

int Dimensor::state()
{
    // The device thread may be connecting or stopping the devices: their state is what
    // that work says it is until it has returned.
    if (m_deviceWork.load() > 0 && QThread::currentThread() != m_deviceThread)
        return m_status.load();
    return m_devices ? m_devices->state() : m_status.load();
}

bool Dimensor::buildBackground(int)
{
    return m_devices ? m_devices->buildBackground() : true;
}

bool Dimensor::loadBackgrounds()
{
    if (!m_devices) {
        m_status = lane::BackgroundNotLoaded;
        return false;
    }
    return m_devices->loadBackgrounds();
}

bool Dimensor::startMeasurement()
{
    return m_devices && m_devices->startMeasurement();
}

void Dimensor::applyCalibration(CalibrationItem item, int value, int second)
{
    const auto apply = [this, item, value, second] {
        if (m_devices)
            m_devices->applyCalibration(item, value, second);
    };
    if (!m_deviceThread || QThread::currentThread() == m_deviceThread) {
        apply();
        return;
    }
    handover::post(m_deviceContext, apply);
}

ScanMailbox *Dimensor::latestScans(Scanner scanner) const
{
    return m_devices ? m_devices->latestScans(int(scanner)) : nullptr;
}

int Dimensor::frontReportedDistance() const
{
    return m_devices ? m_devices->frontReportedDistance() : 0;
}

bool Dimensor::stopMeasurement()
{
    return m_devices && m_devices->stopMeasurement();
}
