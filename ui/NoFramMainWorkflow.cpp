// The measuring workflow of the main window: start and stop, background, new measurement,
// start measuring, progress, failures, completion, auto check and exit. Every slot runs in
// the GUI thread; the engine and the scanners report through queued signals, and the
// outside parties answer through callbacks, in which the waiting step continues. Whatever
// waits on a device (start, shut-down, background) runs on the engine's device thread and
// continues here on its answer, so the window and the status datagrams never stop.
#include "ui/NoFramMain.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "integration/IntegrationSettings.h"
#include "platform/DrivePathMap.h"
#include "platform/ResidentMemory.h"
#include "station/command/ResultFile.h"
#include "station/form/MeasuredValues.h"
#include "station/meters/AxleEvaluation.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/state/RecordCounter.h"
#include "station/store/MeasurementStore.h"
#include "station/form/OperatorMessages.h"
#include "station/state/StationState.h"
#include "ui/ReportPages.h"
#include "ui/SystemSettingPage.h"
#include "ui/UiLog.h"
#include "views/QCircularBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <QToolButton>

namespace {

const QString kResources = QStringLiteral(":/GaugeDesk/Resources/");

QString commandFile(const QString &name)
{
    return platform::DrivePathMap::toLocal(StationSettings::stringValue(keys::CommandNetFilePath))
        + QLatin1Char('/') + name;
}

} // namespace

// ---- small helpers ----------------------------------------------------------------------

void NoFramMain::setStatus(const QString &text)
{
    showOnStatusLine(text);
    // The status line's history is the station's own log of what the operator saw.
    qCInfo(lcStatus).noquote() << text;
}

void NoFramMain::showOnStatusLine(const QString &text)
{
    m_form.lb_InfoLabel.text = text;
    lb_InfoLabel->setText(text);
}

void NoFramMain::showStatusNow(const QString &text)
{
    // Shown at once, before the devices are connected or stopped.
    setStatus(text);
    lb_InfoLabel->repaint();
}

void NoFramMain::setIndicator(QToolButton *indicator, const QString &icon)
{
    indicator->setIcon(QIcon(kResources + icon));
    indicator->setProperty("ball", icon);
}

void NoFramMain::setIndicators(const QString &icon)
{
    for (QToolButton *b : {tb_LeftScaner, tb_FrontScaner, tb_RightScaner})
        setIndicator(b, icon);
}

void NoFramMain::alternate(QToolButton *indicator, bool &phase)
{
    phase = !phase;
    setIndicator(indicator, phase ? QStringLiteral("aqua_ball_blue.png") : QStringLiteral("aqua_ball_purple.png"));
}

void NoFramMain::hideSnapshots()
{
    cancelSnapshots();
    m_frontImage->hide();
    m_rearImage->hide();
}

int NoFramMain::declaredLength() const
{
    return m_form.le_length.text.toInt();
}

bool NoFramMain::stepWaiting(const char *what) const
{
    if (m_step == Step::None && !m_curtainInit)
        return false;
    qCInfo(lcWorkflow) << what << "refused: the previous step still waits for an answer";
    return true;
}

bool NoFramMain::devicesBusy(const char *what) const
{
    if (m_deviceSteps == 0)
        return false;
    qCInfo(lcWorkflow) << what << "refused: the devices are being started or stopped";
    return true;
}

void NoFramMain::runDeviceStep(std::function<bool()> work, std::function<void(bool)> then)
{
    // Until the answer, every other start, stop, measuring or background order is refused.
    if (m_step != Step::Exit)
        m_step = Step::Devices;
    ++m_deviceSteps;
    m_engine.runOnDeviceThread(std::move(work), this, [this, then = std::move(then)](bool ok) {
        --m_deviceSteps;
        if (m_step == Step::Devices)
            m_step = Step::None;
        then(ok);
        if (m_deviceSteps == 0 && m_afterDeviceSteps) {
            const std::function<void()> next = std::move(m_afterDeviceSteps);
            m_afterDeviceSteps = nullptr;
            next();
        }
    });
}

void NoFramMain::afterDeviceSteps(std::function<void()> next)
{
    if (m_deviceSteps == 0)
        next();
    else
        m_afterDeviceSteps = std::move(next);
}

// ---- start and stop ---------------------------------------------------------------------

void NoFramMain::VSSystemInit()
{
    if (stepWaiting("start/stop"))
        return;
    // The button's own toggle follows the outcome, not the click.
    tb_SystemInit->setChecked(m_scannersStarted);
    m_step = Step::SystemInit;
    m_services.supervision->synchroniseClock(stationIdentity(), this, [this] {
        m_step = Step::None;
        if (m_scannersStarted)
            shutDownScanners(false);
        else
            startScanners();
    });
}

void NoFramMain::VSSystemSystemShutdown()
{
    if (stepWaiting("shut-down"))
        return;
    shutDownScanners(true);
}

void NoFramMain::shutDownScanners(bool command)
{
    showStatusNow(QStringLiteral("系统关闭中..."));
    Dimensor *engine = &m_engine;
    runDeviceStep([engine] { return engine->shutDown(); }, [this, command](bool) { shutDownDone(command); });
}

void NoFramMain::shutDownDone(bool command)
{
    if (m_step != Step::Exit)
        m_step = Step::SystemInit;
    QTimer::singleShot(m_options.shutdownWaitMs, this, [this, command] {
        if (m_step != Step::Exit)
            m_step = Step::None;
        if (m_engine.state() != 1) {
            setStatus(QStringLiteral("系统关闭时遇到问题！"));
            return;
        }
        setIndicators(QStringLiteral("aqua_ball_red.png"));
        setStatus(QStringLiteral("系统已关闭！"));
        tb_SystemInit->setText(QStringLiteral("系统启动"));
        tb_SystemInit->setIcon(QIcon(kResources + QStringLiteral("button_turn_on.png")));
        tb_BuildBackground->setEnabled(false);
        m_scannersStarted = false;
        tb_SystemInit->setChecked(false);
        if (command)
            tb_SystemInit->setEnabled(true);
    });
}

void NoFramMain::startScanners()
{
    showStatusNow(QStringLiteral("系统启动中..."));
    m_passageEnded = false;
    Dimensor *engine = &m_engine;
    runDeviceStep(
        [engine] {
            engine->shutDown();
            return engine->startSystem();
        },
        [this](bool started) { startDone(started); });
}

void NoFramMain::startDone(bool started)
{
    m_scannersStarted = started;
    tb_SystemInit->setChecked(m_scannersStarted);
    if (m_engine.state() == 3) {
        setIndicators(QStringLiteral("aqua_ball_green.png"));
        setStatus(QStringLiteral("系统启动成功！"));
        tb_SystemInit->setText(QStringLiteral("系统关闭"));
        tb_SystemInit->setIcon(QIcon(kResources + QStringLiteral("button_turn_off.png")));
        tb_BuildBackground->setEnabled(true);
        return;
    }
    const QString green = QStringLiteral("aqua_ball_green.png");
    const QString red = QStringLiteral("aqua_ball_red.png");
    setIndicator(tb_FrontScaner, m_engine.frontPresent() || m_engine.distanceSensorPresent() ? green : red);
    setIndicator(tb_LeftScaner, m_engine.leftPresent() ? green : red);
    setIndicator(tb_RightScaner, m_engine.rightPresent() ? green : red);
    tb_SystemInit->setText(QStringLiteral("系统启动"));
    tb_SystemInit->setIcon(QIcon(kResources + QStringLiteral("button_turn_on.png")));
    tb_BuildBackground->setEnabled(false);
    // Which devices failed, as the lane found out, below the request to try again.
    const QString why = m_engine.startFailure();
    setStatus(why.isEmpty() ? QStringLiteral("系统启动遇到问题，请再次尝试启动！")
                            : QStringLiteral("系统启动遇到问题，请再次尝试启动！\n") + why);
}

// ---- background ---------------------------------------------------------------------------

void NoFramMain::VSSystemBuildBackground()
{
    if (devicesBusy("background"))
        return;
    const int state = m_engine.state();
    if (state != 3) {
        qCInfo(lcWorkflow) << "background refused: engine state" << state;
        return;
    }
    if (m_backgroundReady) {
        if (!inNetworkControl()
            && !question(QStringLiteral("请确认"), QStringLiteral("系统测量环境背景已建立过，是否重新建立？")))
            return;
        tb_BuildBackground->setIcon(QIcon(kResources + QStringLiteral("Profile_black.png")));
    }
    m_backgroundReady = m_leftBackgroundOk = m_rightBackgroundOk = false;
    setStatus(QStringLiteral("系统正在创建测量环境背景，请稍候..."));
    tb_next->setEnabled(false);
    tb_Start->setEnabled(false);
    tb_save->setEnabled(false);
    // A synthetic background pauses on each side; the scanners report it by their signals.
    Dimensor *engine = &m_engine;
    runDeviceStep([engine] { return engine->buildBackground(10); }, [](bool) {});
}

void NoFramMain::LeftBackgroundOk()
{
    m_leftBackgroundOk = true;
    setIndicator(tb_LeftScaner, QStringLiteral("aqua_ball_green.png"));
    backgroundSideReady();
}

void NoFramMain::RightBackgroundOk()
{
    m_rightBackgroundOk = true;
    setIndicator(tb_RightScaner, QStringLiteral("aqua_ball_green.png"));
    backgroundSideReady();
}

void NoFramMain::backgroundSideReady()
{
    if (!m_leftBackgroundOk || !m_rightBackgroundOk || m_backgroundReady)
        return;
    tb_BuildBackground->setIcon(QIcon(kResources + QStringLiteral("Profile_Green.png")));
    setStatus(QStringLiteral("创建测量环境背景成功..."));
    m_backgroundReady = true;
    tb_next->setEnabled(true);
    tb_Start->setEnabled(true);
    if (m_autoCheck) {
        if (!inNetworkControl())
            information(QStringLiteral("提示"), QStringLiteral("系统开始侦听控制指令"));
        m_autoCheckBusy = false;
        m_autoCheckTimer->start();
    }
}

void NoFramMain::VSSystemReadBackground()
{
    if (devicesBusy("reading the background"))
        return;
    if (m_engine.loadBackgrounds()) {
        tb_BuildBackground->setIcon(QIcon(kResources + QStringLiteral("Profile_Green.png")));
        setStatus(QStringLiteral("读取测量环境背景成功..."));
        m_backgroundReady = true;
        tb_next->setEnabled(true);
        tb_Start->setEnabled(true);
    } else {
        tb_BuildBackground->setIcon(QIcon(kResources + QStringLiteral("Profile_black.png")));
        setStatus(QStringLiteral("读取测量环境背景失败，请确认已保存背景数据"));
        m_backgroundReady = false;
    }
}

// ---- new measurement ----------------------------------------------------------------------

void NoFramMain::NewMeasurement()
{
    if (m_step == Step::Exit || devicesBusy("new measurement"))
        return;
    ++m_queryGeneration;
    m_startAfterCurtain = false;
    tb_save->setEnabled(false);
    m_gauge->setValue(0);
    m_axleReader->clearEvents();

    if (!m_scannersStarted || !m_backgroundReady) {
        StationStatusCode = 13;
        if (!inNetworkControl())
            information(QStringLiteral("提示"), QStringLiteral("设备未启动，或者环境背景未创建？"));
        return;
    }
    const int state = m_engine.state();
    if (m_computing || state == 9) {
        StationStatusCode = 14;
        if (!inNetworkControl()
            && !question(QStringLiteral("请确认"), QStringLiteral("当前测量没有完成，是否结束当前测量？")))
            return;
        if (m_computing) {
            // The vehicle has left and its values are being computed: the new measurement
            // goes on once the computation has ended; its result is not shown.
            m_discardResult = true;
            m_newMeasurementWaits = true;
            setStatus(QStringLiteral("正在结束当前测量，请稍候..."));
            return;
        }
        m_engine.reset();
        stopMeasuringAndCloseRecords();
        setIndicators(QStringLiteral("aqua_ball_green.png"));
        hideSnapshots();
        stopStallWatch();
    } else if ((state == 8 || state == 6) && m_engine.stopMeasurement()) {
        setStatus(QStringLiteral("进入待检状态，点击“开始测量”按键测量！"));
        setIndicators(QStringLiteral("aqua_ball_green.png"));
        tb_Start->setEnabled(true);
        hideSnapshots();
        m_services.led->showAwaitingOrder(m_form.le_plateNo.text);
    }
    prepareForm();
}

void NoFramMain::stopMeasuringAndCloseRecords()
{
    // A vehicle may be on the lane: the scanners stop measuring and any record they have
    // open is closed, so the next passage starts from clean files.
    if (!m_lane)
        return;
    for (PassageRecorder *r : {static_cast<PassageRecorder *>(&m_lane->left()),
                               static_cast<PassageRecorder *>(&m_lane->right()),
                               static_cast<PassageRecorder *>(&m_lane->front())}) {
        r->stopMeasuring();
        r->closeRecord();
    }
}

void NoFramMain::prepareForm()
{
    m_form.imageName.clear();
    for (FormField *f : {&m_form.le_length, &m_form.le_width, &m_form.le_height, &m_form.le_LeftFender,
                         &m_form.le_RightFender, &m_form.le_CargoboxLength, &m_form.le_CargoboxWidth,
                         &m_form.le_CargoboxHeight, &m_form.le_TotalWeight, &m_form.le_AxisDis1,
                         &m_form.le_AxisDis2, &m_form.le_AxisDis3, &m_form.le_AxisDis4, &m_form.le_length_m,
                         &m_form.le_width_m, &m_form.le_height_m, &m_form.le_LeftFender_m,
                         &m_form.le_RightFender_m, &m_form.le_CargoboxLength_m, &m_form.le_CargoboxWidth_m,
                         &m_form.le_CargoboxHeight_m, &m_form.le_TotalWeight_m, &m_form.le_AxisDis1_m,
                         &m_form.le_AxisDis2_m, &m_form.le_AxisDis3_m, &m_form.le_AxisDis4_m})
        f->text.clear();
    showVerdicts(nullptr);
    m_form.setInputFieldsEnabled(true);
    m_form.cb_VehicleType.enabled = true;
    m_form.cb_VehicleType.index = 0;
    m_form.cb_VehicleType.text = cb_VehicleType->count() > 0 ? cb_VehicleType->itemText(0) : QString();
    m_form.cb_CheckType.enabled = true;

    if (!ReportToSupervision && !CommandFileMode) {
        m_form.le_Serialnumber.text = RecordCounter::nextRecordNumber(m_settings->lineCode());
        tb_Start->setEnabled(true);
    }

    for (int n : {1, 2}) {
        const QString path = platform::DrivePathMap::toLocal(QStringLiteral("C:\\VMTemp\\%1.jpg").arg(n));
        if (QFile::exists(path))
            QFile::remove(path);
    }

    m_form.SavedRecordShown = false;
    if (m_items.measureAxisDistance() && m_items.measurePinPos())
        reinitialiseLightCurtain();
    m_engine.reset();
    emit view3DCleared();
    widget3DFrontView();
    pushForm();
    VehicleTypeChange(m_form.cb_VehicleType.text);
    cb_VehicleType->setFocus();
}

void NoFramMain::reinitialiseLightCurtain()
{
    // The kingpin is found only by a freshly configured curtain. Its configuration holds
    // the curtain's port for over two seconds of its own pauses, so it runs beside the
    // GUI thread; a start meanwhile waits for it.
    if (m_curtainInit)
        return;
    std::function<int()> initialise = m_options.initialiseLightCurtain;
    if (!initialise) {
        if (!m_lane)
            return;
        LightCurtainReader *curtain = &m_lane->lightCurtain();
        initialise = [curtain] { return curtain->initialize(); };
    }
    auto result = std::make_shared<std::atomic<int>>(LightCurtainReader::Working);
    m_curtainInit = QThread::create([initialise, result] { result->store(initialise()); });
    m_curtainInit->setParent(this);
    connect(m_curtainInit, &QThread::finished, this, [this, result] { lightCurtainReady(result->load()); });
    m_curtainInit->start();
}

void NoFramMain::lightCurtainReady(int result)
{
    m_curtainInit->deleteLater();
    m_curtainInit = nullptr;
    if (result != LightCurtainReader::Working) {
        const QString text = result == LightCurtainReader::PortNotOpen     ? QStringLiteral("光幕串口无法打开！")
            : result == LightCurtainReader::ThreadNotStarted ? QStringLiteral("光幕线程无法打开！")
                                                             : QStringLiteral("光幕无数据！");
        qCWarning(lcWorkflow).noquote() << "light curtain:" << text;
        setStatus(text);
    }
    if (m_startAfterCurtain) {
        m_startAfterCurtain = false;
        StartMeasure();
    }
    if (m_afterCurtain) {
        const std::function<void()> next = std::move(m_afterCurtain);
        m_afterCurtain = nullptr;
        next();
    }
}

void NoFramMain::waitForLightCurtain()
{
    // The devices are about to go: the curtain's configuration ends first.
    m_startAfterCurtain = false;
    if (m_curtainInit)
        m_curtainInit->wait();
}

void NoFramMain::afterLightCurtain(std::function<void()> next)
{
    // The devices are about to stop: the curtain's configuration ends first.
    m_startAfterCurtain = false;
    if (m_curtainInit)
        m_afterCurtain = std::move(next);
    else
        next();
}

// ---- start measuring ----------------------------------------------------------------------

void NoFramMain::StartMeasure()
{
    if (m_curtainInit) {
        m_startAfterCurtain = true;
        qCInfo(lcWorkflow) << "start measuring waits for the light curtain";
        return;
    }
    if (stepWaiting("start measuring"))
        return;
    if (m_form.cb_VehicleType.text.trimmed().isEmpty()) {
        StationStatusCode = 11;
        if (!inNetworkControl())
            information(QStringLiteral("开始测量"), QStringLiteral("开始测量前，请选择正确的车型！"));
        return;
    }
    if (CommandFileMode) {
        const QString order = commandFile(QStringLiteral("TestCmd.flag"));
        if (!QFile::exists(order)) {
            warning(QStringLiteral("警告"), QStringLiteral("开始测量前，无法找的到指令信息！"));
            return;
        }
        QFile::remove(order);
    }
    if (ReportToSupervision) {
        m_step = Step::StartMeasure;
        m_services.supervision->notifyInspectionStart(
            m_form, stationIdentity(), this, [this](bool accepted) {
                m_step = Step::None;
                if (!accepted) {
                    if (!inNetworkControl())
                        information(QStringLiteral("开始测量"), QStringLiteral("无法联网通知服务器！"));
                    setStatus(QStringLiteral("无法联网通知服务器！"));
                    return;
                }
                armScanners();
            });
        return;
    }
    armScanners();
}

void NoFramMain::armScanners()
{
    if (m_items.measureAxisDistance())
        m_axleReader->startMeasure();
    // A vehicle whose values are still being computed keeps the scanners from a new passage.
    if (!m_computing && m_engine.startMeasurement()) {
        m_passageEnded = false;
        qCInfo(lcWorkflow) << "measuring armed";
        tb_Start->setEnabled(false);
        setStatus(QStringLiteral("系统测量中，请耐心等待..."));
        setIndicators(QStringLiteral("aqua_ball_blue.png"));
        m_services.led->showControlSpeed(m_form.le_plateNo.text);
        startStallWatch();
        return;
    }
    StationStatusCode = 12;
    if (!inNetworkControl())
        information(QStringLiteral("开始测量"),
                    QStringLiteral("设备没有准备就绪，无法开始测量。\n请确保上次测量已完成，测试背景已建立！"));
    setStatus(QStringLiteral("系统测量遇到问题，请再次尝试启动！"));
}

// ---- progress -------------------------------------------------------------------------------

void NoFramMain::FrontScanning(int distance)
{
    const QString text = QStringLiteral("车辆检测中，距离%1mm").arg(distance);
    showOnStatusLine(text);
    qCDebug(lcWorkflow) << text;
    alternate(tb_FrontScaner, m_frontPhase);
}

void NoFramMain::LeftScanning(int distance)
{
    const int L = declaredLength();
    if (L > 0 && m_engine.state() == 9) {
        const int entered = m_engine.front2Start() - distance;
        const int rest = (L - entered) * 80 / L;
        m_gauge->setValue(100 - rest);
        qCDebug(lcWorkflow) << "进入：" << entered << "进度：" << rest;
    }
    alternate(tb_LeftScaner, m_leftPhase);
}

void NoFramMain::RightScanning(int)
{
    alternate(tb_RightScaner, m_rightPhase);
}

void NoFramMain::FrontSettingError(int code)
{
    const QString text = QStringLiteral("前置雷达设置异常，代码:%1").arg(code);
    setStatus(text);
    qCWarning(lcWorkflow) << text;
}

void NoFramMain::FrontWaiting()
{
    setIndicator(tb_FrontScaner, QStringLiteral("aqua_ball_green.png"));
}

void NoFramMain::LeftWaiting()
{
    setIndicator(tb_LeftScaner, QStringLiteral("aqua_ball_green.png"));
}

void NoFramMain::RightWaiting()
{
    setIndicator(tb_RightScaner, QStringLiteral("aqua_ball_green.png"));
}

void NoFramMain::Processing(QString info)
{
    // Texts of a passage that has ended (or whose result a new measurement dropped) would
    // overwrite what the form now says.
    if (m_passageEnded || m_discardResult)
        return;
    setStatus(info);
    if (declaredLength() > 0 && info == QStringLiteral("准备预处理数据"))
        m_gauge->setValue(90);
}

void NoFramMain::VehicleIn() {}

void NoFramMain::VehicleOut()
{
    m_computing = true;
    m_sinceVehicleOut.start();
    m_services.cameras->captureSnapshot(1);
    // The second camera a moment later, as the lane's cameras share one trigger line.
    QTimer::singleShot(50, this, [this] { m_services.cameras->captureSnapshot(2); });
}

// ---- end of a passage -------------------------------------------------------------------------

bool NoFramMain::passageEnds()
{
    if (m_computing && m_sinceVehicleOut.isValid())
        m_vehicleOutToResultsMs = m_sinceVehicleOut.elapsed();
    m_computing = false;
    m_passageEnded = true;
    if (!m_discardResult)
        return false;
    m_discardResult = false;
    stopStallWatch();
    qCInfo(lcWorkflow) << "result of the overtaken passage dropped";
    if (m_newMeasurementWaits) {
        m_newMeasurementWaits = false;
        QTimer::singleShot(0, this, &NoFramMain::NewMeasurement);
    }
    return true;
}

void NoFramMain::engineFailed(const QString &status, const char *outcome)
{
    m_form.cb_VehicleType.enabled = false;
    pushForm();
    tb_Start->setEnabled(false);
    tb_next->setEnabled(true);
    setStatus(status);
    // Automatic mode takes its next order only when the last one has ended, failed or not.
    m_autoCheckBusy = false;
    logPassage(QLatin1String(outcome));
}

void NoFramMain::DataError()
{
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（DE），请重新测量"), "DE");
}

void NoFramMain::FileReadFailed()
{
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（FE），请重新测量"), "FE");
}

void NoFramMain::VehicleSpeedIsOverSpeed()
{
    if (passageEnds())
        return;
    engineFailed(QStringLiteral("测量未完成（超过限定车速），请重新测量"), "overspeed");
    m_services.led->showOverSpeed();
    // The driver must come back: this box shows in network control mode too.
    m_messages->information(QStringLiteral("提示"), QStringLiteral("测量未完成（车辆超过限定车速），请重新测量"));
}

void NoFramMain::PassageAborted(QString text)
{
    if (passageEnds())
        return;
    engineFailed(text, "failed");
}

void NoFramMain::ScanComplete(int length, int width, int height, int leftfender, int rightfender,
                              int cargoboxwidth, int cargoboxlength, std::string imagename)
{
    if (passageEnds())
        return;
    if (length < 1) {
        // Nothing was measured: no values, verdicts, result file or save.
        engineFailed(QStringLiteral("测量失败，如多长出现同样结果，请检查设备是否连接正常！"), "failed");
        return;
    }
    m_form.imageName = QString::fromStdString(imagename);
    m_form.recordBase = QString::fromStdString(m_engine.recordBase());
    if (m_items.measureAxisDistance())
        evaluateAxleDistances(m_form, m_axleReader, AxleEvaluationInput::fromSettings(m_form, m_engine.kingpinPosition()));

    const ScanValues values{length, width, height, leftfender, rightfender, cargoboxwidth, cargoboxlength};
    measuredvalues::show(m_form, values,
                         measuredvalues::shownLength(length, m_form.category, m_engine.lightCurtainLength(),
                                                     m_engine.frontReferencedLength()));
    const QString summary = QStringLiteral("整车长:") + m_form.le_length_m.text + QStringLiteral("mm,宽:")
        + m_form.le_width_m.text + QStringLiteral("mm,高:") + m_form.le_height_m.text + QStringLiteral("mm.");

    const ResultVerdicts verdicts = judgeForm();
    showVerdicts(&verdicts);
    const bool declaredComplete = !m_form.le_length.text.isEmpty() && !m_form.le_width.text.isEmpty()
        && !m_form.le_height.text.isEmpty();
    const QString verdictLine = StationSettings::intValue(keys::NotShowResult) == 1 || !declaredComplete
        ? QStringLiteral("  测量结果:  ")
        : judgement::resultText(verdicts.dimensionsPass);
    if (m_services.led->kind() == LedBoard::Kind::Network) {
        m_services.led->showResult(verdictLine, summary);
    } else if (m_services.led->kind() == LedBoard::Kind::Serial) {
        m_services.led->showResult(verdictLine, summary);
        setStatus(verdictLine);
    }

    m_form.cb_VehicleType.enabled = false;
    m_form.cb_CheckType.enabled = false;
    tb_Start->setEnabled(false);
    tb_print->setEnabled(true);
    tb_save->setEnabled(true);
    // The point cloud comes with the passage's result, right after this.
    m_show3DOnFinish = true;
    // A value the engine could not measure is named, so that nobody takes its verdict for real.
    const QString invalid = judgement::invalidItemsText(verdicts);
    setStatus(invalid.isEmpty() ? QStringLiteral("测量完成，请打印报表")
                                : QStringLiteral("测量完成，请打印报表\n") + invalid);
    pushForm();
    if (m_sinceVehicleOut.isValid())
        m_vehicleOutToResultsMs = m_sinceVehicleOut.elapsed();

    if (ReportToSupervision)
        sendPhotoNotice(QStringLiteral("0360"), m_queryGeneration);

    if (CommandFileMode) {
        QString error;
        if (!writeResultFile(commandFile(QStringLiteral("TestResult.flag")), resultFileValues(verdicts), &error)) {
            qCWarning(lcWorkflow) << "result file not written:" << error;
            warning(QStringLiteral("警告"), QStringLiteral("系统无法写入测量结果数据！"));
        }
        if (m_autoCheck) {
            savedata();
            m_autoCheckBusy = false;
        }
    }
    if (declaredLength() > 0)
        m_gauge->setValue(100);
    logPassage(QStringLiteral("complete"));
}

void NoFramMain::sendPhotoNotice(const QString &kind, int generation)
{
    m_services.supervision->notifyPhoto(
        m_form, stationIdentity(), kind, this, [this, kind, generation](bool accepted) {
            if (!accepted) {
                if (!inNetworkControl())
                    information(QStringLiteral("开始测量"), QStringLiteral("无法联网通知监管服务器开始抓拍！"));
                setStatus(QStringLiteral("无法联网通知监管服务器开始抓拍！"));
            }
            if (kind == QLatin1String("0360") && generation == m_queryGeneration)
                sendPhotoNotice(QStringLiteral("0361"), generation);
        });
}

ResultVerdicts NoFramMain::judgeForm() const
{
    JudgementSwitches switches;
    switches.measureWeight = m_items.measureWeight();
    switches.measureFender = m_items.measureFender();
    switches.measureCargobox = m_items.measureCargobox();
    return judgement::judge(m_form, switches);
}

ResultFileValues NoFramMain::resultFileValues(const ResultVerdicts &v) const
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
    r.axles = {m_form.le_AxisDis1_m.text, m_form.le_AxisDis2_m.text, m_form.le_AxisDis3_m.text,
               m_form.le_AxisDis4_m.text};
    return r;
}

void NoFramMain::showVerdicts(const ResultVerdicts *v)
{
    auto show = [this](const char *item, int verdict) {
        auto *l = findChild<QLabel *>(QLatin1String(item));
        if (!l)
            return;
        l->setText(verdict == 1 ? QStringLiteral("合格") : verdict == 2 ? QStringLiteral("不合格") : QString());
        l->setStyleSheet(verdict == 2 ? QStringLiteral("color: rgb(255, 90, 90);") : QStringLiteral("color: rgb(90, 230, 90);"));
    };
    if (!v || !v->judged) {
        for (const char *item : {"verdict_length", "verdict_width", "verdict_height", "verdict_LeftFender",
                                 "verdict_RightFender", "verdict_CargoboxLength", "verdict_CargoboxWidth",
                                 "verdict_CargoboxHeight", "verdict_TotalWeight"})
            show(item, 0);
        m_verdictLabel->clear();
        return;
    }
    show("verdict_length", v->lengthPass ? 1 : 2);
    show("verdict_width", v->widthPass ? 1 : 2);
    show("verdict_height", v->heightPass ? 1 : 2);
    show("verdict_LeftFender", v->sideBoards);
    show("verdict_RightFender", v->sideBoards);
    show("verdict_CargoboxLength", v->cargoLength);
    show("verdict_CargoboxWidth", v->cargoWidth);
    show("verdict_CargoboxHeight", v->cargoHeight);
    show("verdict_TotalWeight", v->curbMass);
    m_verdictLabel->setText(judgement::resultText(v->dimensionsPass));
    m_verdictLabel->setStyleSheet(v->dimensionsPass ? QStringLiteral("color: rgb(90, 230, 90);")
                                                    : QStringLiteral("color: rgb(255, 90, 90);"));
}

// ---- event-loop stalls and the passage line ---------------------------------------------------

void NoFramMain::startStallWatch()
{
    m_stallMaxMs = 0;
    m_vehicleOutToResultsMs = -1;
    m_sinceVehicleOut.invalidate();
    m_stallTick.start();
    m_stallTimer->start();
}

void NoFramMain::stopStallWatch()
{
    m_stallTimer->stop();
}

void NoFramMain::stallTick()
{
    // The timer fires every StallTickMs when the loop is free; anything longer is a stall.
    const qint64 gap = m_stallTick.restart() - StallTickMs;
    if (gap > m_stallMaxMs)
        m_stallMaxMs = gap;
}

void NoFramMain::logPassage(const QString &outcome)
{
    stopStallWatch();
    m_lastPassage.count += 1;
    m_lastPassage.outcome = outcome;
    m_lastPassage.stallMaxMs = m_stallMaxMs;
    m_lastPassage.resultsMs = m_vehicleOutToResultsMs;
    m_lastPassage.rssKb = platform::residentMemoryKb();
    qCInfo(lcWorkflow).noquote() << QStringLiteral("passage %1 stall_max_ms=%2 results_ms=%3 rss_kb=%4")
                                        .arg(outcome)
                                        .arg(m_stallMaxMs)
                                        .arg(m_vehicleOutToResultsMs)
                                        .arg(m_lastPassage.rssKb);
}

// ---- automatic operation -------------------------------------------------------------------------

void NoFramMain::setAutoCheck(bool on)
{
    IntegrationSettings::setAutoCheck(on);
    m_autoCheck = on;
    if (on && m_backgroundReady && !m_autoCheckTimer->isActive()) {
        m_autoCheckBusy = false;
        m_autoCheckTimer->start();
    }
}

void NoFramMain::AutoCheckTimer()
{
    // Switched off, the station takes no further order, even with the timer running.
    if (!m_autoCheck || m_autoCheckBusy || m_autoCheckQuerying || !CommandFileMode || m_deviceSteps > 0)
        return;
    if (!QFile::exists(commandFile(QStringLiteral("TestCmd.flag"))))
        return;
    NewMeasurement();
    m_autoCheckQuerying = true;
    const int generation = m_queryGeneration;
    m_services.vehicleInfo->queryVehicleInfo(
        m_form, stationIdentity(), true, this, [this, generation](VehicleInfoAnswer answer) {
            m_autoCheckQuerying = false;
            if (generation != m_queryGeneration)
                return;
            applyVehicleInfo(answer);
            if (answer.ok) {
                m_autoCheckBusy = true;
                StartMeasure();
            }
        });
}

void NoFramMain::QueryVehicleInfo()
{
    const int generation = ++m_queryGeneration;
    m_services.vehicleInfo->queryVehicleInfo(m_form, stationIdentity(), false, this,
                                             [this, generation](VehicleInfoAnswer answer) {
                                                 if (generation == m_queryGeneration)
                                                     applyVehicleInfo(answer);
                                             });
}

void NoFramMain::applyVehicleInfo(const VehicleInfoAnswer &answer)
{
    if (!answer.hasData)
        return;
    const VehicleForm &f = answer.filled;
    m_form.cb_VehicleType.index = f.cb_VehicleType.index;
    m_form.cb_VehicleType.text = f.cb_VehicleType.text;
    m_form.cb_PlateNoType.index = f.cb_PlateNoType.index;
    m_form.cb_PlateNoType.text = f.cb_PlateNoType.text;
    m_form.cb_CheckType.index = f.cb_CheckType.index;
    m_form.cb_CheckType.text = f.cb_CheckType.text;
    m_form.cb_StartAxis.index = f.cb_StartAxis.index;
    // The type's rules first: they clear the declared side boards and cargo box, which the
    // source may fill.
    pushForm();
    VehicleTypeChange(m_form.cb_VehicleType.text);
    for (FormField VehicleForm::*m :
         {&VehicleForm::le_plateNo, &VehicleForm::le_VIN, &VehicleForm::le_VehicleOwner, &VehicleForm::le_Serialnumber,
          &VehicleForm::le_CheckNo, &VehicleForm::le_length, &VehicleForm::le_width, &VehicleForm::le_height,
          &VehicleForm::le_LeftFender, &VehicleForm::le_RightFender, &VehicleForm::le_CargoboxLength,
          &VehicleForm::le_CargoboxWidth, &VehicleForm::le_CargoboxHeight, &VehicleForm::le_TotalWeight,
          &VehicleForm::le_AxisDis1, &VehicleForm::le_AxisDis2, &VehicleForm::le_AxisDis3, &VehicleForm::le_AxisDis4})
        (m_form.*m).text = (f.*m).text;
    pushForm();
}

// ---- rules and records of other parts of the station ----------------------------------------------

void NoFramMain::VehicleTypeChange(const QString &text)
{
    // Called while the box changes: its index is already the new one, and the push below
    // must not set it back.
    m_form.cb_VehicleType.text = text;
    m_form.cb_VehicleType.index = cb_VehicleType->currentIndex();
    m_items.VehicleTypeChange(text, m_form, &m_engine);
    pushForm();
}

void NoFramMain::savedata()
{
    const SaveOutcome outcome = ::savedata(m_form, SaveOptions::fromStation(m_messages.get()));
    pushForm();
    if (!outcome.stored()) {
        qCInfo(lcWorkflow) << "not saved:" << outcome.cause;
        return;
    }
    // Upload and result database only once the record is committed.
    m_services.reporter->recordStored(m_form, stationIdentity(), outcome.dimensionsPass, outcome.storedAt);
}

void NoFramMain::goback()
{
    m_reportPages->goback();
}

void NoFramMain::gonext()
{
    m_reportPages->gonext();
}

void NoFramMain::GetWeight()
{
    ::GetWeight(m_form, m_weightReader);
    pushForm();
}

void NoFramMain::OfflineTest()
{
    if (devicesBusy("offline test"))
        return;
    if (m_computing || m_offlineRunning || m_engine.state() == 9) {
        setStatus(QStringLiteral("测量进行中，不能进行离线测试！"));
        return;
    }
    const QString path = m_options.chooseOfflineFile
        ? m_options.chooseOfflineFile()
        : QFileDialog::getOpenFileName(this, QStringLiteral("打开离线文件"), QString(), QStringLiteral("Datas (*.rec)"));
    m_form.offlineTest = true;
    m_passageEnded = false;
    // The analysis runs on the engine's thread; its end comes as a passage's end does.
    if (!m_engine.offlineTest(path)) {
        m_form.offlineTest = false;
        return;
    }
    m_offlineRunning = true;
}

void NoFramMain::passageFinished(const PassageResult &result)
{
    if (m_show3DOnFinish && result.complete()) {
        m_shown3D = result;
        emit view3DCleared();
        emit view3DVehicleReady();
        widget3DTopView();
    }
    m_show3DOnFinish = false;
    offlineTestEnded();
}

void NoFramMain::offlineTestEnded()
{
    if (!m_offlineRunning)
        return;
    m_offlineRunning = false;
    m_form.cb_VehicleType.enabled = true;
    m_form.offlineTest = false;
    pushForm();
    m_axleReader->clearEvents();
}

// ---- settings with effects ---------------------------------------------------------------------

void NoFramMain::CommandNetChecked(bool on)
{
    IntegrationSettings::CommandNetChecked(on);
}

void NoFramMain::ConnectNetChecked(bool on)
{
    IntegrationSettings::ConnectNetChecked(on);
}

void NoFramMain::setMeasureFender(bool on)
{
    m_items.setMeasureFender(on, m_form);
    pushForm();
}

void NoFramMain::setMeasureCargobox(bool on)
{
    m_items.setMeasureCargobox(on, m_form);
    pushForm();
}

void NoFramMain::setMeasureAxisDistance(bool on)
{
    m_items.setMeasureAxisDistance(on, m_form);
    // The meter's port opens when axle measuring is switched on.
    if (on && !m_axleReader->isPortOpen())
        m_axleReader->open();
    pushForm();
}

void NoFramMain::setMeasurePinPos(bool on)
{
    m_items.setMeasurePinPos(on, &m_engine);
}

void NoFramMain::setMeasureWeight(bool on)
{
    m_items.setMeasureWeight(on, m_form, m_weightReader);
    m_settings->measureWeightAuto()->setEnabled(on);
    pushForm();
}

void NoFramMain::setMeasureWeightAuto(bool on)
{
    m_items.setMeasureWeightAuto(on, m_form, m_weightReader);
    pushForm();
}

// ---- exit ------------------------------------------------------------------------------------------

void NoFramMain::ExitSystem()
{
    if (m_step == Step::Exit)
        return;
    if (!inNetworkControl() && !question(QStringLiteral("请确认"), QStringLiteral("您确认要退出本系统吗？")))
        return;
    m_step = Step::Exit;
    m_autoCheckTimer->stop();
    m_services.led->farewell(inNetworkControl(), this, [this] {
        showStatusNow(QStringLiteral("系统关闭中..."));
        // A start or shut-down under way ends first; the window keeps running meanwhile.
        afterDeviceSteps([this] {
            // A start's or stop's answer taken up meanwhile has replaced the text.
            if (m_form.lb_InfoLabel.text != QStringLiteral("系统关闭中..."))
                showStatusNow(QStringLiteral("系统关闭中..."));
            afterLightCurtain([this] {
                Dimensor *engine = &m_engine;
                runDeviceStep([engine] { return engine->shutDown(); }, [this](bool) {
                    QTimer::singleShot(m_options.shutdownWaitMs, this, [this] {
                        m_exitConfirmed = true;
                        close();
                        if (m_options.quit)
                            m_options.quit();
                        else
                            QApplication::quit();
                    });
                });
            });
        });
    });
}

void NoFramMain::closeStation()
{
    close();
}

void NoFramMain::closeEvent(QCloseEvent *event)
{
    if (m_exitConfirmed) {
        event->accept();
        return;
    }
    event->ignore();
    ExitSystem();
}

void NoFramMain::orderMeasurement(const QString &typeCode, int checkTypeIndex, int startAxisIndex)
{
    m_form.cb_VehicleType.text = typeCode;
    m_form.cb_CheckType.index = checkTypeIndex;
    m_form.cb_StartAxis.index = startAxisIndex;
    pushForm();
    VehicleTypeChange(typeCode);
    StartMeasure();
}
