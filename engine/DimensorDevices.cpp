// The engine's lifecycle operations on its devices. The device set does the work; without
// one (tools, tests of the offline engine) the start reports a device failure.
#include "engine/Dimensor.h"

void Dimensor::setDevices(std::unique_ptr<DeviceOperations> devices)
{
    m_devices = std::move(devices);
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

bool Dimensor::stopMeasurement()
{
    return m_devices && m_devices->stopMeasurement();
}
