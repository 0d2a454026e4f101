/*
 * Drives the station's measuring sequence on the GUI thread. Operator and host commands go through
 * submit, which runs a command at once or queues it while a phase waits on a device step, a
 * supervision answer or photo notices; runQueued releases queued commands whenever such a wait
 * ends. Device work runs on the engine's device thread through runDeviceStep and is counted in
 * m_deviceSteps, and afterDeviceSteps defers work until that count is zero. Engine signals report
 * a passage's progress and end: passageEnds settles the phase, then complete fills the form,
 * verdicts, LED board, result file and photo notices before any save. m_generation ties each
 * asynchronous answer to the measurement that asked for it, so answers for an overtaken one are
 * dropped.
 */
#include "workflow/MeasuringWorkflow.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "engine/LaneCodes.h"
#include "integration/IntegrationSettings.h"
#include "platform/DrivePathMap.h"
#include "platform/ResidentMemory.h"
#include "station/form/MeasuredValues.h"
#include "station/form/OperatorMessages.h"
#include "station/meters/AxleEvaluation.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/state/RecordCounter.h"
#include "station/state/StationState.h"
#include "station/store/MeasurementStore.h"
#include "station/types/VehicleTypes.h"
#include "workflow/WorkflowLog.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

// The configured command folder, mapped through DrivePathMap to a local path, joined with the file
// name.
QString commandFile(const QString &name)
{
    return platform::DrivePathMap::toLocal(StationSettings::stringValue(keys::CommandNetFilePath))
        + QLatin1Char('/') + name;
}

// Camera picture n (1 or 2) in a fixed temporary folder, mapped the same way.
QString pictureFile(int n)
{
    return platform::DrivePathMap::toLocal(QStringLiteral("C:\\VMTemp\\%1.jpg").arg(n));
}

} // namespace

void setStationStatus(StationStatus code)
{
    // Stored as an int in the global StationStatusCode.
    StationStatusCode = int(code);
}

bool MeasuringWorkflow::Controls::operator==(const Controls &o) const
{
    // Every field takes part, so setControls emits controlsChanged only when some control really
    // changed.
    return systemInitEnabled == o.systemInitEnabled && scannersOn == o.scannersOn
        && buildBackground == o.buildBackground && backgroundReady == o.backgroundReady && next == o.next
        && start == o.start && save == o.save && print == o.print;
}

MeasuringWorkflow::MeasuringWorkflow(StationServices services, std::unique_ptr<OperatorMessages> messages,
                                     Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_services(std::move(services))
    , m_messages(std::move(messages))
{
    // Runs before any m_services member is used below, since the constructor connects to the LED
    // board and cameras through them.
    m_services.fillMissing();
    // A supplied installDevices replaces the lane's own devices. m_lane then stays null, so
    // connectEngine skips the scanner connections, the position source returns 0 and closing
    // records does nothing.
    if (m_options.installDevices)
        m_options.installDevices(m_engine);
    else
        m_lane = LaneDevices::install(m_engine);
    if (m_lane)
        m_lane->setShutdownPause(m_options.engineShutdownPauseMs);
    // After m_lane is set, because the scanner connections are made only when a lane exists.
    connectEngine();

    // Read once here; setAutoCheck changes it later.
    m_autoCheck = StationSettings::boolValue(keys::AutoCheck);
    m_items.reload();
    m_items.applyToForm(m_form);
    m_engine.setLightCurtainEnabled(false);
    openMeters();
    connect(m_services.led.get(), &LedBoard::statusText, this, &MeasuringWorkflow::setStatus);
    // A picture the camera wrote for this vehicle replaces one left from an earlier one.
    connect(m_services.cameras.get(), &CameraService::snapshotTaken, this, [this](int camera, const QString &, bool ok) {
        // Only cameras 1 and 2 have picture files. A good snapshot clears the flag that
        // removeOldPictures set, and finishSave passes these flags on with the record.
        if (ok && (camera == 1 || camera == 2))
            m_stalePictures[size_t(camera - 1)] = false;
    });

    // Polls for the host's order file every 500 ms while automatic checking runs.
    m_autoCheckTimer = new QTimer(this);
    m_autoCheckTimer->setInterval(500);
    connect(m_autoCheckTimer, &QTimer::timeout, this, &MeasuringWorkflow::AutoCheckTimer);
    m_stallTimer = new QTimer(this);
    // A precise timer, so that stallTick's measured gap shows event-loop stalls rather than timer
    // coarseness.
    m_stallTimer->setTimerType(Qt::PreciseTimer);
    m_stallTimer->setInterval(StallTickMs);
    connect(m_stallTimer, &QTimer::timeout, this, &MeasuringWorkflow::stallTick);
    // The initial state: start axle hidden, no offline test, only the start/stop control enabled,
    // and the normal station status.
    m_form.cb_StartAxis.visible = false;
    m_form.offlineTest = false;
    m_controls.systemInitEnabled = true;
    setStationStatus(StationStatus::Normal);
}

MeasuringWorkflow::~MeasuringWorkflow()
{
    // The devices' threads (and a curtain configuration under way) end before what their signals reach goes.
    m_engine.setDevices(nullptr);
    // Only the pointer is dropped here, after the engine has let go of the devices.
    m_lane = nullptr;
    if (m_services.led)
        m_services.led->disconnect(this);
    if (m_services.cameras)
        m_services.cameras->disconnect(this);
}

void MeasuringWorkflow::connectEngine()
{
    Dimensor *e = &m_engine;
    connect(e, &Dimensor::Processing, this, &MeasuringWorkflow::Processing);
    connect(e, &Dimensor::DataError, this, &MeasuringWorkflow::DataError);
    connect(e, &Dimensor::FileReadFailed, this, &MeasuringWorkflow::FileReadFailed);
    connect(e, &Dimensor::VehicleSpeedIsOverSpeed, this, &MeasuringWorkflow::VehicleSpeedIsOverSpeed);
    connect(e, &Dimensor::VehicleIn, this, &MeasuringWorkflow::VehicleIn);
    connect(e, &Dimensor::VehicleOut, this, &MeasuringWorkflow::VehicleOut);
    connect(e, &Dimensor::PassageAborted, this, &MeasuringWorkflow::PassageAborted);
    // After every other signal of the passage's end; the completion is taken from here.
    connect(e, &Dimensor::PassageFinished, this, &MeasuringWorkflow::passageFinished);
    if (!m_lane)
        return;
    // A scanner whose connection is lost is off until the next start.
    connect(&m_lane->front(), &ROD4ScannerFront::ConnectionLost, this, [this] { setLamp(Scanner::Front, Lamp::Off); });
    connect(&m_lane->left(), &ROD4Scanner::ConnectionLost, this, [this] { setLamp(Scanner::Left, Lamp::Off); });
    connect(&m_lane->right(), &ROD4Scanner::ConnectionLost, this, [this] { setLamp(Scanner::Right, Lamp::Off); });
    // The scanners' progress, waiting and background signals drive the lamps, the progress bar and
    // the background phase.
    ROD4ScannerFront *front = &m_lane->front();
    connect(front, &ROD4ScannerFront::Scanning, this, &MeasuringWorkflow::FrontScanning);
    connect(front, &ROD4ScannerFront::Waiting, this, &MeasuringWorkflow::FrontWaiting);
    connect(front, &ROD4ScannerFront::SettingError, this, &MeasuringWorkflow::FrontSettingError);
    ROD4Scanner *left = &m_lane->left();
    connect(left, &ROD4Scanner::Scanning, this, &MeasuringWorkflow::LeftScanning);
    connect(left, &ROD4Scanner::Waiting, this, &MeasuringWorkflow::LeftWaiting);
    connect(left, &ROD4Scanner::BackgroundOK, this, &MeasuringWorkflow::LeftBackgroundOk);
    ROD4Scanner *right = &m_lane->right();
    connect(right, &ROD4Scanner::Scanning, this, &MeasuringWorkflow::RightScanning);
    connect(right, &ROD4Scanner::Waiting, this, &MeasuringWorkflow::RightWaiting);
    connect(right, &ROD4Scanner::BackgroundOK, this, &MeasuringWorkflow::RightBackgroundOk);
}

void MeasuringWorkflow::openMeters()
{
    m_axleReader = new AxleMeterReader(this);
    // The axle meter reads positions from the front scanner when one is present or no distance
    // sensor is, otherwise from the distance sensor. Without a lane it reads 0.
    m_axleReader->setPositionSource([this] {
        if (!m_lane)
            return 0;
        return m_engine.frontPresent() || !m_engine.distanceSensorPresent() ? m_lane->front().currentPosition()
                                                                            : m_lane->distanceSensor().currentDistance();
    });
    m_weightReader = new WeightReader(this);
    // Weight text goes straight into the form, and the view is told.
    connect(m_weightReader, &WeightReader::weightChanged, this, [this](const QString &text) {
        m_form.edit_Weight.text = text;
        emit formChanged();
    });
    // Both meters report through the same status line as the workflow.
    for (MeterPort *meter : {static_cast<MeterPort *>(m_axleReader), static_cast<MeterPort *>(m_weightReader)})
        connect(meter, &MeterPort::statusText, this, &MeasuringWorkflow::setStatus);
    m_items.openMeters(m_axleReader, m_weightReader);
}

// ---- phase and command queue ------------------------------------------------------------

bool MeasuringWorkflow::waiting() const
{
    // These phases wait for an asynchronous answer. In any other phase the station still waits
    // while a device step or photo notice is outstanding. While this is true, submit queues
    // commands and runQueued holds them.
    switch (m_phase) {
    case Phase::SynchronisingClock:
    case Phase::Starting:
    case Phase::Stopping:
    case Phase::NotifyingStart:
    case Phase::Exiting:
        return true;
    default:
        return m_deviceSteps > 0 || m_photosPending > 0;
    }
}

bool MeasuringWorkflow::scannersStarted() const
{
    return m_controls.scannersOn;
}

bool MeasuringWorkflow::backgroundReady() const
{
    return m_controls.backgroundReady;
}

void MeasuringWorkflow::setPhase(Phase phase)
{
    // Setting the same phase again neither logs nor signals.
    if (m_phase == phase)
        return;
    qCDebug(lcMeasuring) << "phase" << m_phase << "->" << phase;
    m_phase = phase;
    emit phaseChanged(phase);
}

bool MeasuringWorkflow::submit(const char *name, Command command)
{
    // Once exiting, every command is refused, including ones a queued command would start.
    if (m_phase == Phase::Exiting) {
        qCInfo(lcMeasuring) << name << "refused: the station is closing";
        return false;
    }
    // Commands also queue while another command is running, or while earlier ones are still
    // queued, so that they run in the order given.
    if (waiting() || m_running || !m_queue.empty()) {
        // For example, with queueLimit 3 and three commands queued, a fourth is refused and submit
        // returns false.
        if (int(m_queue.size()) >= m_options.queueLimit) {
            qCWarning(lcMeasuring) << name << "refused: already" << m_queue.size() << "commands wait";
            return false;
        }
        qCInfo(lcMeasuring) << name << "waits for the pending step";
        m_queue.emplace_back(name, std::move(command));
        return true;
    }
    // m_running makes a submit issued from inside the command queue up rather than nest.
    m_running = true;
    command();
    m_running = false;
    // Drains whatever the command queued, unless it started a wait; then the wait's answer drains
    // the queue later.
    runQueued();
    return true;
}

void MeasuringWorkflow::runQueued()
{
    // Called whenever a step has answered: the held commands go in their order until one
    // of them waits again.
    while (!m_running && !waiting() && !m_queue.empty()) {
        // Taken from the queue before running, so a command that submits again appends behind the
        // rest.
        auto [name, command] = std::move(m_queue.front());
        m_queue.pop_front();
        qCInfo(lcMeasuring) << name << "runs now";
        m_running = true;
        command();
        m_running = false;
    }
}

// ---- what the view shows --------------------------------------------------------------------

void MeasuringWorkflow::setStatus(const QString &text)
{
    // Same as showStatusNow except for the flag statusShown carries.
    m_form.lb_InfoLabel.text = text;
    // The status line's history is the station's own log of what the operator saw.
    qCInfo(lcStatusLine).noquote() << text;
    emit statusShown(text, false);
}

void MeasuringWorkflow::showStatusNow(const QString &text)
{
    m_form.lb_InfoLabel.text = text;
    qCInfo(lcStatusLine).noquote() << text;
    emit statusShown(text, true);
}

void MeasuringWorkflow::setLamp(Scanner s, Lamp lamp)
{
    // Lamps are kept per scanner, indexed by the Scanner value.
    m_lamps[int(s)] = lamp;
    emit lampChanged(s, lamp);
}

void MeasuringWorkflow::setLamps(Lamp lamp)
{
    for (Scanner s : {Scanner::Left, Scanner::Front, Scanner::Right})
        setLamp(s, lamp);
}

void MeasuringWorkflow::blink(Scanner s)
{
    // Each scan report flips this scanner's lamp between Measuring and Blink.
    bool &phase = m_blinkPhase[int(s)];
    phase = !phase;
    setLamp(s, phase ? Lamp::Measuring : Lamp::Blink);
}

void MeasuringWorkflow::setControls(const std::function<void(Controls &)> &change)
{
    // The change works on the member directly. The copy taken first is what decides whether
    // controlsChanged is sent.
    const Controls before = m_controls;
    change(m_controls);
    if (!(before == m_controls))
        emit controlsChanged();
}

void MeasuringWorkflow::setPrintEnabled(bool on)
{
    setControls([on](Controls &c) { c.print = on; });
}

void MeasuringWorkflow::setProgress(int percent)
{
    // Sent every time, even when the percentage is the same.
    m_progress = percent;
    emit progressChanged(percent);
}

bool MeasuringWorkflow::inNetworkControl() const
{
    // Read from the global NetworkControlMode.
    return NetworkControlMode;
}

void MeasuringWorkflow::information(const QString &title, const QString &text)
{
    // Always shown, unlike warning, which goes to the status line in network control mode.
    m_messages->information(title, text);
}

void MeasuringWorkflow::warning(const QString &title, const QString &text)
{
    // In network control mode nobody stands at the station: the status line says it.
    if (inNetworkControl())
        setStatus(text);
    else
        m_messages->warning(title, text);
}

bool MeasuringWorkflow::question(const QString &title, const QString &text)
{
    // Callers skip asking in network control mode and take the answer as yes.
    return m_messages->question(title, text);
}

int MeasuringWorkflow::declaredLength() const
{
    // toInt gives 0 for an empty or non-numeric text, which the progress code treats as no
    // declared length.
    return m_form.le_length.text.toInt();
}

StationIdentity MeasuringWorkflow::stationIdentity() const
{
    StationIdentity id;
    // A supplied stationIdentity replaces the values read from the station settings.
    if (m_options.stationIdentity) {
        id = m_options.stationIdentity();
    } else {
        store::readStationSetting(&id.dept, &id.linecode);
        id.jyjgbh = StationSettings::stringValue(keys::Jyjgbh);
        id.gwjysbbh = StationSettings::stringValue(keys::Gwjysbbh);
        id.localIP = StationSettings::stringValue(keys::LocalIP);
    }
    // The order names the lane its inspection runs on; its notices carry that code.
    if (!m_orderLineCode.isEmpty())
        id.linecode = m_orderLineCode;
    return id;
}

QString MeasuringWorkflow::inspectionLineCode() const
{
    return stationIdentity().linecode;
}

int MeasuringWorkflow::engineState() const
{
    // Goes through const_cast so that this const method can call the engine's state().
    return const_cast<Dimensor &>(m_engine).state();
}

void MeasuringWorkflow::runDeviceStep(std::function<bool()> work, std::function<void(bool)> then)
{
    // Counted before dispatch, so waiting() is true until `then` has run. deviceStepDone then
    // lowers the count, runs any deferred work and drains the queue.
    ++m_deviceSteps;
    m_engine.runOnDeviceThread(std::move(work), this, [this, then = std::move(then)](bool ok) {
        then(ok);
        deviceStepDone();
    });
}

void MeasuringWorkflow::deviceStepDone()
{
    --m_deviceSteps;
    // Only one deferred callback is kept: a second afterDeviceSteps while steps are outstanding
    // replaces the first.
    if (m_deviceSteps == 0 && m_afterDeviceSteps) {
        // Moved out and cleared before the call, so `next` can start device steps and defer work
        // again.
        const std::function<void()> next = std::move(m_afterDeviceSteps);
        m_afterDeviceSteps = nullptr;
        next();
    }
    runQueued();
}

void MeasuringWorkflow::afterDeviceSteps(std::function<void()> next)
{
    // With no step outstanding, the work runs at once on the caller's stack.
    if (m_deviceSteps == 0)
        next();
    else
        m_afterDeviceSteps = std::move(next);
}

// ---- start and stop ---------------------------------------------------------------------

void MeasuringWorkflow::VSSystemInit()
{
    // One command toggles the scanners: it stops them when they are on and starts them otherwise.
    submit("start/stop", [this] { doSystemInit(); });
}

void MeasuringWorkflow::doSystemInit()
{
    // Remembered so that the phase from before the clock sync is restored when the answer comes.
    m_beforeWait = m_phase;
    setPhase(Phase::SynchronisingClock);
    m_services.supervision->synchroniseClock(stationIdentity(), this, [this] {
        // An answer that arrives after the phase moved on, for example to Exiting, is ignored.
        if (m_phase != Phase::SynchronisingClock)
            return;
        // Read before anything changes. The restored phase is immediately replaced by Stopping or
        // Starting.
        const bool started = scannersStarted();
        setPhase(m_beforeWait);
        if (started)
            shutDownScanners(false);
        else
            startScanners();
        // Both branches start a device step, so the queue stays held until that step answers.
        runQueued();
    });
}

void MeasuringWorkflow::VSSystemSystemShutdown()
{
    submit("shut-down", [this] { doShutdown(); });
}

void MeasuringWorkflow::doShutdown()
{
    // `true` marks an explicit shut-down, which re-enables the start/stop control once the
    // scanners are off.
    shutDownScanners(true);
}

void MeasuringWorkflow::shutDownScanners(bool command)
{
    showStatusNow(QStringLiteral("系统关闭中..."));
    m_beforeWait = m_phase;
    setPhase(Phase::Stopping);
    Dimensor *engine = &m_engine;
    // The step's own return value is not used; shutDownDone reads the engine state after a pause
    // instead.
    runDeviceStep([engine] { return engine->shutDown(); }, [this, command](bool) { shutDownDone(command); });
}

void MeasuringWorkflow::shutDownDone(bool command)
{
    // The devices settle before their state is read; the step waits meanwhile.
    // An exit waiting for the device steps goes on only after this pause.
    ++m_deviceSteps;
    // The step counted just above ends inside this timer. On any other outcome the queue stays
    // held for shutdownWaitMs.
    QTimer::singleShot(m_options.shutdownWaitMs, this, [this, command] {
        const bool exiting = m_phase == Phase::Exiting;
        // If the engine has not stopped, the phase from before the stop is restored and the
        // controls stay as they were.
        if (m_engine.state() != lane::Stopped) {
            // During an exit, the phase is left at Exiting on both outcomes.
            if (!exiting)
                setPhase(m_beforeWait);
            setStatus(QStringLiteral("系统关闭时遇到问题！"));
            deviceStepDone();
            return;
        }
        if (!exiting)
            setPhase(Phase::Off);
        setLamps(Lamp::Off);
        setStatus(QStringLiteral("系统已关闭！"));
        setControls([command](Controls &c) {
            c.scannersOn = false;
            c.buildBackground = false;
            c.backgroundReady = false;
            // Only the explicit shut-down sets systemInitEnabled; a toggle from VSSystemInit
            // leaves it as it was.
            if (command)
                c.systemInitEnabled = true;
        });
        deviceStepDone();
    });
}

void MeasuringWorkflow::startScanners()
{
    showStatusNow(QStringLiteral("系统启动中..."));
    // Cleared so that the engine's Processing texts reach the status line again.
    m_passageEnded = false;
    setPhase(Phase::Starting);
    Dimensor *engine = &m_engine;
    // The step shuts the engine down and then starts it, both on the device thread, and reports
    // startSystem's result.
    runDeviceStep(
        [engine] {
            engine->shutDown();
            return engine->startSystem();
        },
        [this](bool started) { startDone(started); });
}

void MeasuringWorkflow::startDone(bool started)
{
    const bool exiting = m_phase == Phase::Exiting;
    // A full start needs both a successful return and the Acquiring state. Only then is building a
    // background offered.
    if (started && m_engine.state() == lane::Acquiring) {
        if (!exiting)
            setPhase(Phase::Started);
        setLamps(Lamp::Ready);
        setStatus(QStringLiteral("系统启动成功！"));
        setControls([](Controls &c) {
            c.scannersOn = true;
            c.buildBackground = true;
            c.backgroundReady = false;
        });
        return;
    }
    // A start that returned true without reaching Acquiring still counts as Started with the
    // scanners on, but without the background button.
    if (!exiting)
        setPhase(started ? Phase::Started : Phase::Off);
    // The front lamp shows ready when either a front scanner or a distance sensor is present.
    setLamp(Scanner::Front, m_engine.frontPresent() || m_engine.distanceSensorPresent() ? Lamp::Ready : Lamp::Off);
    setLamp(Scanner::Left, m_engine.leftPresent() ? Lamp::Ready : Lamp::Off);
    setLamp(Scanner::Right, m_engine.rightPresent() ? Lamp::Ready : Lamp::Off);
    setControls([started](Controls &c) {
        c.scannersOn = started;
        c.buildBackground = false;
    });
    // Which devices failed, as the lane found out, below the request to try again.
    const QString why = m_engine.startFailure();
    // The engine's own failure text, when it has one, goes on a second line.
    setStatus(why.isEmpty() ? QStringLiteral("系统启动遇到问题，请再次尝试启动！")
                            : QStringLiteral("系统启动遇到问题，请再次尝试启动！\n") + why);
}

// ---- background ---------------------------------------------------------------------------

void MeasuringWorkflow::VSSystemBuildBackground()
{
    submit("background", [this] { doBuildBackground(); });
}

void MeasuringWorkflow::doBuildBackground()
{
    const int state = m_engine.state();
    // A background can be built only while acquiring, with a background already built, or after
    // measuring stopped.
    if (state != lane::Acquiring && state != lane::BackgroundReady && state != lane::MeasurementStopped) {
        qCInfo(lcMeasuring) << "background refused: engine state" << state;
        return;
    }
    // Also refused during an offline test, which uses the engine like a passage.
    if (m_phase == Phase::Measuring || computing() || m_offlineRunning) {
        qCInfo(lcMeasuring) << "background refused: a vehicle is being measured";
        return;
    }
    // Rebuilding asks for confirmation; in network control mode it goes ahead without asking.
    if (backgroundReady()) {
        if (!inNetworkControl()
            && !question(QStringLiteral("请确认"), QStringLiteral("系统测量环境背景已建立过，是否重新建立？")))
            return;
    }
    // Both sides must report again through their BackgroundOK signals before the background counts
    // as ready.
    m_leftBackgroundOk = m_rightBackgroundOk = false;
    setPhase(Phase::BuildingBackground);
    setStatus(QStringLiteral("系统正在创建测量环境背景，请稍候..."));
    setControls([](Controls &c) {
        c.backgroundReady = false;
        c.next = false;
        c.start = false;
        c.save = false;
    });
    // A synthetic background pauses on each side; the scanners report it by their signals.
    Dimensor *engine = &m_engine;
    // The device step ends when buildBackground returns. Readiness comes later, from the scanners'
    // signals, so the `then` step is empty.
    runDeviceStep([engine] { return engine->buildBackground(10); }, [](bool) {});
}

void MeasuringWorkflow::LeftBackgroundOk()
{
    m_leftBackgroundOk = true;
    setLamp(Scanner::Left, Lamp::Ready);
    backgroundSideReady();
}

void MeasuringWorkflow::RightBackgroundOk()
{
    m_rightBackgroundOk = true;
    setLamp(Scanner::Right, Lamp::Ready);
    backgroundSideReady();
}

void MeasuringWorkflow::backgroundSideReady()
{
    // Only the second side's report in the BuildingBackground phase completes the build. Reports
    // in any other phase change only the lamps.
    if (!m_leftBackgroundOk || !m_rightBackgroundOk || m_phase != Phase::BuildingBackground)
        return;
    setPhase(Phase::Ready);
    setStatus(QStringLiteral("创建测量环境背景成功..."));
    setControls([](Controls &c) {
        c.backgroundReady = true;
        c.next = true;
        c.start = true;
    });
    // With automatic checking on, any finished order stage is ended and polling for the host's
    // order file starts.
    if (m_autoCheck) {
        if (!inNetworkControl())
            information(QStringLiteral("提示"), QStringLiteral("系统开始侦听控制指令"));
        endAutoOrder();
        m_autoCheckTimer->start();
    }
    // Releases commands held behind the build, which started no wait of its own here.
    runQueued();
}

void MeasuringWorkflow::VSSystemReadBackground()
{
    submit("reading the background", [this] {
        // A stored background replaces the one a vehicle is being measured against: never
        // while measuring, as building one is refused then.
        if (m_phase == Phase::Measuring || computing() || m_offlineRunning) {
            setStatus(QStringLiteral("测量进行中，不能读取测量环境背景！"));
            return;
        }
        // This check comes after the measuring test, and it only logs.
        if (!scannersStarted()) {
            qCInfo(lcMeasuring) << "reading the background refused: the scanners are off";
            return;
        }
        // Loaded here on the GUI thread, not as a device step. A failure leaves the phase at
        // Started with no background.
        if (m_engine.loadBackgrounds()) {
            setPhase(Phase::Ready);
            setStatus(QStringLiteral("读取测量环境背景成功..."));
            setControls([](Controls &c) {
                c.backgroundReady = true;
                c.next = true;
                c.start = true;
            });
        } else {
            setPhase(Phase::Started);
            setStatus(QStringLiteral("读取测量环境背景失败，请确认已保存背景数据"));
            setControls([](Controls &c) { c.backgroundReady = false; });
        }
    });
}

// ---- new measurement ----------------------------------------------------------------------

void MeasuringWorkflow::NewMeasurement()
{
    submit("new measurement", [this] { doNewMeasurement(); });
}

void MeasuringWorkflow::doNewMeasurement()
{
    // A new generation drops pending answers for the previous measurement: start notice, vehicle
    // information and the photo-triggered save.
    ++m_generation;
    setControls([](Controls &c) { c.save = false; });
    setProgress(0);
    m_axleReader->clearEvents();

    // Without a background, nothing else happens; the form is not cleared.
    if (!backgroundReady()) {
        setStationStatus(StationStatus::NotStartedOrNoBackground);
        if (!inNetworkControl())
            information(QStringLiteral("提示"), QStringLiteral("设备未启动，或者环境背景未创建？"));
        return;
    }
    const int state = m_engine.state();
    // A vehicle is on the lane or its values are being computed. The operator confirms first; in
    // network control mode the confirmation is assumed.
    if (computing() || state == lane::Measuring) {
        setStationStatus(StationStatus::MeasurementRunning);
        if (!inNetworkControl()
            && !question(QStringLiteral("请确认"), QStringLiteral("当前测量没有完成，是否结束当前测量？")))
            return;
        // The Overtaken phase makes passageEnds drop the coming result and submit this command
        // again.
        if (computing()) {
            // The vehicle has left and its values are being computed: the new measurement
            // goes on once the computation has ended; its result is not shown.
            setPhase(Phase::Overtaken);
            setStatus(QStringLiteral("正在结束当前测量，请稍候..."));
            return;
        }
        // With the engine still measuring, the passage is cut off: reset, records closed, lamps
        // and snapshots reset, stall watch stopped.
        m_engine.reset();
        stopMeasuringAndCloseRecords();
        setLamps(Lamp::Ready);
        emit snapshotsHidden();
        stopStallWatch();
        setPhase(Phase::Ready);
    } else if ((state == lane::MeasurementStopped || state == lane::BackgroundReady) && m_engine.stopMeasurement()) {
        setStatus(QStringLiteral("进入待检状态，点击“开始测量”按键测量！"));
        setLamps(Lamp::Ready);
        setControls([](Controls &c) { c.start = true; });
        emit snapshotsHidden();
        if (m_phase == Phase::Measuring)
            setPhase(Phase::Ready);
        m_services.led->showAwaitingOrder(m_form.le_plateNo.text);
    }
    // Reached from both branches and when neither applied; only the no-background and overtaken
    // paths return before it.
    prepareForm();
}

void MeasuringWorkflow::stopMeasuringAndCloseRecords()
{
    // A vehicle may be on the lane: the scanners stop measuring and any record they have
    // open is closed, so the next passage starts from clean files.
    if (!m_lane)
        return;
    // Order: left, right, front. Each recorder stops measuring before its record is closed.
    for (PassageRecorder *r : {static_cast<PassageRecorder *>(&m_lane->left()),
                               static_cast<PassageRecorder *>(&m_lane->right()),
                               static_cast<PassageRecorder *>(&m_lane->front())}) {
        r->stopMeasuring();
        r->closeRecord();
    }
}

bool MeasuringWorkflow::removeOldPictures()
{
    bool removed = true;
    for (int n : {1, 2}) {
        const QString path = pictureFile(n);
        // A missing file counts as removed. Only a file that exists and cannot be deleted marks
        // that camera's pictures stale.
        const bool stale = QFile::exists(path) && !QFile::remove(path);
        m_stalePictures[size_t(n - 1)] = stale;
        if (stale) {
            qCWarning(lcMeasuring).noquote() << "old camera picture not removed:" << path;
            removed = false;
        }
    }
    return removed;
}

void MeasuringWorkflow::prepareForm()
{
    m_form.imageName.clear();
    m_orderLineCode.clear();
    // Declared values and their measured (_m) counterparts are cleared alike.
    for (FormField *f : {&m_form.le_length, &m_form.le_width, &m_form.le_height, &m_form.le_LeftFender,
                         &m_form.le_RightFender, &m_form.le_CargoboxLength, &m_form.le_CargoboxWidth,
                         &m_form.le_CargoboxHeight, &m_form.le_TotalWeight, &m_form.le_AxisDis1,
                         &m_form.le_AxisDis2, &m_form.le_AxisDis3, &m_form.le_AxisDis4, &m_form.le_length_m,
                         &m_form.le_width_m, &m_form.le_height_m, &m_form.le_LeftFender_m,
                         &m_form.le_RightFender_m, &m_form.le_CargoboxLength_m, &m_form.le_CargoboxWidth_m,
                         &m_form.le_CargoboxHeight_m, &m_form.le_TotalWeight_m, &m_form.le_AxisDis1_m,
                         &m_form.le_AxisDis2_m, &m_form.le_AxisDis3_m, &m_form.le_AxisDis4_m})
        f->text.clear();
    // Empty verdicts are announced, so the view clears its judgement marks.
    m_verdicts = ResultVerdicts();
    emit verdictsChanged();
    m_form.setInputFieldsEnabled(true);
    m_form.cb_VehicleType.enabled = true;
    m_form.cb_VehicleType.index = 0;
    m_form.cb_VehicleType.text = vehicletypes::catalogue().value(0);
    m_form.cb_CheckType.enabled = true;

    // A local serial number is taken, and start offered, only when neither reporting to
    // supervision nor command-file mode is on.
    if (!ReportToSupervision && !CommandFileMode) {
        m_form.le_Serialnumber.text = RecordCounter::nextRecordNumber(stationIdentity().linecode);
        setControls([](Controls &c) { c.start = true; });
    }

    // The pictures of the last vehicle must never be filed with the next one.
    if (!removeOldPictures())
        setStatus(QStringLiteral("上次测量的图片无法删除，不会随本次记录保存！"));

    m_form.SavedRecordShown = false;
    // The curtain is reconfigured only when both axle distances and the kingpin position are
    // measured.
    if (m_items.measureAxisDistance() && m_items.measurePinPos())
        reinitialiseLightCurtain();
    m_engine.reset();
    emit view3DCleared();
    // Applies the first catalogue type's rules to the freshly cleared form.
    VehicleTypeChange(m_form.cb_VehicleType.text);
    emit vehicleTypeFocused();
}

void MeasuringWorkflow::reinitialiseLightCurtain()
{
    // The kingpin is found only by a freshly configured curtain. Its configuration holds
    // the curtain's port for over two seconds of its own pauses: the engine does it as
    // device work, after any start or shut-down asked before; commands meanwhile wait.
    ++m_deviceSteps;
    // deviceStepDone runs after the result is shown, ending the count raised above and releasing
    // held commands.
    m_engine.initialiseLightCurtain(this, [this](int result) {
        lightCurtainReady(result);
        deviceStepDone();
    });
}

void MeasuringWorkflow::lightCurtainReady(int result)
{
    // Only a result other than Working is reported, with its own status text, and logged.
    if (result != LightCurtainReader::Working) {
        const QString text = result == LightCurtainReader::PortNotOpen     ? QStringLiteral("光幕串口无法打开！")
            : result == LightCurtainReader::ThreadNotStarted ? QStringLiteral("光幕线程无法打开！")
                                                             : QStringLiteral("光幕无数据！");
        qCWarning(lcMeasuring).noquote() << "light curtain:" << text;
        setStatus(text);
    }
}

// ---- start measuring ----------------------------------------------------------------------

void MeasuringWorkflow::StartMeasure()
{
    submit("start measuring", [this] { doStartMeasure(); });
}

void MeasuringWorkflow::doStartMeasure()
{
    // A blank or whitespace-only vehicle type stops the start.
    if (m_form.cb_VehicleType.text.trimmed().isEmpty()) {
        setStationStatus(StationStatus::NoVehicleType);
        if (!inNetworkControl())
            information(QStringLiteral("开始测量"), QStringLiteral("开始测量前，请选择正确的车型！"));
        return;
    }
    if (CommandFileMode) {
        const QString order = commandFile(QStringLiteral("TestCmd.flag"));
        // In command-file mode, a start needs the host's order file. It is removed so that the
        // automatic check cannot take the same order again.
        if (!QFile::exists(order)) {
            warning(QStringLiteral("警告"), QStringLiteral("开始测量前，无法找的到指令信息！"));
            return;
        }
        // An order that stays would be taken again after this passage: the automatic
        // check stops taking orders until the operator has seen to the file.
        if (!QFile::remove(order)) {
            // m_orderRestartBlocked keeps AutoCheckTimer idle until setAutoCheck(true) clears it.
            qCWarning(lcMeasuring).noquote() << "order file not removed:" << order;
            m_orderRestartBlocked = true;
            m_autoCheckTimer->stop();
            setStatus(QStringLiteral("无法删除指令文件TestCmd.flag，自动检测已停止！"));
            return;
        }
    }
    if (ReportToSupervision) {
        m_beforeWait = m_phase;
        setPhase(Phase::NotifyingStart);
        // The generation is captured so that an answer arriving after a new measurement arms
        // nothing.
        const int generation = m_generation;
        m_services.supervision->notifyInspectionStart(
            m_form, stationIdentity(), this, [this, generation](bool accepted) {
                // Ignored when the phase moved on meanwhile, for example to Exiting, which also
                // cleared the queue.
                if (m_phase != Phase::NotifyingStart)
                    return;
                setPhase(m_beforeWait);
                if (generation != m_generation) {
                    // A new measurement overtook this start: nothing is armed for its form.
                    qCInfo(lcMeasuring) << "start notice answer of an earlier measurement dropped";
                } else if (!accepted) {
                    if (!inNetworkControl())
                        information(QStringLiteral("开始测量"), QStringLiteral("无法联网通知服务器！"));
                    setStatus(QStringLiteral("无法联网通知服务器！"));
                } else {
                    // Only an accepted notice for the current generation arms the scanners.
                    armScanners();
                }
                // The NotifyingStart wait has ended, so held commands may run.
                runQueued();
            });
        return;
    }
    armScanners();
}

void MeasuringWorkflow::armScanners()
{
    // The axle meter starts whenever axle distances are measured, even if arming fails below.
    if (m_items.measureAxisDistance())
        m_axleReader->startMeasure();
    // A vehicle whose values are still being computed keeps the scanners from a new passage.
    if (!computing() && m_engine.startMeasurement()) {
        // Cleared so that this passage's Processing texts are shown.
        m_passageEnded = false;
        setPhase(Phase::Measuring);
        qCInfo(lcMeasuring) << "measuring armed";
        setControls([](Controls &c) { c.start = false; });
        setStatus(QStringLiteral("系统测量中，请耐心等待..."));
        setLamps(Lamp::Measuring);
        m_services.led->showControlSpeed(m_form.le_plateNo.text);
        // Stall statistics start with each armed passage and end in logPassage or on a reset.
        startStallWatch();
        return;
    }
    // Reached when a computation is still running or the engine refused to start measuring.
    setStationStatus(StationStatus::NotReadyToMeasure);
    if (!inNetworkControl())
        information(QStringLiteral("开始测量"),
                    QStringLiteral("设备没有准备就绪，无法开始测量。\n请确保上次测量已完成，测试背景已建立！"));
    setStatus(QStringLiteral("系统测量遇到问题，请再次尝试启动！"));
}

void MeasuringWorkflow::orderMeasurement(const QString &typeCode, int checkTypeIndex, int startAxisIndex)
{
    // Captured by value, because a queued command runs after this call has returned.
    submit("order", [=] { doOrder(typeCode, checkTypeIndex, startAxisIndex); });
}

void MeasuringWorkflow::doOrder(const QString &typeCode, int checkTypeIndex, int startAxisIndex)
{
    m_form.cb_VehicleType.text = typeCode;
    m_form.cb_CheckType.index = checkTypeIndex;
    m_form.cb_CheckType.text = CheckTypeEntries().value(checkTypeIndex);
    // Applies the type's rules before the host's start axle is set, since those rules reset the
    // axle.
    VehicleTypeChange(typeCode);
    // After the type's rules: the host's start axle is what the evaluation reads.
    setStartAxis(startAxisIndex);
    // Starts at once with the ordered form, inside the same command.
    emit formChanged();
    doStartMeasure();
}

void MeasuringWorkflow::setStartAxis(int index)
{
    m_form.cb_StartAxis.index = index;
    m_form.cb_StartAxis.text = StartAxisEntries().value(index);
}

// ---- progress -------------------------------------------------------------------------------

void MeasuringWorkflow::FrontScanning(int distance)
{
    // Written to the form and signalled directly, not through setStatus, so these frequent texts
    // are logged at debug level and not in the status-line log.
    const QString text = QStringLiteral("车辆检测中，距离%1mm").arg(distance);
    m_form.lb_InfoLabel.text = text;
    emit statusShown(text, false);
    qCDebug(lcMeasuring) << text;
    blink(Scanner::Front);
}

void MeasuringWorkflow::LeftScanning(int distance)
{
    // Progress needs a declared length and the Measuring state; otherwise only the lamp blinks.
    const int L = declaredLength();
    if (L > 0 && m_engine.state() == lane::Measuring) {
        const int entered = m_engine.front2Start() - distance;
        // Integer arithmetic. For example, L = 12000, front2Start 15000 and distance 9000 give
        // entered 6000, rest 6000 * 80 / 12000 = 40 and progress 60. A vehicle just entering shows
        // 20.
        const int rest = (L - entered) * 80 / L;
        setProgress(100 - rest);
        qCDebug(lcMeasuring) << "进入：" << entered << "进度：" << rest;
    }
    blink(Scanner::Left);
}

void MeasuringWorkflow::RightScanning(int)
{
    blink(Scanner::Right);
}

void MeasuringWorkflow::FrontSettingError(int code)
{
    const QString text = QStringLiteral("前置雷达设置异常，代码:%1").arg(code);
    setStatus(text);
    qCWarning(lcMeasuring) << text;
}

void MeasuringWorkflow::FrontWaiting()
{
    setLamp(Scanner::Front, Lamp::Ready);
}

void MeasuringWorkflow::LeftWaiting()
{
    setLamp(Scanner::Left, Lamp::Ready);
}

void MeasuringWorkflow::RightWaiting()
{
    setLamp(Scanner::Right, Lamp::Ready);
}

void MeasuringWorkflow::Processing(QString info)
{
    // Texts of a passage that has ended (or whose result a new measurement dropped) would
    // overwrite what the form now says.
    if (m_passageEnded || m_phase == Phase::Overtaken)
        return;
    setStatus(info);
    // One particular engine text, matched exactly, moves the bar to 90 when a length was declared.
    if (declaredLength() > 0 && info == QStringLiteral("准备预处理数据"))
        setProgress(90);
}

void MeasuringWorkflow::VehicleIn() {}

// Marks the start of computing and times it. Camera 2 is triggered 50 ms after camera 1.
void MeasuringWorkflow::VehicleOut()
{
    setPhase(Phase::Computing);
    m_sinceVehicleOut.start();
    m_services.cameras->captureSnapshot(1);
    // The second camera a moment later, as the lane's cameras share one trigger line.
    QTimer::singleShot(50, this, [this] { m_services.cameras->captureSnapshot(2); });
}

// ---- end of a passage -------------------------------------------------------------------------

bool MeasuringWorkflow::passageEnds()
{
    // The time from vehicle out to the end signal, taken only when a vehicle-out started it.
    if (m_phase == Phase::Computing && m_sinceVehicleOut.isValid())
        m_vehicleOutToResultsMs = m_sinceVehicleOut.elapsed();
    // Read before the phase is changed below.
    const bool overtaken = m_phase == Phase::Overtaken;
    // A passage in progress or being computed settles to Ready. An overtaken one stays Overtaken
    // until its resubmitted new measurement runs.
    if (computing() || m_phase == Phase::Measuring)
        setPhase(Phase::Ready);
    m_passageEnded = true;
    // Returning true tells the caller to drop the passage. Its error or result is not shown.
    if (!overtaken)
        return false;
    stopStallWatch();
    qCInfo(lcMeasuring) << "result of the overtaken passage dropped";
    // Submitted from a zero timer, so the new measurement starts after this signal's handling has
    // returned.
    QTimer::singleShot(0, this, [this] { submit("new measurement", [this] { doNewMeasurement(); }); });
    return true;
}

void MeasuringWorkflow::engineFailed(const QString &status, const char *outcome)
{
    // After a failed passage the type stays locked, start is off and next is offered.
    m_form.cb_VehicleType.enabled = false;
    emit formChanged();
    setControls([](Controls &c) {
        c.start = false;
        c.next = true;
    });
    setStatus(status);
    // Automatic mode takes its next order only when the last one has ended, failed or not.
    endAutoOrder();
    logPassage(QLatin1String(outcome));
}

void MeasuringWorkflow::DataError()
{
    // Each failure signal first settles the passage; an overtaken one ends there.
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（DE），请重新测量"), "DE");
}

void MeasuringWorkflow::FileReadFailed()
{
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（FE），请重新测量"), "FE");
}

void MeasuringWorkflow::VehicleSpeedIsOverSpeed()
{
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（超过限定车速），请重新测量"), "overspeed");
    // Overspeed also shows on the LED board.
    m_services.led->showOverSpeed();
    // The driver must come back: this box shows in network control mode too.
    m_messages->information(QStringLiteral("提示"), QStringLiteral("测量未完成（车辆超过限定车速），请重新测量"));
}

void MeasuringWorkflow::PassageAborted(QString text)
{
    if (passageEnds())
        return;
    engineFailed(text, "failed");
}

void MeasuringWorkflow::passageFinished(const PassageResult &result)
{
    // Read and cleared first, because complete may start a save or new work that checks
    // m_offlineRunning.
    const bool offline = m_offlineRunning;
    m_offlineRunning = false;
    // Only a complete result is shown. An offline run still restores the form below either way.
    if (result.complete())
        complete(result);
    if (offline) {
        m_form.cb_VehicleType.enabled = true;
        m_form.offlineTest = false;
        emit formChanged();
        m_axleReader->clearEvents();
    }
}

void MeasuringWorkflow::complete(const PassageResult &result)
{
    if (passageEnds())
        return;
    // A length below 1 mm counts as nothing measured.
    if (result.length < 1) {
        // Nothing was measured: no values, verdicts, result file or save.
        engineFailed(QStringLiteral("测量失败，如多长出现同样结果，请检查设备是否连接正常！"), "failed");
        return;
    }
    m_form.imageName = QString::fromStdString(result.imageName);
    // The engine names the record set in the local 8-bit code page.
    m_form.recordBase = QString::fromLocal8Bit(result.recordBase.c_str());
    QString axleText;
    // Cleared first, so a passage without axle measuring carries no earlier evaluation.
    m_lastAxles = AxleEvaluation();
    if (m_items.measureAxisDistance()) {
        // The evaluation names what went wrong on the status line, and only then: the
        // engine's last progress text there is no message of the evaluation.
        m_form.lb_InfoLabel.text.clear();
        m_lastAxles = evaluateAxleDistances(m_form, m_axleReader, AxleEvaluationInput::fromSettings(m_form, result.kingpinPosition));
        // What it said stays beside the result.
        axleText = m_form.lb_InfoLabel.text;
        if (!axleText.isEmpty())
            qCWarning(lcMeasuring).noquote() << "axle evaluation:" << axleText;
    }

    // Field order here: length, width, height, left and right board, then cargo box width before
    // cargo box length.
    const ScanValues values{result.length,     result.width,        result.height,        result.leftBoard,
                            result.rightBoard, result.cargoBoxWidth, result.cargoBoxLength};
    // shownLength picks which length the form shows from the category and the light-curtain and
    // front-referenced lengths.
    measuredvalues::show(m_form, values,
                         measuredvalues::shownLength(result.length, m_form.category, result.lightCurtainLength,
                                                     result.frontReferencedLength));
    // Built from the measured fields after show has filled them.
    const QString summary = QStringLiteral("整车长:") + m_form.le_length_m.text + QStringLiteral("mm,宽:")
        + m_form.le_width_m.text + QStringLiteral("mm,高:") + m_form.le_height_m.text + QStringLiteral("mm.");

    const ResultVerdicts verdicts = judgeForm();
    m_verdicts = verdicts;
    emit verdictsChanged();
    const bool declaredComplete = !m_form.le_length.text.isEmpty() && !m_form.le_width.text.isEmpty()
        && !m_form.le_height.text.isEmpty();
    // A neutral verdict text replaces pass or fail when the setting hides results or a declared
    // length, width or height is missing.
    const QString verdictLine = StationSettings::intValue(keys::NotShowResult) == 1 || !declaredComplete
        ? QStringLiteral("  测量结果:  ")
        : judgement::resultText(verdicts.dimensionsPass);
    // A network board gets only the result. A serial board's result also goes on the status line,
    // which the completion text below then replaces. Other boards get nothing.
    if (m_services.led->kind() == LedBoard::Kind::Network) {
        m_services.led->showResult(verdictLine, summary);
    } else if (m_services.led->kind() == LedBoard::Kind::Serial) {
        m_services.led->showResult(verdictLine, summary);
        setStatus(verdictLine);
    }

    // The type and check type stay locked until the next new measurement.
    m_form.cb_VehicleType.enabled = false;
    m_form.cb_CheckType.enabled = false;
    setControls([](Controls &c) {
        c.start = false;
        c.print = true;
        c.save = true;
    });
    // A value the engine could not measure is named, so that nobody takes its verdict for real.
    const QString invalid = judgement::invalidItemsText(verdicts);
    QString text = QStringLiteral("测量完成，请打印报表");
    if (!invalid.isEmpty())
        text += QLatin1Char('\n') + invalid;
    if (!axleText.isEmpty())
        text += QLatin1Char('\n') + axleText;
    setStatus(text);
    emit formChanged();
    emit passageShown(result);
    // Taken again at completion, replacing the value passageEnds recorded.
    if (m_sinceVehicleOut.isValid())
        m_vehicleOutToResultsMs = m_sinceVehicleOut.elapsed();

    bool saveNow = false;
    // In command-file mode, the host gets a result file. A write failure warns but does not stop
    // the completion.
    if (CommandFileMode) {
        QString error;
        if (!writeResultFile(commandFile(QStringLiteral("TestResult.flag")), resultFileValues(verdicts), &error)) {
            qCWarning(lcMeasuring) << "result file not written:" << error;
            warning(QStringLiteral("警告"), QStringLiteral("系统无法写入测量结果数据！"));
        }
        // Automatic checking saves right away and frees the order stage for the next order.
        if (m_autoCheck) {
            saveNow = true;
            endAutoOrder();
        }
    }
    // Both photo notices belong to the completion: they go, one after the other, before
    // anything else (the automatic save's upload among it) reaches the service.
    if (ReportToSupervision) {
        // Kept until the second photo notice answers, so that the save's upload follows both
        // notices.
        m_saveAfterPhotos = saveNow;
        sendPhotoNotices(m_generation);
    } else if (saveNow) {
        finishSave();
    }
    // Progress ends at 100 only when a length was declared, as with the other progress steps.
    if (declaredLength() > 0)
        setProgress(100);
    logPassage(QStringLiteral("complete"));
}

void MeasuringWorkflow::sendPhotoNotices(int generation)
{
    // Counting down 2, 1, 0 keeps waiting() true, so held commands wait for both notices.
    m_photosPending = 2;
    // A refused notice is shown but does not stop the second one or the save.
    auto answered = [this](bool accepted) {
        if (!accepted) {
            if (!inNetworkControl())
                information(QStringLiteral("开始测量"), QStringLiteral("无法联网通知监管服务器开始抓拍！"));
            setStatus(QStringLiteral("无法联网通知监管服务器开始抓拍！"));
        }
    };
    m_services.supervision->notifyPhoto(
        m_form, stationIdentity(), QStringLiteral("0360"), this, [this, generation, answered](bool accepted) {
            answered(accepted);
            m_photosPending = 1;
            m_services.supervision->notifyPhoto(
                m_form, stationIdentity(), QStringLiteral("0361"), this, [this, generation, answered](bool ok) {
                    answered(ok);
                    m_photosPending = 0;
                    // Saves only when still the same measurement; a new measurement meanwhile
                    // drops the save.
                    if (m_saveAfterPhotos && generation == m_generation) {
                        m_saveAfterPhotos = false;
                        finishSave();
                    }
                    // Held commands run only after the last notice, so an automatic save goes
                    // first.
                    runQueued();
                });
        });
}

ResultVerdicts MeasuringWorkflow::judgeForm() const
{
    // The judgement leaves out weight, fender and cargo box unless those items are measured.
    JudgementSwitches switches;
    switches.measureWeight = m_items.measureWeight();
    switches.measureFender = m_items.measureFender();
    switches.measureCargobox = m_items.measureCargobox();
    return judgement::judge(m_form, switches);
}

ResultFileValues MeasuringWorkflow::resultFileValues(const ResultVerdicts &v) const
{
    ResultFileValues r;
    r.length = m_form.le_length_m.text;
    r.width = m_form.le_width_m.text;
    r.height = m_form.le_height_m.text;
    r.lengthPercent = v.lengthPercent;
    r.widthPercent = v.widthPercent;
    r.heightPercent = v.heightPercent;
    r.lengthPass = v.lengthPass;
    r.widthPass = v.widthPass;
    r.heightPass = v.heightPass;
    // The four measured axle distances as the form shows them.
    r.axles = {m_form.le_AxisDis1_m.text, m_form.le_AxisDis2_m.text, m_form.le_AxisDis3_m.text,
               m_form.le_AxisDis4_m.text};
    return r;
}

// ---- event-loop stalls and the passage line ---------------------------------------------------

void MeasuringWorkflow::startStallWatch()
{
    // Reset when a passage is armed; -1 means no vehicle-out time was taken.
    m_stallMaxMs = 0;
    m_vehicleOutToResultsMs = -1;
    m_sinceVehicleOut.invalidate();
    m_stallTick.start();
    m_stallTimer->start();
}

void MeasuringWorkflow::stopStallWatch()
{
    m_stallTimer->stop();
}

void MeasuringWorkflow::stallTick()
{
    // The timer fires every StallTickMs when the loop is free; anything longer is a stall.
    const qint64 gap = m_stallTick.restart() - StallTickMs;
    // restart returns the time since the last tick. For example, a tick that comes 130 ms later
    // than StallTickMs records 130 if that is the largest gap so far.
    if (gap > m_stallMaxMs)
        m_stallMaxMs = gap;
}

void MeasuringWorkflow::logPassage(const QString &outcome)
{
    // Each logged passage stops the watch. Its maximum stall, results time and resident memory
    // become the last-passage figures and one log line.
    stopStallWatch();
    m_lastPassage.count += 1;
    m_lastPassage.outcome = outcome;
    m_lastPassage.stallMaxMs = m_stallMaxMs;
    m_lastPassage.resultsMs = m_vehicleOutToResultsMs;
    m_lastPassage.rssKb = platform::residentMemoryKb();
    qCInfo(lcMeasuring).noquote() << QStringLiteral("passage %1 stall_max_ms=%2 results_ms=%3 rss_kb=%4")
                                         .arg(outcome)
                                         .arg(m_stallMaxMs)
                                         .arg(m_vehicleOutToResultsMs)
                                         .arg(m_lastPassage.rssKb);
}

// ---- automatic operation -------------------------------------------------------------------------

void MeasuringWorkflow::setAutoCheck(bool on)
{
    // Stored in the integration settings as well as in the member.
    IntegrationSettings::setAutoCheck(on);
    m_autoCheck = on;
    // Switching on clears the block set by an order file that could not be removed.
    if (on)
        m_orderRestartBlocked = false;
    // Polling starts only with a background ready and the timer idle. Switching off leaves the
    // timer running; AutoCheckTimer then returns at once.
    if (on && backgroundReady() && !m_autoCheckTimer->isActive()) {
        endAutoOrder();
        m_autoCheckTimer->start();
    }
}

void MeasuringWorkflow::endAutoOrder()
{
    // A query under way keeps its stage: its answer ends it.
    if (m_autoOrder == AutoOrder::Measuring)
        m_autoOrder = AutoOrder::None;
}

void MeasuringWorkflow::AutoCheckTimer()
{
    // Switched off, the station takes no further order, even with the timer running.
    if (!m_autoCheck || m_autoOrder != AutoOrder::None || !CommandFileMode || waiting()
        || m_orderRestartBlocked)
        return;
    if (!QFile::exists(commandFile(QStringLiteral("TestCmd.flag"))))
        return;
    // Runs directly, not through submit; the guards above have already checked that nothing waits.
    doNewMeasurement();
    // Querying keeps later ticks out until the answer has come.
    m_autoOrder = AutoOrder::Querying;
    const int generation = m_generation;
    m_services.vehicleInfo->queryVehicleInfo(
        m_form, stationIdentity(), true, this, [this, generation](VehicleInfoAnswer answer) {
            // The stage ends with any answer, even a stale one, so polling goes on.
            m_autoOrder = AutoOrder::None;
            if (generation != m_generation)
                return;
            applyVehicleInfo(answer);
            // Only a good answer starts measuring, through submit. doStartMeasure then removes the
            // order file.
            if (answer.ok) {
                m_autoOrder = AutoOrder::Measuring;
                StartMeasure();
            }
        });
}

void MeasuringWorkflow::QueryVehicleInfo()
{
    submit("vehicle information", [this] {
        // A fresh generation makes earlier vehicle-information answers, including an automatic
        // one, land unused.
        const int generation = ++m_generation;
        m_services.vehicleInfo->queryVehicleInfo(m_form, stationIdentity(), false, this,
                                                 [this, generation](VehicleInfoAnswer answer) {
                                                     if (generation == m_generation)
                                                         applyVehicleInfo(answer);
                                                 });
    });
}

void MeasuringWorkflow::applyVehicleInfo(const VehicleInfoAnswer &answer)
{
    // An answer without data changes nothing on the form.
    if (!answer.hasData)
        return;
    const VehicleForm &f = answer.filled;
    m_form.cb_VehicleType.index = f.cb_VehicleType.index;
    m_form.cb_VehicleType.text = f.cb_VehicleType.text;
    m_form.cb_PlateNoType.index = f.cb_PlateNoType.index;
    m_form.cb_PlateNoType.text = f.cb_PlateNoType.text;
    m_form.cb_CheckType.index = f.cb_CheckType.index;
    m_form.cb_CheckType.text = f.cb_CheckType.text;
    // The type's rules first: they clear the declared side boards and cargo box, which the
    // source may fill, and reset the start axle, which the source orders.
    VehicleTypeChange(m_form.cb_VehicleType.text);
    setStartAxis(f.cb_StartAxis.index);
    // Member pointers copy the text of each listed field from the answer's form onto the current
    // form.
    for (FormField VehicleForm::*m :
         {&VehicleForm::le_plateNo, &VehicleForm::le_VIN, &VehicleForm::le_VehicleOwner, &VehicleForm::le_Serialnumber,
          &VehicleForm::le_CheckNo, &VehicleForm::le_length, &VehicleForm::le_width, &VehicleForm::le_height,
          &VehicleForm::le_LeftFender, &VehicleForm::le_RightFender, &VehicleForm::le_CargoboxLength,
          &VehicleForm::le_CargoboxWidth, &VehicleForm::le_CargoboxHeight, &VehicleForm::le_TotalWeight,
          &VehicleForm::le_AxisDis1, &VehicleForm::le_AxisDis2, &VehicleForm::le_AxisDis3, &VehicleForm::le_AxisDis4})
        (m_form.*m).text = (f.*m).text;
    // A non-blank line code from the source replaces the station's in stationIdentity until
    // prepareForm clears it.
    if (answer.hasLineCode && !answer.lineCode.trimmed().isEmpty())
        m_orderLineCode = answer.lineCode.trimmed();
    emit formChanged();
}

// ---- rules and records of other parts of the station ----------------------------------------------

void MeasuringWorkflow::VehicleTypeChange(const QString &text)
{
    m_form.cb_VehicleType.text = text;
    // The items' rules for the type may change the form and the engine.
    m_items.VehicleTypeChange(text, m_form, &m_engine);
    // The rules may show or hide the start axle; what it holds stays in step with its index.
    m_form.cb_StartAxis.text = StartAxisEntries().value(m_form.cb_StartAxis.index);
    emit formChanged();
}

void MeasuringWorkflow::savedata()
{
    // Submitted, so a save waits for any pending step such as photo notices.
    submit("save", [this] { finishSave(); });
}

void MeasuringWorkflow::finishSave()
{
    SaveOptions options = SaveOptions::fromStation(m_messages.get());
    // Pictures that could not be removed are passed on, so that the save can leave them out of
    // this record.
    options.staleCameraPictures = m_stalePictures;
    m_lastSave = ::savedata(m_form, options);
    const SaveOutcome &outcome = m_lastSave;
    emit formChanged();
    // A record that is not stored is only logged; nothing is reported.
    if (!outcome.stored()) {
        qCInfo(lcMeasuring) << "not saved:" << outcome.cause;
        return;
    }
    // Upload and result database only once the record is committed.
    m_services.reporter->recordStored(m_form, stationIdentity(), outcome.dimensionsPass, outcome.storedAt);
}

void MeasuringWorkflow::goback()
{
    emit browseBack();
}

void MeasuringWorkflow::gonext()
{
    emit browseNext();
}

void MeasuringWorkflow::GetWeight()
{
    ::GetWeight(m_form, m_weightReader);
    emit formChanged();
}

void MeasuringWorkflow::OfflineTest()
{
    submit("offline test", [this] {
        // Refused while a vehicle is measured or computed, or another offline test runs.
        if (computing() || m_phase == Phase::Measuring || m_offlineRunning
            || m_engine.state() == lane::Measuring) {
            setStatus(QStringLiteral("测量进行中，不能进行离线测试！"));
            return;
        }
        // Without a chooser the path is empty, and nothing happens.
        const QString path = m_options.chooseOfflineFile ? m_options.chooseOfflineFile() : QString();
        // The operator closed the dialog: nothing was asked of the engine.
        if (path.isEmpty())
            return;
        m_form.offlineTest = true;
        m_passageEnded = false;
        // The analysis runs on the engine's thread; its end comes as a passage's end does.
        if (!m_engine.offlineTest(path)) {
            // A test the engine would not start leaves the form as it was.
            m_form.offlineTest = false;
            return;
        }
        // Cleared again in passageFinished, which also unlocks the form.
        m_offlineRunning = true;
    });
}

void MeasuringWorkflow::commandChannelFailed(const QString &why)
{
    qCWarning(lcMeasuring).noquote() << "command channel:" << why;
    const QString text = QStringLiteral("控制指令端口无法打开，无法接收控制指令！");
    // The reason, when given, follows on a second status line.
    setStatus(why.isEmpty() ? text : text + QLatin1Char('\n') + why);
    if (!inNetworkControl())
        information(QStringLiteral("提示"), text);
}

// ---- settings with effects ---------------------------------------------------------------------

void MeasuringWorkflow::setMeasureFender(bool on)
{
    m_items.setMeasureFender(on, m_form);
    emit formChanged();
}

void MeasuringWorkflow::setMeasureCargobox(bool on)
{
    m_items.setMeasureCargobox(on, m_form);
    emit formChanged();
}

void MeasuringWorkflow::setMeasureAxisDistance(bool on)
{
    // Switching on also opens the axle meter's port if it is closed; switching off leaves the port
    // as it is.
    m_items.setMeasureAxisDistance(on, m_form);
    // The meter's port opens when axle measuring is switched on.
    if (on && !m_axleReader->isPortOpen())
        m_axleReader->open();
    emit formChanged();
}

void MeasuringWorkflow::setMeasurePinPos(bool on)
{
    // Changes only the items and engine; the form is not announced.
    m_items.setMeasurePinPos(on, &m_engine);
}

void MeasuringWorkflow::setMeasureWeight(bool on)
{
    m_items.setMeasureWeight(on, m_form, m_weightReader);
    emit formChanged();
}

void MeasuringWorkflow::setMeasureWeightAuto(bool on)
{
    m_items.setMeasureWeightAuto(on, m_form, m_weightReader);
    emit formChanged();
}

// ---- exit ------------------------------------------------------------------------------------------

void MeasuringWorkflow::ExitSystem()
{
    // A second exit request during an exit is ignored. In network control mode there is no
    // confirmation.
    if (m_phase == Phase::Exiting)
        return;
    if (!inNetworkControl() && !question(QStringLiteral("请确认"), QStringLiteral("您确认要退出本系统吗？")))
        return;
    exitStation();
}

void MeasuringWorkflow::exitStation()
{
    if (m_phase == Phase::Exiting)
        return;
    // Saved, though the exit never restores it.
    m_beforeWait = m_phase;
    setPhase(Phase::Exiting);
    // Queued commands are dropped, and submit refuses new ones from now on.
    m_queue.clear();
    m_autoCheckTimer->stop();
    // The steps below run only after the LED board's farewell has answered.
    m_services.led->farewell(inNetworkControl(), this, [this] {
        showStatusNow(QStringLiteral("系统关闭中..."));
        // A start, shut-down or curtain configuration under way ends first; the caller
        // keeps running meanwhile.
        afterDeviceSteps([this] {
            // A start's or stop's answer taken up meanwhile has replaced the text.
            if (m_form.lb_InfoLabel.text != QStringLiteral("系统关闭中..."))
                showStatusNow(QStringLiteral("系统关闭中..."));
            // A last shut-down runs as a device step after all others have finished.
            Dimensor *engine = &m_engine;
            runDeviceStep([engine] { return engine->shutDown(); }, [this](bool) {
                // exitDone follows shutdownWaitMs after the shut-down step answers, whatever its
                // result.
                QTimer::singleShot(m_options.shutdownWaitMs, this, [this] { emit exitDone(); });
            });
        });
    });
}

void MeasuringWorkflow::closeStation()
{
    // Only signals the request; the exit sequence is exitStation.
    emit closeRequested();
}
