#include "tools/vmeasure/LivePeripherals.h"

#include "engine/Dimensor.h"
#include "integration/HttpCameraClient.h"
#include "integration/StationCameraService.h"
#include "integration/StationLedBoard.h"

#include <QEventLoop>
#include <QFile>
#include <QTimer>

QStringList LivePeripherals::takeOptions(const QStringList &args, Options *options)
{
    QStringList rest;
    for (const QString &a : args) {
        if (a == QLatin1String("--led"))
            options->led = true;
        else if (a == QLatin1String("--cameras"))
            options->cameras = true;
        else
            rest << a;
    }
    return rest;
}

LivePeripherals::LivePeripherals(Dimensor &engine, const Options &options) : m_options(options)
{
    m_clock.start();
    m_tick = new QTimer(this);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_maxGap = std::max(m_maxGap, now - m_lastTick);
        m_lastTick = now;
    });
    if (options.led || options.cameras) {
        m_lastTick = m_clock.elapsed();
        m_tick->start(1);
    }
    if (options.led) {
        auto board = std::make_unique<StationLedBoard>(LedSettings::read(), std::make_shared<SimulatedLedController>());
        // Each sequence ends in order: its time from the call to its last packet.
        connect(board.get(), &StationLedBoard::sequencePlayed, this, [this] {
            if (m_started.isEmpty())
                return;
            m_ledTimes.append(QJsonObject{{QStringLiteral("text"), m_names.takeFirst()},
                                          {QStringLiteral("ms"), double(m_clock.elapsed() - m_started.takeFirst())}});
        });
        m_led = std::move(board);
    }
    if (options.cameras) {
        m_cameras = std::make_unique<StationCameraService>(
            CameraSettings::read(), std::make_shared<HttpCameraClient>(HttpCameraSettings::read()));
        connect(m_cameras.get(), &CameraService::snapshotTaken, this, [this](int n, const QString &path, bool ok) {
            m_pictures.insert(QString::number(n), QJsonObject{{QStringLiteral("path"), ok ? path : QString()},
                                                              {QStringLiteral("ok"), ok},
                                                              {QStringLiteral("msAfterVehicleOut"),
                                                               double(m_clock.elapsed() - m_vehicleOutMs)}});
        });
        connect(m_cameras.get(), &CameraService::connectFailed, this,
                [](int n) { std::fprintf(stderr, "camera %d: connecting failed\n", n); });
        m_cameras->connectCameras();
        // As the workflow: camera 1, 50 ms later camera 2, neither waiting on the network.
        connect(&engine, &Dimensor::VehicleOut, this, [this] {
            m_vehicleOutMs = m_clock.elapsed();
            QFile::remove(StationCameraService::snapshotPath(1));
            QFile::remove(StationCameraService::snapshotPath(2));
            m_cameras->captureSnapshot(1);
            QTimer::singleShot(50, this, [this] { m_cameras->captureSnapshot(2); });
        });
    }
}

LivePeripherals::~LivePeripherals() = default;

void LivePeripherals::sequenceStarted(const QString &what)
{
    m_started << m_clock.elapsed();
    m_names << what;
}

void LivePeripherals::greet()
{
    if (!m_led)
        return;
    sequenceStarted(QStringLiteral("greeting"));
    m_led->greet();
}

void LivePeripherals::armed(const QString &plate)
{
    if (!m_led)
        return;
    sequenceStarted(QStringLiteral("control speed"));
    m_led->showControlSpeed(plate);
}

void LivePeripherals::result(int length, int width, int height)
{
    if (!m_led)
        return;
    sequenceStarted(QStringLiteral("result"));
    m_led->showResult(QStringLiteral("  测量结果:  "), QStringLiteral("整车长:%1mm,宽:%2mm,高:%3mm.")
                                                       .arg(length)
                                                       .arg(width)
                                                       .arg(height));
}

void LivePeripherals::farewell()
{
    if (!m_led)
        return;
    QEventLoop wait;
    sequenceStarted(QStringLiteral("farewell"));
    m_led->farewell(false, &wait, [&wait] { wait.quit(); });
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
}

void LivePeripherals::addTo(QJsonObject &root)
{
    // The pictures of this passage and the board's texts, given a moment to be done.
    QEventLoop wait;
    QTimer poll;
    const qint64 since = m_clock.elapsed();
    connect(&poll, &QTimer::timeout, &wait, [&] {
        const bool pictures = !m_options.cameras || m_vehicleOutMs < 0 || m_pictures.size() >= 2;
        if ((pictures && m_started.isEmpty()) || m_clock.elapsed() - since > 3000)
            wait.quit();
    });
    poll.start(10);
    wait.exec();
    if (m_options.cameras) {
        root[QStringLiteral("pictures")] = m_pictures;
        m_pictures = QJsonObject();
        m_vehicleOutMs = -1;
    }
    if (m_options.led || m_options.cameras) {
        root[QStringLiteral("eventLoopMaxGapMs")] = double(m_maxGap);
        m_maxGap = 0;
    }
    if (m_options.led) {
        root[QStringLiteral("led")] = m_ledTimes;
        root[QStringLiteral("ledWorstLatenessMs")] = static_cast<StationLedBoard *>(m_led.get())->worstLatenessMs();
        m_ledTimes = QJsonArray();
    }
}
