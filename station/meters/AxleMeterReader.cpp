#include "station/meters/AxleMeterReader.h"

#include "station/StationLog.h"

AxleMeterReader::AxleMeterReader(QObject *parent)
    : MeterPort(QStringLiteral("轴距仪"), keys::AxisDistancePort, keys::AxisDistanceBaud, parent)
{
}

bool AxleMeterReader::open()
{
    const bool ok = openPort();
    stopPolling();
    return ok;
}

void AxleMeterReader::startMeasure()
{
    // Axle measuring may have been switched on after start-up: the port opens now.
    openPort();
    discardInput();
    startPolling(PollIntervalMs);
}

void AxleMeterReader::stop()
{
    stopPolling();
}

void AxleMeterReader::received(const char *data, int size)
{
    // All letters of one read share the moment they were read: the meter sends at most
    // one every 30 ms, so two in one poll are at most one poll apart.
    const int position = m_position ? m_position() : 0;
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != 'A' && c != 'B' && c != 'C')
            continue;
        m_events.push_back({position, c});
        qCDebug(lcMeters).noquote() << QStringLiteral("串口数据") << c << position;
        emit axleEvent(position, c);
    }
}
