#include "engine/Dimensor.h"

#include "config/StationSettings.h"
#include "engine/EngineLog.h"

#include <QMetaType>
#include <QThread>

Dimensor::Dimensor(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<std::string>("std::string");
    m_speedLimit = float(StationSettings::numberValue(keys::LimitVelocity));

    m_leftScanner.side = true;
    m_leftScanner.start = StationSettings::profileInt(keys::LeftStart);
    m_leftScanner.end = StationSettings::profileInt(keys::LeftEnd);
    m_leftScanner.rotate = StationSettings::profileInt(keys::LeftRotate);
    m_leftScanner.count = m_leftScanner.end - m_leftScanner.start;
    m_rightScanner.side = false;
    m_rightScanner.start = StationSettings::profileInt(keys::RightStart);
    m_rightScanner.end = StationSettings::profileInt(keys::RightEnd);
    m_rightScanner.rotate = StationSettings::profileInt(keys::RightRotate);
    m_rightScanner.count = m_rightScanner.end - m_rightScanner.start;

    m_leftX = StationSettings::profileInt(keys::LeftX);
    m_leftY = StationSettings::profileInt(keys::LeftY);
    m_rightX = StationSettings::profileInt(keys::RightX);
    m_rightY = StationSettings::profileInt(keys::RightY);
}

Dimensor::~Dimensor() = default;

void Dimensor::reset()
{
    m_leftHistory.clear();
    m_rightHistory.clear();
    m_vehiclePresent = false;
    m_vehiclePresentBefore = false;
    m_recordBase.clear();
}

void Dimensor::setRecorders(PassageRecorder *left, PassageRecorder *right, PassageRecorder *front)
{
    m_leftRecorder = left;
    m_rightRecorder = right;
    m_frontRecorder = front;
}

void Dimensor::setLiveProfile(bool left, const LiveProfile &profile)
{
    (left ? m_leftLive : m_rightLive) = profile;
}

void Dimensor::pause(int ms) const
{
    if (m_liveWaits)
        QThread::msleep(ms);
}

void Dimensor::resetBoardResults()
{
    m_leftBoardHeight = 0;
    m_rightBoardHeight = 0;
    m_floorHeight = 0;
    m_cargoBoxWidth = 0;
    m_cargoBoxLength = 0;
}
