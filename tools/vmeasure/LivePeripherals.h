#pragma once
// vmeasure live --led --cameras: the station's LED board and cameras, made as the station
// makes them and put into the workflow's services, so that the workflow drives them as it
// does for the window (start text, result summary, pictures at VehicleOut, farewell). This
// object only watches: the picture paths and the timings go into each passage's JSON.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>

class Dimensor;
class StationLedBoard;
struct StationServices;

class LivePeripherals : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        bool led = false, cameras = false;
    };
    // `args` without --led and --cameras.
    static QStringList takeOptions(const QStringList &args, Options *options);

    explicit LivePeripherals(const Options &options);
    ~LivePeripherals() override;

    // The board and the cameras the options ask for, into `services` (the rest stays);
    // the cameras are connected.
    void install(StationServices &services);
    // The engine whose VehicleOut starts the pictures' clock.
    void watch(Dimensor &engine);
    // Adds "pictures", "ledMs" and the camera timings of the passage, then starts afresh.
    void addTo(QJsonObject &root);

private:
    friend class TimedLedBoard;
    void sequenceStarted(const QString &what);

    Options m_options;
    StationLedBoard *m_board = nullptr; // owned by the services
    QElapsedTimer m_clock;
    QJsonArray m_ledTimes;
    QJsonObject m_pictures;
    qint64 m_vehicleOutMs = -1;
    QList<qint64> m_started; // when each LED call was made, waiting for its end
    QStringList m_names;
    // The event loop's longest gap: a 1 ms timer that should tick every millisecond.
    QTimer *m_tick = nullptr;
    qint64 m_lastTick = 0, m_maxGap = 0;
};
