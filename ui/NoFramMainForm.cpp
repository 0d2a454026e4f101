// The main window's form: every region with its object names, texts, tool tips, icons and
// validators, the overlay pages, and the binding of the input widgets to the VehicleForm.
#include "ui/NoFramMain.h"

#include "ui/PrintPreviewPage.h"
#include "ui/ReportPages.h"
#include "ui/ReportQueryPage.h"
#include "station/types/VehicleTypes.h"
#include "ui/SystemSettingPage.h"
#include "ui/UiLog.h"
#include "ui/UserManagementPage.h"
#include "views/QCircularBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStringListModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Prefix of the compiled-in Qt resource tree (the leading colon makes Qt read from resources, not
// the disk); resourceIcon appends a file name to it.
const char *const kResources = ":/GaugeDesk/Resources/";

QIcon resourceIcon(const char *name)
{
    return QIcon(QLatin1String(kResources) + QLatin1String(name));
}

// Creates an auto-raised tool button at an absolute position in its parent. The object name
// matters: the style sheet's selectors and later findChild lookups find the button only by it.
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, const QRect &geometry)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    b->setGeometry(geometry);
    b->setAutoRaise(true);
    return b;
}

// A null name leaves the object name empty; that is used for captions nothing looks up later. A
// named label can be found by findChild, as pushForm does for captions and units.
QLabel *label(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

// The object name is the key that bindForm and pushForm match against the form's textFields, so it
// must equal the field's name there.
QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

// A page that slides in over the form; `content` is the named place other parts fill.
QWidget *overlayPage(QWidget *parent, const char *name, const QString &placeholder)
{
    // The label named "placeholder" is what fillPlace finds and deletes when real content arrives.
    // The page starts at the hidden geometry, which puts its top at y 719, so it sits below the
    // visible 720-pixel window until it is animated in.
    auto *page = new QWidget(parent);
    page->setObjectName(QLatin1String(name));
    page->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(page);
    auto *text = new QLabel(placeholder, page);
    text->setObjectName(QStringLiteral("placeholder"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    page->setGeometry(NoFramMain::pageHiddenGeometry());
    return page;
}

} // namespace

// Builds every region with absolute geometries on the fixed 1280 × 720 window. The order matters:
// setUpGauge needs m_gauge, which buildStationGroup creates; setTabOrderOfInputs needs all input
// widgets to exist; buildPages runs last, so the overlay pages are the newest siblings and paint
// above the form when slid in.
void NoFramMain::buildForm()
{
    setObjectName(QStringLiteral("NoFramMain"));
    setWindowTitle(QStringLiteral("车辆外廓尺寸测量系统"));
    // The minimum equals the size because every geometry below is hard-coded for 1280 × 720.
    resize(1280, 720);
    setMinimumSize(1280, 720);
    // The measuring form is light text on the dark background picture; the pages keep the
    // style's own colours.
    setStyleSheet(QStringLiteral(
        "QGroupBox[formGroup=\"true\"] { color: rgb(230, 240, 255); font-weight: bold;"
        " border: 1px solid rgba(160, 190, 230, 120); border-radius: 4px; margin-top: 10px; }"
        "QGroupBox[formGroup=\"true\"]::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
        "QGroupBox[formGroup=\"true\"] QLabel, QGroupBox[formGroup=\"true\"] QCheckBox,"
        " #NoFramMain > QLabel#label, #NoFramMain > QCheckBox { color: rgb(230, 240, 255); }"
        "QGroupBox[formGroup=\"true\"] QToolButton, #NoFramMain > QToolButton { color: rgb(230, 240, 255); }"
        "QLineEdit:disabled, QComboBox:disabled { color: rgb(90, 90, 90); }"
        "QToolButton#tb_SystemInit:checked { background-color: rgba(255, 255, 255, 30); border: none; }"
        "QToolButton[action=\"true\"] { background-color: rgb(38, 84, 140); border: 1px solid rgb(90, 140, 200);"
        " border-radius: 4px; padding: 2px; color: rgb(230, 240, 255); }"
        "QToolButton[action=\"true\"]:hover { background-color: rgb(50, 104, 170); }"
        "QToolButton[action=\"true\"]:pressed { background-color: rgb(28, 64, 110); }"
        "QToolButton[action=\"true\"]:disabled { background-color: rgb(40, 52, 70); color: rgb(110, 120, 135);"
        " border-color: rgb(60, 75, 95); }"));

    // ---- title row ----------------------------------------------------------------------
    m_title = label(this, "label", QStringLiteral("-- 机动车外廓尺寸测量系统2.0 --"));
    // The title spans the full width at height 20; the shown page geometry starts at y 20, so the
    // title row stays visible above any page.
    m_title->setGeometry(0, 0, 1280, 20);
    m_title->setAlignment(Qt::AlignCenter);
    // Only the object names identify these two buttons; no pointer is kept here.
    QToolButton *minimise = toolButton(this, "tb_minum", QStringLiteral("—"), {1222, 0, 28, 20});
    minimise->setToolTip(QStringLiteral("最小化"));
    QToolButton *close = toolButton(this, "tb_close", QStringLiteral("✕"), {1251, 0, 28, 20});
    close->setToolTip(QStringLiteral("退出系统"));

    // ---- toolbar ------------------------------------------------------------------------
    struct Tool
    {
        const char *name;
        QString text;
        int x;
        QIcon icon;
    };
    // Toolbar buttons 86 wide at a 92-pixel pitch (8, 100, 192, 284, 376), with the exit button
    // alone at the right end. No pointers are kept; the buttons are reached later only through
    // their object names.
    const Tool tools[] = {
        {"tb_Aid", QStringLiteral("标定辅助"), 8, style()->standardIcon(QStyle::SP_FileDialogDetailedView)},
        {"tb_ReportQuery", QStringLiteral("数据查询"), 100, style()->standardIcon(QStyle::SP_FileDialogContentsView)},
        {"tb_Preview", QStringLiteral("打印预览"), 192, style()->standardIcon(QStyle::SP_FileDialogInfoView)},
        {"tb_UserManagement", QStringLiteral("用户管理"), 284, style()->standardIcon(QStyle::SP_DirHomeIcon)},
        // Our own picture: the styles' drive icon comes in 16 px only and looked lost here.
        {"tb_SystemSetting", QStringLiteral("系统设定"), 376, resourceIcon("system_setting.png")},
        {"tb_Exit", QStringLiteral("退出系统"), 1188, style()->standardIcon(QStyle::SP_DialogCloseButton)},
    };
    for (const Tool &t : tools) {
        QToolButton *b = toolButton(this, t.name, t.text, {t.x, 24, 86, 64});
        b->setIcon(t.icon);
        b->setIconSize(QSize(32, 32));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    }
    // The offline-test button follows the same 92-pixel pitch (376 + 92 = 468 would follow, so 480
    // leaves a slightly wider gap) and, unlike the others, is kept in a member.
    tb_TestOffline = toolButton(this, "tb_TestOffline", QStringLiteral("离线测试"), {480, 24, 86, 64});
    tb_TestOffline->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    tb_TestOffline->setIconSize(QSize(32, 32));
    tb_TestOffline->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    // ---- regions --------------------------------------------------------------------------
    buildStationGroup()->setGeometry(6, 92, 366, 300);
    buildVehicleGroup()->setGeometry(6, 396, 366, 318);
    buildValuesGroup(false)->setGeometry(378, 92, 258, 328);
    buildValuesGroup(true)->setGeometry(640, 92, 258, 328);
    buildView3D();
    buildCameras();
    buildActions();
    setUpGauge();
    setTabOrderOfInputs();
    buildPages();
}

QGroupBox *NoFramMain::buildStationGroup()
{
    auto *box = new QGroupBox(QStringLiteral("系统状态"), this);
    box->setObjectName(QStringLiteral("groupBox_Station"));
    // The dynamic property selects the formGroup rules of the window's style sheet, giving light
    // text on the dark background.
    box->setProperty("formGroup", true);
    tb_SystemInit = toolButton(box, "tb_SystemInit", QStringLiteral("系统启动"), {10, 20, 92, 66});
    tb_SystemInit->setIcon(resourceIcon("button_turn_on.png"));
    tb_SystemInit->setIconSize(QSize(40, 40));
    tb_SystemInit->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Checkable so that the ":checked" rule in the style sheet can mark the started state.
    tb_SystemInit->setCheckable(true);
    tb_SystemInit->setShortcut(Qt::Key_F2);
    tb_BuildBackground = toolButton(box, "tb_BuildBackground", QStringLiteral("创建背景"), {106, 20, 92, 66});
    tb_BuildBackground->setIcon(resourceIcon("Profile_black.png"));
    tb_BuildBackground->setIconSize(QSize(40, 40));
    tb_BuildBackground->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb_BuildBackground->setShortcut(Qt::Key_F3);
    // Starts disabled; nothing in this file enables it.
    tb_BuildBackground->setEnabled(false);

    struct Indicator
    {
        QToolButton **button;
        const char *name;
        QString tip;
        QString caption;
        int x;
    };
    // Each entry holds the address of a member pointer, so the loop below writes tb_LeftScaner,
    // tb_FrontScaner and tb_RightScaner directly. The x positions step by 48 for 44-wide buttons.
    const Indicator indicators[] = {
        {&tb_LeftScaner, "tb_LeftScaner", QStringLiteral("左侧雷达"), QStringLiteral("左"), 212},
        {&tb_FrontScaner, "tb_FrontScaner", QStringLiteral("前方雷达"), QStringLiteral("前"), 260},
        {&tb_RightScaner, "tb_RightScaner", QStringLiteral("右侧雷达"), QStringLiteral("右"), 308},
    };
    for (const Indicator &i : indicators) {
        *i.button = toolButton(box, i.name, QString(), {i.x, 26, 44, 44});
        (*i.button)->setToolTip(i.tip);
        (*i.button)->setIconSize(QSize(36, 36));
        (*i.button)->setIcon(resourceIcon("aqua_ball_red.png"));
        QLabel *c = label(box, nullptr, i.caption);
        c->setGeometry(i.x, 70, 44, 16);
        c->setAlignment(Qt::AlignCenter);
    }

    // Only created and placed here; setUpGauge sets its ranges and colours after the group is
    // built.
    m_gauge = new QCircularBar(box);
    m_gauge->setObjectName(QStringLiteral("RoundBar6"));
    m_gauge->setGeometry(10, 92, 176, 176);

    m_verdictLabel = label(box, "lb_Verdict", QString());
    m_verdictLabel->setGeometry(192, 96, 166, 34);
    QFont big = m_verdictLabel->font();
    big.setPointSize(13);
    big.setBold(true);
    m_verdictLabel->setFont(big);

    // Word-wrapped and top-aligned so a long status message fills the 132-pixel-high area
    // downwards.
    lb_InfoLabel = label(box, "lb_InfoLabel", QString());
    lb_InfoLabel->setGeometry(192, 134, 166, 132);
    lb_InfoLabel->setWordWrap(true);
    lb_InfoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    label(box, nullptr, QStringLiteral("测量员："))->setGeometry(12, 272, 60, 22);
    QLineEdit *surveyor = lineEdit(box, "le_surveyor");
    surveyor->setGeometry(72, 270, 130, 24);
    // Read-only: the surveyor is shown, not typed in.
    surveyor->setReadOnly(true);
    return box;
}

QGroupBox *NoFramMain::buildVehicleGroup()
{
    auto *box = new QGroupBox(QStringLiteral("车辆信息"), this);
    box->setObjectName(QStringLiteral("groupBox_Vehicle"));
    box->setProperty("formGroup", true);
    // Unlike the station group, this group uses a grid layout, so its rows follow the group's
    // size.
    auto *g = new QGridLayout(box);
    g->setContentsMargins(8, 16, 8, 8);
    g->setVerticalSpacing(6);

    cb_VehicleType = new QComboBox(box);
    cb_VehicleType->setObjectName(QStringLiteral("cb_VehicleType"));
    // Editable with NoInsert: typed text is not added to the model as a new item. The text still
    // reaches the form through editTextChanged, connected in bindForm.
    cb_VehicleType->setEditable(true);
    cb_VehicleType->setInsertPolicy(QComboBox::NoInsert);
    QStringListModel *types = vehicletypes::createModel(cb_VehicleType);
    cb_VehicleType->setModel(types);
    // The completer shares the combo box's model, so completion offers exactly the listed vehicle
    // types.
    auto *completer = new QCompleter(types, cb_VehicleType);
    completer->setCaseSensitivity(vehicletypes::completerSettings.caseSensitivity);
    completer->setMaxVisibleItems(vehicletypes::completerSettings.maxVisibleItems);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    cb_VehicleType->setCompleter(completer);
    cb_VehicleType->setMaxVisibleItems(20);

    auto *plateType = new QComboBox(box);
    plateType->setObjectName(QStringLiteral("cb_PlateNoType"));
    plateType->addItems(PlateTypeCodes());
    auto *checkType = new QComboBox(box);
    checkType->setObjectName(QStringLiteral("cb_CheckType"));
    checkType->addItems(CheckTypeEntries());
    auto *startAxis = new QComboBox(box);
    startAxis->setObjectName(QStringLiteral("cb_StartAxis"));
    startAxis->addItems(StartAxisEntries());
    tb_QueryVehicleInfo = new QToolButton(box);
    tb_QueryVehicleInfo->setObjectName(QStringLiteral("tb_QueryVehicleInfo"));
    tb_QueryVehicleInfo->setText(QStringLiteral("获取信息"));
    tb_QueryVehicleInfo->setMinimumWidth(90);
    tb_QueryVehicleInfo->setProperty("action", true);

    // r is post-incremented on the last widget of each row, so every row's other widgets use the
    // same row index.
    int r = 0;
    g->addWidget(label(box, nullptr, QStringLiteral("车辆类型")), r, 0);
    g->addWidget(cb_VehicleType, r++, 1, 1, 3);
    g->addWidget(label(box, nullptr, QStringLiteral("车牌")), r, 0);
    g->addWidget(lineEdit(box, "le_plateNo"), r, 1);
    g->addWidget(label(box, nullptr, QStringLiteral("号牌种类")), r, 2);
    g->addWidget(plateType, r++, 3);
    g->addWidget(label(box, nullptr, QStringLiteral("识别代码")), r, 0);
    g->addWidget(lineEdit(box, "le_VIN"), r++, 1, 1, 3);
    g->addWidget(label(box, nullptr, QStringLiteral("车主")), r, 0);
    g->addWidget(lineEdit(box, "le_VehicleOwner"), r++, 1, 1, 3);
    g->addWidget(label(box, nullptr, QStringLiteral("检测类别")), r, 0);
    g->addWidget(checkType, r, 1);
    g->addWidget(tb_QueryVehicleInfo, r++, 2, 1, 2, Qt::AlignRight);
    g->addWidget(label(box, nullptr, QStringLiteral("测量流水号")), r, 0);
    g->addWidget(lineEdit(box, "le_Serialnumber"), r++, 1, 1, 3);
    g->addWidget(label(box, nullptr, QStringLiteral("检查次数")), r, 0);
    g->addWidget(lineEdit(box, "le_CheckNo"), r, 1);
    g->addWidget(label(box, "label_StartEndAxis", QStringLiteral("起始轴位置")), r, 2);
    g->addWidget(startAxis, r++, 3);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    // Stretching the empty row after the last one keeps all rows packed at the top.
    g->setRowStretch(r, 1);
    return box;
}

// Called twice: once for the declared values and once for the measured ones. The measured copy
// appends "_m" to every object name, e.g. "le_length" and "le_length_m", so both sets can be bound
// separately by name.
QGroupBox *NoFramMain::buildValuesGroup(bool measured)
{
    const QString suffix = measured ? QStringLiteral("_m") : QString();
    auto *box = new QGroupBox(measured ? QStringLiteral("仪器测量结果") : QStringLiteral("车辆标准尺寸"), this);
    box->setObjectName(measured ? QStringLiteral("groupBox_Measured") : QStringLiteral("groupBox_Declared"));
    box->setProperty("formGroup", true);
    auto *g = new QGridLayout(box);
    g->setContentsMargins(8, 16, 8, 8);
    g->setVerticalSpacing(5);
    g->setHorizontalSpacing(4);

    // QRegularExpressionValidator anchors the expression to the whole input, so "123456" is
    // accepted, "1234567" cannot be typed, and "12a" is rejected; an empty field is allowed.
    const QRegularExpression digits(QStringLiteral("[0-9]{1,6}"));
    // The validator is parented to its edit and is deleted with it.
    auto field = [&](const QString &base, bool restricted) {
        auto *e = new QLineEdit(box);
        e->setObjectName(base + suffix);
        if (restricted)
            e->setValidator(new QRegularExpressionValidator(digits, e));
        return e;
    };
    struct Row
    {
        const char *base;
        QString caption;
        QString unit;
        QString placeholder;
        bool declaredRestricted;
        bool measuredRestricted;
    };
    const QString mm = QStringLiteral("mm");
    // The two flags choose the validator per copy: the measured copy restricts only length, width
    // and height; cargo box height is unrestricted in both copies.
    const Row rows[] = {
        {"le_length", QStringLiteral("长    度"), mm, QStringLiteral("请输入车辆长度"), true, true},
        {"le_width", QStringLiteral("宽    度"), mm, QStringLiteral("请输入车辆宽度"), true, true},
        {"le_height", QStringLiteral("高    度"), mm, QStringLiteral("请输入车辆高度"), true, true},
        {"le_LeftFender", QStringLiteral("左 挡 板"), mm, QString(), true, false},
        {"le_RightFender", QStringLiteral("右 挡 板"), mm, QString(), true, false},
        {"le_CargoboxLength", QStringLiteral("货箱长度"), mm, QString(), true, false},
        {"le_CargoboxWidth", QStringLiteral("货箱宽度"), mm, QString(), true, false},
        {"le_CargoboxHeight", QStringLiteral("货箱高度"), mm, QString(), false, false},
        {"le_TotalWeight", QStringLiteral("整备质量"), QStringLiteral("千克"), QString(), true, false},
    };
    int r = 0;
    for (const Row &row : rows) {
        const QString base = QLatin1String(row.base);
        QLabel *caption = label(box, nullptr, row.caption);
        // base.mid(3) drops "le_", so "le_LeftFender" gives captions "label_LeftFender" and
        // "label_LeftFender_m". pushForm looks up exactly these names to hide captions with their
        // fields.
        caption->setObjectName(QStringLiteral("label_") + base.mid(3) + suffix);
        QLineEdit *e = field(base, measured ? row.measuredRestricted : row.declaredRestricted);
        // Placeholders only on the declared copy; the measured fields are filled by the workflow.
        if (!measured)
            e->setPlaceholderText(row.placeholder);
        QLabel *unit = label(box, nullptr, row.unit);
        unit->setObjectName(QStringLiteral("unit_") + base.mid(3) + suffix);
        g->addWidget(caption, r, 0);
        g->addWidget(e, r, 1);
        g->addWidget(unit, r, 2);
        if (measured) {
            // Beside each judged value its own verdict, so a failed item is found at a glance.
            QLabel *verdict = label(box, nullptr, QString());
            // The verdict label's name has no "_m" suffix even though it exists only in the
            // measured copy, e.g. "verdict_LeftFender"; pushForm's lookup with the empty suffix
            // finds it.
            verdict->setObjectName(QStringLiteral("verdict_") + base.mid(3));
            verdict->setMinimumWidth(44);
            g->addWidget(verdict, r, 3);
        }
        ++r;
    }
    // Axle distances: four fields on one row.
    QLabel *axleCaption = label(box, nullptr, QStringLiteral("轴    距"));
    axleCaption->setObjectName(QStringLiteral("label_AxisDis") + suffix);
    auto *axles = new QWidget(box);
    auto *h = new QHBoxLayout(axles);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    // Four fields le_AxisDis1 … le_AxisDis4 (plus suffix); only the declared copy gets the digits
    // validator.
    for (int i = 1; i <= 4; ++i)
        h->addWidget(field(QStringLiteral("le_AxisDis%1").arg(i), !measured));
    g->addWidget(axleCaption, r, 0);
    // In the measured copy the axle row also spans the verdict column, since axle distances have
    // no verdict label.
    g->addWidget(axles, r, 1, 1, measured ? 3 : 2);
    ++r;
    if (measured) {
        tb_GetWeight = new QToolButton(box);
        tb_GetWeight->setObjectName(QStringLiteral("tb_GetWeight"));
        tb_GetWeight->setText(QStringLiteral("获取质量"));
        tb_GetWeight->setProperty("action", true);
        auto *axleSwitch = new QCheckBox(QStringLiteral("测量轴距"), box);
        axleSwitch->setObjectName(QStringLiteral("cb_MeasureAxisDistance"));
        // Shows that axle distances are measured; the switch itself is on the settings page.
        axleSwitch->setChecked(true);
        // Transparent for the mouse and without focus, so the box cannot be toggled here; it only
        // mirrors the state.
        axleSwitch->setAttribute(Qt::WA_TransparentForMouseEvents);
        axleSwitch->setFocusPolicy(Qt::NoFocus);
        auto *liveWeight = new QLineEdit(box);
        liveWeight->setObjectName(QStringLiteral("edit_Weight"));
        liveWeight->setPlaceholderText(QStringLiteral("重量值"));
        liveWeight->setToolTip(QStringLiteral("重量值"));
        // Read-only: the live weight is shown, not entered.
        liveWeight->setReadOnly(true);
        g->addWidget(axleSwitch, r, 0);
        g->addWidget(liveWeight, r, 1);
        g->addWidget(tb_GetWeight, r, 2, 1, 2, Qt::AlignRight);
        ++r;
    }
    g->setColumnStretch(1, 1);
    g->setRowStretch(r, 1);
    return box;
}

void NoFramMain::buildView3D()
{
    // A black placeholder area; fillPlace later puts the 3D view into its layout and deletes the
    // "三维轮廓" label.
    m_view3D = new QWidget(this);
    m_view3D->setObjectName(QStringLiteral("widget_3D"));
    m_view3D->setGeometry(view3DGeometry());
    m_view3D->setAutoFillBackground(true);
    QPalette p = m_view3D->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, QColor(120, 140, 170));
    m_view3D->setPalette(p);
    auto *v = new QVBoxLayout(m_view3D);
    v->setContentsMargins(0, 0, 0, 0);
    auto *text = new QLabel(QStringLiteral("三维轮廓"), m_view3D);
    text->setObjectName(QStringLiteral("placeholder"));
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);

    struct ViewButton
    {
        const char *name;
        QString text;
        int x;
    };
    // The view buttons sit in a row under the 3D area (426 + 270 = 696, buttons at y 698), 30
    // apart from x 378.
    const ViewButton buttons[] = {
        {"pb_widget_3DFrontView", QStringLiteral("前"), 378},
        {"pb_widget_3DMaxLeftView", QStringLiteral("侧"), 408},
        {"pb_widget_3DMaxTopView", QStringLiteral("俯"), 438},
        {"pb_widget_3DMax", QString(), 468},
    };
    for (const ViewButton &b : buttons) {
        auto *pb = new QPushButton(b.text, this);
        pb->setObjectName(QLatin1String(b.name));
        pb->setGeometry(b.x, 698, 28, 20);
        // NoFocus keeps the view buttons out of the tab chain and stops them taking focus from the
        // input fields.
        pb->setFocusPolicy(Qt::NoFocus);
    }
    // Found by object name because the loop keeps no pointers; the name must match the table's
    // entry or this pointer is null.
    auto *max = findChild<QPushButton *>(QStringLiteral("pb_widget_3DMax"));
    max->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    max->setToolTip(QStringLiteral("放大/还原"));
    m_3d2d = new QCheckBox(QStringLiteral("三维轮廓"), this);
    m_3d2d->setObjectName(QStringLiteral("cb_3d2d"));
    m_3d2d->setGeometry(504, 698, 100, 20);
    // Checked at start; the report pages read this box through the outline3D hook.
    m_3d2d->setChecked(true);
}

void NoFramMain::buildCameras()
{
    // Each camera area is a label with an empty zero-margin layout, so fillPlace can add a frame
    // widget that covers it; fillPlace also clears the caption because the place is a QLabel.
    auto camera = [this](const char *name, const QString &caption, const QRect &geometry) {
        auto *l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(geometry);
        l->setAlignment(Qt::AlignCenter);
        l->setAutoFillBackground(true);
        l->setStyleSheet(QStringLiteral("background-color: rgb(12, 20, 32); color: rgb(140, 160, 190);"
                                        " border: 1px solid rgba(160, 190, 230, 120);"));
        auto *v = new QVBoxLayout(l);
        v->setContentsMargins(0, 0, 0, 0);
        return l;
    };
    m_frontCamera = camera("widget_FrontCamera", QStringLiteral("一号相机"), {904, 92, 370, 200});
    m_rearCamera = camera("widget_RearCamera", QStringLiteral("二号相机"), {904, 296, 370, 200});
    // The two small image areas start hidden; buildReportPages hands them to the report pages as
    // their picture labels.
    m_frontImage = camera("widget_FrontImage", QString(), {904, 500, 183, 122});
    m_rearImage = camera("widget_RearImage", QString(), {1091, 500, 183, 122});
    m_frontImage->hide();
    m_rearImage->hide();
}

// Returns tb_Start; buildForm does not use the returned widget.
QWidget *NoFramMain::buildActions()
{
    tb_Start = toolButton(this, "tb_Start", QStringLiteral("开始测量"), {904, 626, 120, 90});
    tb_Start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    tb_Start->setIconSize(QSize(40, 40));
    tb_Start->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tb_Start->setShortcut(Qt::Key_F5);
    // Start, next, save and print start disabled; the two browse buttons start enabled.
    tb_Start->setEnabled(false);
    // "&N", "&S" and "&P" give the buttons Alt-key mnemonics.
    tb_next = toolButton(this, "tb_next", QStringLiteral("下一次测量&N"), {1028, 626, 120, 42});
    tb_next->setEnabled(false);
    tb_save = toolButton(this, "tb_save", QStringLiteral("保存&S"), {1152, 626, 60, 42});
    tb_save->setEnabled(false);
    tb_print = toolButton(this, "tb_print", QStringLiteral("打印&P"), {1214, 626, 60, 42});
    tb_print->setEnabled(false);
    tb_back = toolButton(this, "tb_back", QStringLiteral("查看上一组检测"), {1028, 672, 122, 42});
    tb_gonext = toolButton(this, "tb_gonext", QStringLiteral("查看下一组检测"), {1152, 672, 122, 42});
    // autoRaise off so the frame is drawn, and the "action" property selects the blue button rules
    // of the style sheet.
    for (QToolButton *b : {tb_Start, tb_next, tb_save, tb_print, tb_back, tb_gonext}) {
        b->setAutoRaise(false);
        b->setProperty("action", true);
    }
    return tb_Start;
}

void NoFramMain::setUpGauge()
{
    QCircularBar *g = m_gauge;
    // The bar runs from 210 to −30, a 240-degree sweep, over values 0 to 100, with the start value
    // 20.
    g->setStartAngle(210);
    g->setEndAngle(-30);
    g->setBarSize(6);
    g->setMinValue(0);
    g->setMaxValue(100);
    g->setValue(20);
    g->setPrecision(1);
    g->setSteps(20);
    g->setForeground(QColor(0, 240, 0, 255));
    g->setThreshold(100);
    g->setThresholdEnabled(false);
    g->setLabel(QString());
    g->setCircularBarEnabled(true);
    g->setNumericIndicatorEnabled(false);
    g->setCoverGlassEnabled(true);
}

// Links each named input to the next in entry order. A missing name breaks the chain at that
// point: previous becomes null, so the widget after it is not linked to the one before, e.g. a
// missing "le_VIN" leaves cb_PlateNoType and le_VehicleOwner unlinked. Only the declared fields
// are listed; the "_m" fields keep their default order.
void NoFramMain::setTabOrderOfInputs()
{
    // The order in which the vehicle's data are entered.
    const char *const order[] = {
        "cb_VehicleType", "le_plateNo", "cb_PlateNoType", "le_VIN", "le_VehicleOwner",
        "cb_CheckType", "le_Serialnumber", "le_CheckNo", "le_length", "le_width", "le_height",
        "le_LeftFender", "le_RightFender", "le_CargoboxLength", "le_CargoboxWidth",
        "le_CargoboxHeight", "le_TotalWeight", "le_AxisDis1", "le_AxisDis2", "le_AxisDis3",
        "le_AxisDis4"};
    QWidget *previous = nullptr;
    for (const char *name : order) {
        QWidget *w = findChild<QWidget *>(QLatin1String(name));
        if (previous && w)
            setTabOrder(previous, w);
        previous = w;
    }
}

void NoFramMain::buildPages()
{
    // The pages are created after the form so they paint above it; each starts at the hidden
    // geometry.
    m_users = new UserManagementPage(this);
    m_users->setAutoFillBackground(true);
    m_users->setGeometry(pageHiddenGeometry());
    m_settings = new SystemSettingPage(this);
    m_settings->setGeometry(pageHiddenGeometry());
    m_reportPage = overlayPage(this, "widget_ReportQuery", QStringLiteral("数据查询"));
    m_previewPage = overlayPage(this, "widget_PrintPreview", QStringLiteral("打印预览"));
    m_calibrationPage = overlayPage(this, "widget_Calibration", QStringLiteral("标定辅助"));

    // Each page closes from its own corner as well as by its toolbar button and Escape;
    // the record query and the print preview have their own return and close buttons.
    const std::pair<QWidget *, Page> pages[] = {
        {m_users, Page::Users}, {m_settings, Page::SystemSetting}, {m_calibrationPage, Page::Calibration}};
    // The return button sits in each page's top right corner. The Page value is copied into p so
    // each lambda captures its own page.
    for (const auto &[page, which] : pages) {
        auto *back = new QPushButton(QStringLiteral("返回"), page);
        back->setObjectName(QStringLiteral("pb_PageBack"));
        back->setGeometry(1186, 4, 86, 28);
        const Page p = which;
        connect(back, &QPushButton::clicked, this, [this, p] { togglePage(p); });
    }

    buildReportPages();

    // The change-user panel: collapsed to height 0 until a page asks for an administrator.
    m_changeUserPage = new QWidget(this);
    m_changeUserPage->setObjectName(QStringLiteral("widget_ChangeUser"));
    m_changeUserPage->setAutoFillBackground(true);
    // Starts with height 0 and hidden; it is created after every other page, so when opened it
    // lies above them all.
    m_changeUserPage->setGeometry(0, 20, 1280, 0);
    auto *outer = new QVBoxLayout(m_changeUserPage);
    auto *box = new QGroupBox(QStringLiteral("请管理员登录"), m_changeUserPage);
    box->setFixedSize(380, 200);
    auto *g = new QGridLayout(box);
    m_changeUserName = lineEdit(box, "username");
    m_changeUserName->setPlaceholderText(QStringLiteral("请输入用户名"));
    m_changeUserPassword = lineEdit(box, "passwd");
    m_changeUserPassword->setPlaceholderText(QStringLiteral("请输入密码"));
    // Password echo hides the typed characters.
    m_changeUserPassword->setEchoMode(QLineEdit::Password);
    m_wrongName = label(box, "wrongname", QStringLiteral("用户名不匹配"));
    m_wrongPassword = label(box, "wrongpwd", QStringLiteral("密码错误"));
    for (QLabel *l : {m_wrongName, m_wrongPassword}) {
        l->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        l->hide();
    }
    auto *login = new QPushButton(QStringLiteral("登录"), box);
    login->setObjectName(QStringLiteral("pb_ChangeUserLogin"));
    login->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("取消"), box);
    cancel->setObjectName(QStringLiteral("pb_ChangeUserCancel"));
    g->addWidget(label(box, nullptr, QStringLiteral("用户名")), 0, 0);
    g->addWidget(m_changeUserName, 0, 1);
    g->addWidget(m_wrongName, 0, 2);
    g->addWidget(label(box, nullptr, QStringLiteral("密码")), 1, 0);
    g->addWidget(m_changeUserPassword, 1, 1);
    g->addWidget(m_wrongPassword, 1, 2);
    g->addWidget(login, 2, 1);
    g->addWidget(cancel, 2, 2);
    outer->addWidget(box, 0, Qt::AlignCenter);
    connect(login, &QPushButton::clicked, this, &NoFramMain::ChangeUserLogin);
    // Enter in the password field logs in as the login button does.
    connect(m_changeUserPassword, &QLineEdit::returnPressed, this, &NoFramMain::ChangeUserLogin);
    // Cancel goes through the same toggle as the change-user request, which closes the panel.
    connect(cancel, &QPushButton::clicked, this, &NoFramMain::widgetChangeUserInOut);
    m_changeUserPage->hide();
}

// Must run after the report and preview places exist (fillPlace finds them by name) and after
// buildCameras, whose image labels are handed over below.
void NoFramMain::buildReportPages()
{
    // Created without a parent; fillPlace reparents them into their places.
    auto *query = new ReportQueryPage;
    auto *preview = new PrintPreviewPage;
    fillPlace(QStringLiteral("widget_ReportQuery"), query);
    fillPlace(QStringLiteral("widget_PrintPreview"), preview);
    // Zero margins so the pages fill their places edge to edge.
    for (QWidget *place : {m_reportPage, m_previewPage})
        place->layout()->setContentsMargins(0, 0, 0, 0);
    ReportPages::Hooks hooks;
    // The lambda's deduced return type is a value, so the report pages get a copy of the form, not
    // a reference to it.
    hooks.readForm = [this] { return m_form; };
    // Replaces the whole form, then pushes it so the widgets show the loaded record.
    hooks.writeForm = [this](const VehicleForm &form) {
        m_form = form;
        pushForm();
    };
    // Null-checked, so the hook answers false if the check box does not exist.
    hooks.outline3D = [this] { return m_3d2d && m_3d2d->isChecked(); };
    hooks.showStoredRecording = [this](const QString &path) { showStoredRecording(path); };
    hooks.slidePanel = [this](QWidget *panel, const QRect &to) { animatePage(panel, to); };
    m_reportPages = new ReportPages(query, m_reportPage, preview, m_previewPage, std::move(hooks), this);
    m_reportPages->setPictureLabels(m_frontImage, m_rearImage);
    // messages() goes through m_flow, so the workflow must exist before the form is built.
    m_reportPages->setMessages(&messages());
}

// A linear search over the six places; any other name, including a settings tab, gives null. The
// casts give the initializer list one element type, since the camera places are QLabel pointers.
QWidget *NoFramMain::place(const QString &objectName) const
{
    for (QWidget *w : {m_view3D, static_cast<QWidget *>(m_frontCamera), static_cast<QWidget *>(m_rearCamera),
                       m_reportPage, m_previewPage, m_calibrationPage})
        if (w && w->objectName() == objectName)
            return w;
    return nullptr;
}

// An unknown name or null content does nothing. Every place has a layout (overlay page, 3D area,
// camera label), which the addWidget below needs; a second fill adds its content beside the first.
void NoFramMain::fillPlace(const QString &objectName, QWidget *content)
{
    QWidget *w = place(objectName);
    if (!w || !content)
        return;
    // FindDirectChildrenOnly keeps a "placeholder" label inside earlier content from being
    // deleted. deleteLater removes the label only when control returns to the event loop.
    if (auto *placeholder = w->findChild<QLabel *>(QStringLiteral("placeholder"), Qt::FindDirectChildrenOnly))
        placeholder->deleteLater();
    if (auto *camera = qobject_cast<QLabel *>(w))
        camera->setText(QString());
    content->setParent(w);
    w->layout()->addWidget(content);
    content->show();
    // The page's own return button stays above what is put in.
    if (auto *back = w->findChild<QPushButton *>(QStringLiteral("pb_PageBack"), Qt::FindDirectChildrenOnly))
        back->raise();
}

// ---- binding -----------------------------------------------------------------------------

void NoFramMain::bindForm()
{
    // For each text field whose widget exists, typing writes straight into the form's member. The
    // form is then first taken from the widget, so at bind time the widgets are the source. The
    // connections use this as context, so they end with the window.
    for (const auto &[name, field] : m_form.textFields()) {
        auto *edit = findChild<QLineEdit *>(name);
        if (!edit)
            continue;
        FormField *f = field;
        // A programmatic change from pushForm comes with signals blocked; everything else
        // (typing, a completer, a paste) lands in the form.
        connect(edit, &QLineEdit::textChanged, this, [f](const QString &t) { f->text = t; });
        f->text = edit->text();
    }
    for (const auto &[name, choice] : m_form.choices()) {
        auto *box = findChild<QComboBox *>(name);
        if (!box)
            continue;
        FormChoice *c = choice;
        // For an editable box the text comes from editTextChanged, which also carries typed text
        // that is no list item; a non-editable box's text always follows its index.
        connect(box, &QComboBox::currentIndexChanged, this, [c, box](int index) {
            c->index = index;
            if (!box->isEditable())
                c->text = box->currentText();
        });
        if (box->isEditable())
            connect(box, &QComboBox::editTextChanged, this, [c](const QString &t) { c->text = t; });
        // Initial sync from the widget, as for the text fields.
        c->index = box->currentIndex();
        c->text = box->currentText();
    }
    // The status line is shown, never edited.
    m_form.lb_InfoLabel.text = lb_InfoLabel->text();
}

// Makes the widgets match the form, the reverse of bindForm. Fields without a widget of their name
// are skipped.
void NoFramMain::pushForm()
{
    for (const auto &[name, field] : m_form.textFields()) {
        QWidget *w = findChild<QWidget *>(name);
        if (!w)
            continue;
        // Blocking signals keeps the textChanged lambdas from bindForm from writing the pushed
        // text back into the form.
        const QSignalBlocker block(w);
        if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // Text is rewritten only when it differs, because setText also moves the edit's cursor
            // and clears its undo history.
            if (edit->text() != field->text)
                edit->setText(field->text);
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            if (l->text() != field->text) {
                l->setText(field->text);
                // Only a real change of the status line is logged, so a repeated push does not
                // repeat the message.
                if (l == lb_InfoLabel)
                    qCInfo(lcStatus).noquote() << field->text;
            }
        }
        // Enabled and visible are applied on every push, even when the text is unchanged.
        w->setEnabled(field->enabled);
        w->setHidden(!field->visible);
    }
    for (const auto &[name, choice] : m_form.choices()) {
        auto *box = findChild<QComboBox *>(name);
        if (!box)
            continue;
        const QSignalBlocker block(box);
        // An index at or past the item count is not applied, leaving the box's current item as it
        // is.
        if (choice->index != box->currentIndex() && choice->index < box->count())
            box->setCurrentIndex(choice->index);
        // The edit text is set after the index because a new index replaces the edit text; a typed
        // type that is no list item is then restored.
        if (box->isEditable() && box->currentText() != choice->text)
            box->setEditText(choice->text);
        box->setEnabled(choice->enabled);
        box->setHidden(!choice->visible);
    }
    // A group's captions follow its first declared field.
    const std::pair<const FormField *, QStringList> groups[] = {
        {&m_form.le_LeftFender,
         {QStringLiteral("LeftFender"), QStringLiteral("RightFender")}},
        {&m_form.le_CargoboxLength,
         {QStringLiteral("CargoboxLength"), QStringLiteral("CargoboxWidth"), QStringLiteral("CargoboxHeight")}},
        {&m_form.le_TotalWeight, {QStringLiteral("TotalWeight")}},
        {&m_form.le_AxisDis1, {QStringLiteral("AxisDis")}},
    };
    for (const auto &[first, items] : groups) {
        for (const QString &item : items)
            for (const QString &prefix : {QStringLiteral("label_"), QStringLiteral("unit_"), QStringLiteral("verdict_")})
                for (const QString &suffix : {QString(), QStringLiteral("_m")})
                    if (QWidget *w = findChild<QWidget *>(prefix + item + suffix))
                        w->setHidden(!first->visible);
    }
    // The axle-distance indicator, the weight button and the start-axle caption follow the
    // visibility of the field they belong to.
    if (QWidget *w = findChild<QWidget *>(QStringLiteral("cb_MeasureAxisDistance")))
        w->setHidden(!m_form.le_AxisDis1.visible);
    if (tb_GetWeight)
        tb_GetWeight->setHidden(!m_form.le_TotalWeight.visible);
    if (QWidget *w = findChild<QWidget *>(QStringLiteral("label_StartEndAxis")))
        w->setHidden(!m_form.cb_StartAxis.visible);
}
