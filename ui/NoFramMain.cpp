#include "ui/NoFramMain.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "devices/StationClock.h"
#include "station/meters/AxleMeterReader.h"
#include "station/meters/WeightReader.h"
#include "station/state/StationState.h"
#include "ui/FramelessHitTest.h"
#include "ui/PresenterMessages.h"
#include "ui/ReportPages.h"
#include "ui/SystemSettingPage.h"
#include "ui/UiLog.h"
#include "ui/UserManagementPage.h"
#include "views/GLWidget.h"
#include "views/QCircularBar.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QToolButton>

NoFramMain::NoFramMain(StationServices services, Options options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(std::move(options))
    , m_services(std::move(services))
{
    m_services.fillMissing();
    m_messages = std::make_unique<PresenterMessages>(this);

    // 1. the form, the status line, the animations, the frameless chrome, the operator
    buildForm();
    m_pageAnimation = new QPropertyAnimation(this, "geometry", this);
    m_pageAnimation->setDuration(300);
    m_pageAnimation->setEasingCurve(QEasingCurve::InOutSine);
    m_changeUserAnimation = new QPropertyAnimation(this, "geometry", this);
    m_changeUserAnimation->setDuration(300);
    m_changeUserAnimation->setEasingCurve(QEasingCurve::InOutSine);
    // Where a page came to rest is logged: what the operator sees next, for the log's reader.
    connect(m_pageAnimation, &QPropertyAnimation::finished, this, [this] {
        if (auto *w = qobject_cast<QWidget *>(m_pageAnimation->targetObject()))
            logPagePlaced(w, m_pageAnimation->endValue().toRect());
    });
    connect(m_changeUserAnimation, &QPropertyAnimation::finished, this, [this] {
        qCInfo(lcWindow) << "change-user panel" << (m_changeUserShown ? "shown" : "hidden");
    });
    setWindowIcon(QIcon(QStringLiteral(":/GaugeDesk/Resources/truck.svg")));
    bindForm();
    m_form.le_surveyor.text = CurrentUser.name;

    // 2. the vehicle types (the form's model), then the locks, the station clock and the
    // lane's devices
    StationClock::start();
    if (m_options.installDevices)
        m_options.installDevices(m_engine);
    else
        m_lane = LaneDevices::install(m_engine);
    if (m_lane)
        m_lane->setShutdownPause(m_options.engineShutdownPauseMs);

    // 3. buttons, pages and the engine's and scanners' signals
    connectControls();
    connectEngine();

    // 4. settings, auxiliary meters, LED board, SETTING row, cameras
    readSettings();
    connect(m_services.led.get(), &LedBoard::statusText, this, &NoFramMain::setStatus);
    m_services.led->greet();
    bindPictures();
    connect(m_services.cameras.get(), &CameraService::connectFailed, this, [this](int camera) {
        StationStatusCode = camera == 1 ? 2 : 3;
        if (!inNetworkControl())
            information(QStringLiteral("提示"), camera == 1
                                                    ? QStringLiteral("一号相机连接失败，请检查连接是否正常，电源是否开启？")
                                                    : QStringLiteral("二号相机连接失败，请检查连接是否正常，电源是否开启？"));
    });
    m_services.cameras->connectCameras();

    // 5. network control mode: the command channel is attached by the start-up; the tray
    // icon says the station runs.
    if (NetworkControlMode && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(windowIcon(), this);
        m_tray->setToolTip(QStringLiteral("车辆外廓尺寸测量系统"));
        m_tray->show();
    }

    // 6. the 3D view and the calibration page, auto-check timer, hidden controls
    placeViews();
    m_autoCheckTimer = new QTimer(this);
    m_autoCheckTimer->setInterval(500);
    connect(m_autoCheckTimer, &QTimer::timeout, this, &NoFramMain::AutoCheckTimer);
    m_stallTimer = new QTimer(this);
    m_stallTimer->setTimerType(Qt::PreciseTimer);
    m_stallTimer->setInterval(StallTickMs);
    connect(m_stallTimer, &QTimer::timeout, this, &NoFramMain::stallTick);
    m_form.cb_StartAxis.visible = false;
    tb_TestOffline->hide();
    m_form.offlineTest = false;
    pushForm();
    StationStatusCode = 1;
}

NoFramMain::~NoFramMain()
{
    waitForLightCurtain();
    // A stored recording being read reports to this window; it ends first.
    m_storedNext.clear();
    if (m_storedLoad)
        m_storedLoad->wait();
    // The devices' threads end before the widgets their signals reach go.
    m_engine.setDevices(nullptr);
    m_lane = nullptr;
    // A camera request cut short when the services go reports a failure; the window's
    // members it would reach (the message presenter) may be gone by then.
    if (m_services.cameras)
        m_services.cameras->disconnect(this);
    if (m_services.led)
        m_services.led->disconnect(this);
}

StationIdentity NoFramMain::stationIdentity() const
{
    StationIdentity id;
    id.dept = m_settings->stationName();
    id.linecode = m_settings->lineCode();
    id.jyjgbh = m_settings->fieldOf(keys::Jyjgbh)->text();
    id.gwjysbbh = m_settings->fieldOf(keys::Gwjysbbh)->text();
    id.localIP = m_settings->fieldOf(keys::LocalIP)->text();
    return id;
}

void NoFramMain::connectControls()
{
    auto button = [this](const char *name) { return findChild<QAbstractButton *>(QLatin1String(name)); };
    connect(button("tb_minum"), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(button("tb_close"), &QAbstractButton::clicked, this, &NoFramMain::ExitSystem);
    connect(button("tb_Exit"), &QAbstractButton::clicked, this, &NoFramMain::ExitSystem);
    connect(button("tb_Aid"), &QAbstractButton::clicked, this, &NoFramMain::widgetCalibrationInOut);
    connect(button("tb_ReportQuery"), &QAbstractButton::clicked, this, &NoFramMain::widgetReportQueryInOut);
    connect(button("tb_UserManagement"), &QAbstractButton::clicked, this, &NoFramMain::widgetUsersInOut);
    connect(button("tb_SystemSetting"), &QAbstractButton::clicked, this, &NoFramMain::widgetSystemSettingInOut);
    connect(button("tb_Preview"), &QAbstractButton::clicked, this, &NoFramMain::widgetPrintPreviewInOut);
    connect(tb_SystemInit, &QToolButton::clicked, this, &NoFramMain::VSSystemInit);
    connect(tb_BuildBackground, &QToolButton::clicked, this, &NoFramMain::VSSystemBuildBackground);
    // A stored background is loaded from the background button's menu.
    auto *backgroundMenu = new QMenu(tb_BuildBackground);
    QAction *readBackground = backgroundMenu->addAction(QStringLiteral("读取测量环境背景"));
    readBackground->setObjectName(QStringLiteral("action_ReadBackground"));
    connect(readBackground, &QAction::triggered, this, &NoFramMain::VSSystemReadBackground);
    tb_BuildBackground->setMenu(backgroundMenu);
    tb_BuildBackground->setPopupMode(QToolButton::MenuButtonPopup);
    connect(tb_Start, &QToolButton::clicked, this, &NoFramMain::StartMeasure);
    connect(tb_next, &QToolButton::clicked, this, &NoFramMain::NewMeasurement);
    connect(tb_save, &QToolButton::clicked, this, &NoFramMain::savedata);
    connect(tb_print, &QToolButton::clicked, m_reportPages, &ReportPages::printHtml);
    // A stored record brought back into the form is complete: its report can be printed
    // from the main window as well as from the preview.
    connect(m_reportPages, &ReportPages::recordShown, tb_print, [this] { tb_print->setEnabled(true); });
    connect(tb_back, &QToolButton::clicked, this, &NoFramMain::goback);
    connect(tb_gonext, &QToolButton::clicked, this, &NoFramMain::gonext);
    connect(tb_TestOffline, &QToolButton::clicked, this, &NoFramMain::OfflineTest);
    connect(tb_QueryVehicleInfo, &QToolButton::clicked, this, &NoFramMain::QueryVehicleInfo);
    connect(tb_GetWeight, &QToolButton::clicked, this, &NoFramMain::GetWeight);
    connect(cb_VehicleType, &QComboBox::editTextChanged, this, &NoFramMain::VehicleTypeChange);
    connect(button("pb_widget_3DMax"), &QAbstractButton::clicked, this, &NoFramMain::widget3DResize);
    connect(button("pb_widget_3DFrontView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DFrontView);
    connect(button("pb_widget_3DMaxTopView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DTopView);
    connect(button("pb_widget_3DMaxLeftView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DLeftView);
    connect(m_3d2d, &QCheckBox::toggled, this, &NoFramMain::Change3D2D);

    SystemSettingPage *s = m_settings;
    connect(s->connectNet(), &QCheckBox::toggled, this, &NoFramMain::ConnectNetChecked);
    connect(s->commandFileMode(), &QCheckBox::toggled, this, &NoFramMain::CommandNetChecked);
    connect(s->autoCheck(), &QCheckBox::toggled, this, &NoFramMain::setAutoCheck);
    connect(s->measureFender(), &QCheckBox::toggled, this, &NoFramMain::setMeasureFender);
    connect(s->measureCargobox(), &QCheckBox::toggled, this, &NoFramMain::setMeasureCargobox);
    connect(s->measureAxisDistance(), &QCheckBox::toggled, this, &NoFramMain::setMeasureAxisDistance);
    connect(s->measurePinPos(), &QCheckBox::toggled, this, &NoFramMain::setMeasurePinPos);
    connect(s->measureWeight(), &QCheckBox::toggled, this, &NoFramMain::setMeasureWeight);
    connect(s->measureWeightAuto(), &QCheckBox::toggled, this, &NoFramMain::setMeasureWeightAuto);
}

void NoFramMain::connectEngine()
{
    Dimensor *e = &m_engine;
    connect(e, &Dimensor::ScanComplete, this, &NoFramMain::ScanComplete);
    connect(e, &Dimensor::Processing, this, &NoFramMain::Processing);
    connect(e, &Dimensor::DataError, this, &NoFramMain::DataError);
    connect(e, &Dimensor::FileReadFailed, this, &NoFramMain::FileReadFailed);
    connect(e, &Dimensor::VehicleSpeedIsOverSpeed, this, &NoFramMain::VehicleSpeedIsOverSpeed);
    connect(e, &Dimensor::VehicleIn, this, &NoFramMain::VehicleIn);
    connect(e, &Dimensor::VehicleOut, this, &NoFramMain::VehicleOut);
    // A passage cut short by a lost scanner connection.
    connect(e, &Dimensor::PassageAborted, this, &NoFramMain::PassageAborted);
    // After every other signal of the passage's end.
    connect(e, &Dimensor::PassageFinished, this, &NoFramMain::passageFinished);
    if (!m_lane)
        return;
    // A scanner whose connection is lost is off until the next start.
    auto lost = [this](QToolButton *indicator) {
        return [this, indicator] { setIndicator(indicator, QStringLiteral("aqua_ball_red.png")); };
    };
    connect(&m_lane->front(), &ROD4ScannerFront::ConnectionLost, this, lost(tb_FrontScaner));
    connect(&m_lane->left(), &ROD4Scanner::ConnectionLost, this, lost(tb_LeftScaner));
    connect(&m_lane->right(), &ROD4Scanner::ConnectionLost, this, lost(tb_RightScaner));
    ROD4ScannerFront *front = &m_lane->front();
    connect(front, &ROD4ScannerFront::Scanning, this, &NoFramMain::FrontScanning);
    connect(front, &ROD4ScannerFront::Waiting, this, &NoFramMain::FrontWaiting);
    connect(front, &ROD4ScannerFront::SettingError, this, &NoFramMain::FrontSettingError);
    ROD4Scanner *left = &m_lane->left();
    connect(left, &ROD4Scanner::Scanning, this, &NoFramMain::LeftScanning);
    connect(left, &ROD4Scanner::Waiting, this, &NoFramMain::LeftWaiting);
    connect(left, &ROD4Scanner::BackgroundOK, this, &NoFramMain::LeftBackgroundOk);
    ROD4Scanner *right = &m_lane->right();
    connect(right, &ROD4Scanner::Scanning, this, &NoFramMain::RightScanning);
    connect(right, &ROD4Scanner::Waiting, this, &NoFramMain::RightWaiting);
    connect(right, &ROD4Scanner::BackgroundOK, this, &NoFramMain::RightBackgroundOk);
}

void NoFramMain::readSettings()
{
    m_autoCheck = StationSettings::boolValue(keys::AutoCheck);
    m_items.reload();
    m_items.applyToForm(m_form);
    m_engine.setLightCurtainEnabled(false);

    m_axleReader = new AxleMeterReader(this);
    m_axleReader->setPositionSource([this] {
        if (!m_lane)
            return 0;
        return m_engine.frontPresent() || !m_engine.distanceSensorPresent() ? m_lane->front().currentPosition()
                                                                            : m_lane->distanceSensor().currentDistance();
    });
    m_weightReader = new WeightReader(this);
    connect(m_weightReader, &WeightReader::weightChanged, this, [this](const QString &text) {
        m_form.edit_Weight.text = text;
        if (QLineEdit *e = findChild<QLineEdit *>(QStringLiteral("edit_Weight"))) {
            const QSignalBlocker block(e);
            e->setText(text);
        }
    });
    for (MeterPort *meter : {static_cast<MeterPort *>(m_axleReader), static_cast<MeterPort *>(m_weightReader)})
        connect(meter, &MeterPort::statusText, this, &NoFramMain::setStatus);
    m_items.openMeters(m_axleReader, m_weightReader);
    connect(m_settings->fieldOf(keys::OffsetWheelPin), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_items.setOffsetWheelPin(text); });
    m_settings->loadStationSetting();
}

bool NoFramMain::inNetworkControl() const
{
    return NetworkControlMode;
}

void NoFramMain::information(const QString &title, const QString &text)
{
    m_messages->information(title, text);
}

void NoFramMain::warning(const QString &title, const QString &text)
{
    // In network control mode nobody stands at the station: the status line says it.
    if (inNetworkControl())
        setStatus(text);
    else
        m_messages->warning(title, text);
}

bool NoFramMain::question(const QString &title, const QString &text)
{
    return m_messages->question(title, text);
}

int NoFramMain::engineState() const
{
    return const_cast<Dimensor &>(m_engine).state();
}

// ---- window events ---------------------------------------------------------------------

void NoFramMain::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    static const QPixmap background(QStringLiteral(":/GaugeDesk/Resources/background.png"));
    p.drawPixmap(rect(), background);
}

void NoFramMain::mousePressEvent(QMouseEvent *event)
{
    if (!frameless::handlePress(this, event))
        QWidget::mousePressEvent(event);
}
