#include "ui/NoFramMain.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "integration/IntegrationSettings.h"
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
#include <QFileDialog>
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

namespace {

MeasuringWorkflowOptions workflowOptions(const NoFramMainOptions &o)
{
    MeasuringWorkflowOptions w;
    w.installDevices = o.installDevices;
    w.shutdownWaitMs = o.shutdownWaitMs;
    w.engineShutdownPauseMs = o.engineShutdownPauseMs;
    w.chooseOfflineFile = o.chooseOfflineFile;
    return w;
}

} // namespace

NoFramMain::NoFramMain(StationServices services, Options options, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(std::move(options))
    , m_flow(std::make_unique<MeasuringWorkflow>(std::move(services), std::make_unique<PresenterMessages>(this),
                                                 workflowOptions(m_options)))
    , m_form(m_flow->form())
    , m_engine(m_flow->engine())
{
    // The station clock runs before anything is measured.
    StationClock::start();
    if (!m_options.chooseOfflineFile) {
        // A file dialog on this window; the workflow takes an empty path as cancelled.
        m_flow->setOfflineFileChooser([this] {
            return QFileDialog::getOpenFileName(this, QStringLiteral("打开离线文件"), QString(),
                                                QStringLiteral("Datas (*.rec)"));
        });
    }
    m_flow->setStationIdentitySource([this] { return stationIdentity(); });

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
    // The workflow's form (switches applied) goes to the widgets, then the widgets bind.
    const QString status = m_form.lb_InfoLabel.text;
    bindForm();
    if (!status.isEmpty())
        m_form.lb_InfoLabel.text = status;
    m_form.le_surveyor.text = CurrentUser.name;

    // 2. buttons, pages and what the workflow says
    connectControls();
    bindWorkflow();

    // 3. settings, LED board, SETTING row, cameras
    readSettings();
    m_flow->services().led->greet();
    CameraService *cameras = m_flow->services().cameras.get();
    bindPictures();
    connect(cameras, &CameraService::connectFailed, this, [this](int camera) {
        setStationStatus(camera == 1 ? StationStatus::FrontCameraFailed : StationStatus::RearCameraFailed);
        if (!NetworkControlMode)
            messages().information(QStringLiteral("提示"),
                                   camera == 1 ? QStringLiteral("一号相机连接失败，请检查连接是否正常，电源是否开启？")
                                               : QStringLiteral("二号相机连接失败，请检查连接是否正常，电源是否开启？"));
    });
    cameras->connectCameras();

    // 4. network control mode: the command channel is attached by the start-up; the tray
    // icon says the station runs.
    if (NetworkControlMode && QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(windowIcon(), this);
        m_tray->setToolTip(QStringLiteral("车辆外廓尺寸测量系统"));
        m_tray->show();
    }

    // 5. the 3D view and the calibration page, hidden controls
    placeViews();
    tb_TestOffline->hide();
    showControls();
    pushForm();
    setStationStatus(StationStatus::Normal);
}

NoFramMain::~NoFramMain()
{
    // A stored recording being read reports to this window; it ends first.
    m_storedNext.clear();
    if (m_storedLoad)
        m_storedLoad->wait();
    // A camera request cut short when the services go reports a failure; the window's
    // members it would reach (the message presenter) may be gone by then.
    if (m_flow->services().cameras)
        m_flow->services().cameras->disconnect(this);
    if (m_flow->services().led)
        m_flow->services().led->disconnect(this);
    // The workflow (its devices' threads first) goes while the widgets it talks to remain.
    // The form's fields live in the workflow, and the boxes and edits still signal changes
    // while they are destroyed after this body: their links to the form go first.
    for (QWidget *field : findChildren<QWidget *>())
        field->disconnect(this);
    m_flow->disconnect(this);
    m_flow.reset();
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
    MeasuringWorkflow *flow = m_flow.get();
    connect(button("tb_minum"), &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(button("tb_close"), &QAbstractButton::clicked, this, &NoFramMain::ExitSystem);
    connect(button("tb_Exit"), &QAbstractButton::clicked, this, &NoFramMain::ExitSystem);
    connect(button("tb_Aid"), &QAbstractButton::clicked, this, &NoFramMain::widgetCalibrationInOut);
    connect(button("tb_ReportQuery"), &QAbstractButton::clicked, this, &NoFramMain::widgetReportQueryInOut);
    connect(button("tb_UserManagement"), &QAbstractButton::clicked, this, &NoFramMain::widgetUsersInOut);
    connect(button("tb_SystemSetting"), &QAbstractButton::clicked, this, &NoFramMain::widgetSystemSettingInOut);
    connect(button("tb_Preview"), &QAbstractButton::clicked, this, &NoFramMain::widgetPrintPreviewInOut);
    connect(tb_SystemInit, &QToolButton::clicked, this, [this] {
        m_flow->VSSystemInit();
        showControls();
    });
    connect(tb_BuildBackground, &QToolButton::clicked, flow, &MeasuringWorkflow::VSSystemBuildBackground);
    // A stored background is loaded from the background button's menu.
    auto *backgroundMenu = new QMenu(tb_BuildBackground);
    QAction *readBackground = backgroundMenu->addAction(QStringLiteral("读取测量环境背景"));
    readBackground->setObjectName(QStringLiteral("action_ReadBackground"));
    connect(readBackground, &QAction::triggered, flow, &MeasuringWorkflow::VSSystemReadBackground);
    tb_BuildBackground->setMenu(backgroundMenu);
    tb_BuildBackground->setPopupMode(QToolButton::MenuButtonPopup);
    connect(tb_Start, &QToolButton::clicked, flow, &MeasuringWorkflow::StartMeasure);
    connect(tb_next, &QToolButton::clicked, flow, &MeasuringWorkflow::NewMeasurement);
    connect(tb_save, &QToolButton::clicked, flow, &MeasuringWorkflow::savedata);
    connect(tb_print, &QToolButton::clicked, m_reportPages, &ReportPages::printHtml);
    // A stored record brought back into the form is complete: its report can be printed
    // from the main window as well as from the preview.
    connect(m_reportPages, &ReportPages::recordShown, flow, [flow] { flow->setPrintEnabled(true); });
    connect(tb_back, &QToolButton::clicked, m_reportPages, &ReportPages::goback);
    connect(tb_gonext, &QToolButton::clicked, m_reportPages, &ReportPages::gonext);
    connect(tb_TestOffline, &QToolButton::clicked, flow, &MeasuringWorkflow::OfflineTest);
    connect(tb_QueryVehicleInfo, &QToolButton::clicked, flow, &MeasuringWorkflow::QueryVehicleInfo);
    connect(tb_GetWeight, &QToolButton::clicked, flow, &MeasuringWorkflow::GetWeight);
    connect(cb_VehicleType, &QComboBox::editTextChanged, this, &NoFramMain::VehicleTypeChange);
    connect(button("pb_widget_3DMax"), &QAbstractButton::clicked, this, &NoFramMain::widget3DResize);
    connect(button("pb_widget_3DFrontView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DFrontView);
    connect(button("pb_widget_3DMaxTopView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DTopView);
    connect(button("pb_widget_3DMaxLeftView"), &QAbstractButton::clicked, this, &NoFramMain::widget3DLeftView);
    connect(m_3d2d, &QCheckBox::toggled, this, &NoFramMain::Change3D2D);

    SystemSettingPage *s = m_settings;
    connect(s->connectNet(), &QCheckBox::toggled, this, [](bool on) { IntegrationSettings::ConnectNetChecked(on); });
    connect(s->commandFileMode(), &QCheckBox::toggled, this, [](bool on) { IntegrationSettings::CommandNetChecked(on); });
    connect(s->autoCheck(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setAutoCheck);
    connect(s->measureFender(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setMeasureFender);
    connect(s->measureCargobox(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setMeasureCargobox);
    connect(s->measureAxisDistance(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setMeasureAxisDistance);
    connect(s->measurePinPos(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setMeasurePinPos);
    connect(s->measureWeight(), &QCheckBox::toggled, this, &NoFramMain::setMeasureWeight);
    connect(s->measureWeightAuto(), &QCheckBox::toggled, flow, &MeasuringWorkflow::setMeasureWeightAuto);
}

void NoFramMain::readSettings()
{
    // The weighing unit's reading is shown as it comes.
    connect(weightReader(), &WeightReader::weightChanged, this, [this](const QString &text) {
        if (QLineEdit *e = findChild<QLineEdit *>(QStringLiteral("edit_Weight"))) {
            const QSignalBlocker block(e);
            e->setText(text);
        }
    });
    connect(m_settings->fieldOf(keys::OffsetWheelPin), &QLineEdit::textChanged, this,
            [this](const QString &text) { m_flow->items().setOffsetWheelPin(text); });
    m_settings->loadStationSetting();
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
