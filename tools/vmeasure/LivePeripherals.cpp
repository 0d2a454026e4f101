/*
 * Gives vmeasure live the station's LED board and cameras while timing what the workflow does with
 * them. TimedLedBoard owns the StationLedBoard and forwards every call to it, first noting the
 * call's name and time through sequenceStarted. Each sequencePlayed signal is matched, first in
 * first out, with the oldest noted call. Camera snapshots are kept by camera number with their
 * time, and watch() notes VehicleOut so that addTo can turn those times into offsets. A 1 ms
 * precise timer measures the event loop's longest gap, and addTo waits up to 3 s, writes
 * everything into the passage's JSON and clears what belongs to the passage.
 */
#include "tools/vmeasure/LivePeripherals.h"

#include "engine/Dimensor.h"
#include "integration/HttpCameraClient.h"
#include "integration/StationCameraService.h"
#include "integration/StationLedBoard.h"

#include <QEventLoop>
#include <QTimer>

// The station's board as the workflow calls it, each call noted with its time so that the
// time to its last packet can be told.
class TimedLedBoard : public LedBoard
{
public:
    TimedLedBoard(std::unique_ptr<StationLedBoard> board, LivePeripherals *watcher)
        : m_board(std::move(board)), m_watcher(watcher)
    {
        // The inner board's status texts are passed on as the wrapper's own signal, so whoever
        // listens to the services' board still gets them.
        connect(m_board.get(), &LedBoard::statusText, this, &LedBoard::statusText);
    }
    Kind kind() const override { return m_board->kind(); }
    void greet() override
    {
        // The start is noted before the call is forwarded, so its queue entry is already there
        // when the sequence's sequencePlayed arrives.
        m_watcher->sequenceStarted(QStringLiteral("greeting"));
        m_board->greet();
    }
    void showAwaitingOrder(const QString &plate) override
    {
        m_watcher->sequenceStarted(QStringLiteral("awaiting order"));
        m_board->showAwaitingOrder(plate);
    }
    void showControlSpeed(const QString &plate) override
    {
        m_watcher->sequenceStarted(QStringLiteral("control speed"));
        m_board->showControlSpeed(plate);
    }
    void showOverSpeed() override
    {
        m_watcher->sequenceStarted(QStringLiteral("over speed"));
        m_board->showOverSpeed();
    }
    void showResult(const QString &verdictLine, const QString &summary) override
    {
        m_watcher->sequenceStarted(QStringLiteral("result"));
        m_board->showResult(verdictLine, summary);
    }
    void farewell(bool networkControlMode, QObject *context, std::function<void()> done) override
    {
        // The farewell is timed like the other sequences; the completion callback goes to the
        // inner board untouched.
        m_watcher->sequenceStarted(QStringLiteral("farewell"));
        m_board->farewell(networkControlMode, context, std::move(done));
    }
    StationLedBoard *board() const { return m_board.get(); }

private:
    std::unique_ptr<StationLedBoard> m_board;
    LivePeripherals *m_watcher;
};

QStringList LivePeripherals::takeOptions(const QStringList &args, Options *options)
{
    QStringList rest;
    // --led and --cameras are removed wherever they stand, repeated ones too; the other arguments
    // keep their order for the caller's own parsing.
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

LivePeripherals::LivePeripherals(const Options &options) : m_options(options)
{
    m_clock.start();
    // The timer's parent is this object, so it is deleted with it.
    m_tick = new QTimer(this);
    m_tick->setTimerType(Qt::PreciseTimer);
    // The gap is measured between consecutive ticks: ticks at 10, 11 and 25 ms give a longest gap
    // of 14 ms.
    connect(m_tick, &QTimer::timeout, this, [this] {
        const qint64 now = m_clock.elapsed();
        m_maxGap = std::max(m_maxGap, now - m_lastTick);
        m_lastTick = now;
    });
    // The timer runs only when a peripheral is asked for, and m_lastTick starts at the current
    // time so the first gap is not measured from zero.
    if (options.led || options.cameras) {
        m_lastTick = m_clock.elapsed();
        m_tick->start(1);
    }
}

LivePeripherals::~LivePeripherals() = default;

void LivePeripherals::install(StationServices &services)
{
    if (m_options.led) {
        auto station = std::make_unique<StationLedBoard>(LedSettings::read(), std::make_shared<SimulatedLedController>());
        // The raw pointer is taken before ownership moves into the services; it stays valid only
        // while the services hold the board.
        m_board = station.get();
        // Each sequence ends in order: its time from the call to its last packet.
        connect(m_board, &StationLedBoard::sequencePlayed, this, [this] {
            // A sequence end with no call waiting is ignored; otherwise the name and start time
            // are taken together, which relies on sequenceStarted appending to both lists at once.
            if (m_started.isEmpty())
                return;
            m_ledTimes.append(QJsonObject{{QStringLiteral("text"), m_names.takeFirst()},
                                          {QStringLiteral("ms"), double(m_clock.elapsed() - m_started.takeFirst())}});
        });
        services.led = std::make_unique<TimedLedBoard>(std::move(station), this);
    }
    if (m_options.cameras) {
        auto cameras = std::make_unique<StationCameraService>(
            CameraSettings::read(), std::make_shared<HttpCameraClient>(HttpCameraSettings::read()));
        // The workflow asks for the pictures from its own VehicleOut slot, which may run
        // before watch()'s: the time after VehicleOut is worked out when the passage's
        // JSON is made.
        connect(cameras.get(), &CameraService::snapshotTaken, this, [this](int n, const QString &path, bool ok) {
            // Pictures are keyed by camera number, so a second snapshot from the same camera
            // replaces the first; a failed one keeps an empty path.
            m_pictures.insert(QString::number(n), QJsonObject{{QStringLiteral("path"), ok ? path : QString()},
                                                              {QStringLiteral("ok"), ok},
                                                              {QStringLiteral("at"), double(m_clock.elapsed())}});
        });
        connect(cameras.get(), &CameraService::connectFailed, this,
                [](int n) { std::fprintf(stderr, "camera %d: connecting failed\n", n); });
        // The cameras are connected while this object still holds them, before ownership passes to
        // the services.
        cameras->connectCameras();
        services.cameras = std::move(cameras);
    }
}

void LivePeripherals::watch(Dimensor &engine)
{
    // The VehicleOut time is needed only to give the pictures their offsets, so it is watched only
    // with --cameras.
    if (m_options.cameras)
        connect(&engine, &Dimensor::VehicleOut, this, [this] { m_vehicleOutMs = m_clock.elapsed(); });
}

void LivePeripherals::sequenceStarted(const QString &what)
{
    m_started << m_clock.elapsed();
    m_names << what;
}

void LivePeripherals::addTo(QJsonObject &root)
{
    // The pictures of this passage and the board's texts, given a moment to be done.
    QEventLoop wait;
    QTimer poll;
    const qint64 since = m_clock.elapsed();
    connect(&poll, &QTimer::timeout, &wait, [&] {
        // The pictures count as done without cameras, when no VehicleOut was seen (still -1), or
        // once two or more have arrived; the wait also needs every LED sequence ended, or ends
        // after 3000 ms.
        const bool pictures = !m_options.cameras || m_vehicleOutMs < 0 || m_pictures.size() >= 2;
        if ((pictures && m_started.isEmpty()) || m_clock.elapsed() - since > 3000)
            wait.quit();
    });
    // The condition is checked every 10 ms while the local event loop keeps the board's and
    // cameras' signals flowing.
    poll.start(10);
    wait.exec();
    if (m_options.cameras) {
        for (auto it = m_pictures.begin(); it != m_pictures.end(); ++it) {
            QJsonObject picture = it.value().toObject();
            const double at = picture.take(QStringLiteral("at")).toDouble();
            // The absolute time is replaced by the offset from VehicleOut: a picture at 5230 ms
            // with VehicleOut at 5000 ms gives 230.
            picture.insert(QStringLiteral("msAfterVehicleOut"), at - double(m_vehicleOutMs));
            it.value() = picture;
        }
        root[QStringLiteral("pictures")] = m_pictures;
        // The pictures and the VehicleOut time are cleared so that the next passage starts from
        // nothing.
        m_pictures = QJsonObject();
        m_vehicleOutMs = -1;
    }
    if (m_options.led || m_options.cameras) {
        root[QStringLiteral("eventLoopMaxGapMs")] = double(m_maxGap);
        // The gap is reset after each report, so every passage shows only its own longest gap.
        m_maxGap = 0;
    }
    if (m_options.led) {
        root[QStringLiteral("led")] = m_ledTimes;
        root[QStringLiteral("ledWorstLatenessMs")] = m_board->worstLatenessMs();
        // The LED timings are cleared after each report; calls still waiting for their end stay
        // queued.
        m_ledTimes = QJsonArray();
    }
}
