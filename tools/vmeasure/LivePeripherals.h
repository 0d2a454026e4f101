#pragma once
// vmeasure live --led --cameras: the LED board and the cameras driven as the workflow
// drives them (greeting, start text, result summary, farewell; both pictures at
// VehicleOut), with the picture paths and the timings added to each passage's JSON.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

class Dimensor;
class LedBoard;
class CameraService;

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

    LivePeripherals(Dimensor &engine, const Options &options);
    ~LivePeripherals() override;

    void greet();
    void armed(const QString &plate);
    // The result summary of a passage (length, width, height in mm).
    void result(int length, int width, int height);
    // Waits (events flowing) until the farewell is on the wire.
    void farewell();
    // Adds "pictures", "ledMs" and the camera timings of the passage, then starts afresh.
    void addTo(QJsonObject &root);

private:
    void sequenceStarted(const QString &what);

    Options m_options;
    std::unique_ptr<LedBoard> m_led;
    std::unique_ptr<CameraService> m_cameras;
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
