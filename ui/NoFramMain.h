#pragma once
// The station's main window: a frameless 1280 × 720 form with the measuring form, the
// station's state and the progress gauge, the 3D view and the camera areas, and the
// overlay pages (users, settings, record query, print preview, calibration, change user)
// that slide in and out. The measuring workflow (with the engine, the lane's devices, the
// meters and the form) is a MeasuringWorkflow the window builds and binds to; the command
// channel drives the same object through WorkflowCommands.
//
// The widgets are bound to one VehicleForm both ways: an edit writes its member at once;
// whatever changes the form (the workflow, the type rules, a reader, an outside party's
// answer) is pushed back to the widgets with pushForm(), signals blocked.
//
// Named places for the pages and views of other parts of the station: place(name)
// returns the named widget, and fillPlace(name, content) puts `content` into it (the
// place's layout takes it and its placeholder text goes). Places: "widget_3D",
// "widget_FrontCamera", "widget_RearCamera", "widget_ReportQuery", "widget_PrintPreview",
// "widget_Calibration"; the settings page's tabs are settingsPage()->tab(…).
#include "engine/Dimensor.h"
#include "engine/PassageResult.h"
#include "integration/StationServices.h"
#include "station/command/ResultFile.h"
#include "station/judgement/Judgement.h"
#include "station/types/MeasuringItems.h"
#include "station/form/VehicleForm.h"
#include "workflow/MeasuringWorkflow.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRect>
#include <QVector3D>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class AxleMeterReader;
class LaneDevices;
class WeightReader;
class OperatorMessages;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QPushButton;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QToolButton;
class QCircularBar;
class CalibrationPage;
class GLWidget;
class PictureLoader;
class ReportPages;
class SystemSettingPage;
class UserManagementPage;

// How the window is run: the lane's devices and pauses, or a test's.
struct NoFramMainOptions
{
    // Installs the engine's devices; the lane's real devices unless a test gives others.
    std::function<void(Dimensor &)> installDevices;
    // The pause after a shut-down before the state is read or the program quits, and
    // the engine's own pause at the end of its shut-down (both 1000 ms on the lane).
    int shutdownWaitMs = 1000;
    int engineShutdownPauseMs = 1000;
    // Quits the application at the end of ExitSystem (tests replace it).
    std::function<void()> quit;
    // Chooses the recording of the offline test (a file dialog unless replaced).
    std::function<QString()> chooseOfflineFile;
};

class NoFramMain : public QWidget
{
    Q_OBJECT
public:
    using Options = NoFramMainOptions;


    explicit NoFramMain(StationServices services, Options options = {}, QWidget *parent = nullptr);
    ~NoFramMain() override;

    // ---- named places ----------------------------------------------------------------
    QWidget *place(const QString &objectName) const;
    void fillPlace(const QString &objectName, QWidget *content);

    // ---- the form as values ------------------------------------------------------------
    VehicleForm &form() { return m_form; }
    const VehicleForm &form() const { return m_form; }
    // Writes the form to the widgets (text, index, enabled, visible), signals blocked.
    void pushForm();
    // The station's identity as the settings page holds it now.
    StationIdentity stationIdentity() const;

    MeasuringWorkflow &workflow() { return *m_flow; }
    Dimensor &engine() { return m_engine; }
    LaneDevices *lane() const { return m_flow->lane(); }
    StationServices &services() { return m_flow->services(); }
    OperatorMessages &messages() { return m_flow->messages(); }
    SystemSettingPage *settingsPage() const { return m_settings; }
    const MeasuringItems &items() const { return m_flow->items(); }
    AxleMeterReader *axleReader() const { return m_flow->axleReader(); }
    WeightReader *weightReader() const { return m_flow->weightReader(); }
    UserManagementPage *usersPage() const { return m_users; }
    // The record query and print preview with their slots (printHtml, Query, goback, …).
    ReportPages *reportPages() const { return m_reportPages; }
    QCircularBar *gauge() const { return m_gauge; }
    // Null where no OpenGL context can be made (the offscreen platform).
    GLWidget *view3D() const { return m_glView; }
    CalibrationPage *calibrationPage() const { return m_calibration; }

    // Page state, for the navigation and its tests.
    enum class Page { None = 0, SystemSetting = 1, Users = 2, Calibration = 3, ReportQuery, PrintPreview };
    bool isPageShown(Page page) const;
    Page changeUserRequest() const { return m_changeUserFor; }
    bool isChangeUserShown() const { return m_changeUserShown; }
    static QRect pageShownGeometry() { return {0, 20, 1280, 700}; }
    static QRect pageHiddenGeometry() { return {0, 719, 1280, 720}; }
    static QRect view3DGeometry() { return {378, 426, 520, 270}; }

    // ---- workflow state, as the workflow holds it -----------------------------------------
    bool scannersStarted() const { return m_flow->scannersStarted(); }
    bool backgroundReady() const { return m_flow->backgroundReady(); }
    bool autoCheck() const { return m_flow->autoCheck(); }
    bool autoCheckBusy() const { return m_flow->autoCheckBusy(); }
    bool computing() const { return m_flow->computing(); }
    bool devicesWorking() const { return m_flow->devicesWorking(); }
    using PassageFigures = MeasuringWorkflow::PassageFigures;
    PassageFigures lastPassage() const { return m_flow->lastPassage(); }
    int engineState() const { return m_flow->engineState(); }

public slots:
    void ExitSystem();
    void VehicleTypeChange(const QString &text);

    void setMeasureWeight(bool on);

    // ---- navigation ------------------------------------------------------------------------
    void widgetUsersInOut();
    void widgetSystemSettingInOut();
    void widgetReportQueryInOut();
    void widgetPrintPreviewInOut();
    void widgetCalibrationInOut();
    void widgetChangeUserInOut();
    void ChangeUserLogin();
    void widget3DResize();
    void widget3DFrontView();
    void widget3DTopView();
    void widget3DLeftView();
    void Change3D2D(bool on);
    // A stored recording (its "…0.rec" file) in the 3D view: both side files are read off
    // the GUI thread, then the frames go to the engine and the view with the top view.
    void showStoredRecording(const QString &path);

signals:
    // The 3D view took a preset: its camera now (eye, target, up), rotations 0, 0, 0.
    void view3DPreset(QVector3D eye, QVector3D target, QVector3D up);
    // The 3D view is to drop its vehicle (a new measurement, the 3D display switched off).
    void view3DCleared();
    // A completion's point cloud is ready in the engine's frame lists for the 3D view.
    void view3DVehicleReady();
    // A stored recording is in the engine's frame lists and the 3D view (or could not be read).
    void storedRecordingShown(const QString &path, bool ok);

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    // construction (NoFramMainForm.cpp)
    void buildForm();
    QGroupBox *buildStationGroup();
    QGroupBox *buildVehicleGroup();
    QGroupBox *buildValuesGroup(bool measured);
    QWidget *buildActions();
    void buildView3D();
    void buildCameras();
    void buildPages();
    void buildReportPages();
    void loadStoredRecording(const QString &path);
    void setUpGauge();
    void setTabOrderOfInputs();
    void bindForm();
    void connectControls();
    void readSettings();

    // navigation (NoFramMainPages.cpp)
    QWidget *pageWidget(Page page) const;
    void togglePage(Page page);
    void openChangeUser(Page forPage);
    void closeChangeUser();
    void animatePage(QWidget *page, const QRect &to);
    void logPagePlaced(const QWidget *page, const QRect &at);
    // The 3D view's preset for one of the view buttons, from the engine's bounding size.
    void preset3D(int view);
    // The 3D view and the calibration page in their places (NoFramMainViews.cpp).
    void placeViews();
    // The cameras' live frames and snapshots into their places, read and scaled off the
    // GUI thread.
    void bindPictures();
    // A snapshot still being read is not shown.
    void cancelSnapshots();

    // binding to the workflow (NoFramMainWorkflow.cpp)
    void bindWorkflow();
    void showControls();
    void setIndicator(QToolButton *indicator, const QString &icon);
    void showLamp(MeasuringWorkflow::Scanner scanner, MeasuringWorkflow::Lamp lamp);
    void showPassage(const PassageResult &result);
    void showVerdicts();

    // ---- members -----------------------------------------------------------------------
    Options m_options;
    std::unique_ptr<MeasuringWorkflow> m_flow;
    // The workflow's form and engine, under the names the window's files use.
    VehicleForm &m_form;
    Dimensor &m_engine;
    bool m_computing = false; // the workflow computes a passage (follows its phase)
    bool m_exitConfirmed = false;

    // pages
    QPropertyAnimation *m_pageAnimation = nullptr;
    QPropertyAnimation *m_changeUserAnimation = nullptr;
    bool m_usersShown = false, m_settingsShown = false;
    bool m_calibrationShown = false, m_changeUserShown = false;
    ReportPages *m_reportPages = nullptr; // keeps the query and preview pages' shown flags
    Page m_changeUserFor = Page::None;
    QRect m_view3DHome;
    bool m_view3DHomeKnown = false;
    bool m_view3DEnlarged = false;

    // widgets the workflow reaches directly
    QLabel *m_title = nullptr;
    QToolButton *tb_SystemInit = nullptr, *tb_BuildBackground = nullptr;
    QToolButton *tb_LeftScaner = nullptr, *tb_FrontScaner = nullptr, *tb_RightScaner = nullptr;
    QToolButton *tb_Start = nullptr, *tb_save = nullptr, *tb_print = nullptr, *tb_next = nullptr;
    QToolButton *tb_back = nullptr, *tb_gonext = nullptr, *tb_TestOffline = nullptr;
    QToolButton *tb_QueryVehicleInfo = nullptr, *tb_GetWeight = nullptr;
    QLabel *lb_InfoLabel = nullptr;
    QLabel *m_verdictLabel = nullptr;
    QCircularBar *m_gauge = nullptr;
    GLWidget *m_glView = nullptr;
    PictureLoader *m_pictures = nullptr;
    // One stored recording read at a time; a browse meanwhile waits as the next to read.
    QPointer<QThread> m_storedLoad;
    QString m_storedNext;
    // What the 3D view shows: the last completion's passage or a stored recording.
    PassageResult m_shown3D;
    CalibrationPage *m_calibration = nullptr;
    QComboBox *cb_VehicleType = nullptr;
    QWidget *m_view3D = nullptr;
    QLabel *m_frontImage = nullptr, *m_rearImage = nullptr;
    QLabel *m_frontCamera = nullptr, *m_rearCamera = nullptr;
    QCheckBox *m_3d2d = nullptr;
    QWidget *m_reportPage = nullptr, *m_previewPage = nullptr, *m_calibrationPage = nullptr;
    QWidget *m_changeUserPage = nullptr;
    QLineEdit *m_changeUserName = nullptr, *m_changeUserPassword = nullptr;
    QLabel *m_wrongName = nullptr, *m_wrongPassword = nullptr;
    SystemSettingPage *m_settings = nullptr;
    UserManagementPage *m_users = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};
