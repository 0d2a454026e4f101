/*
 * Builds the administrator settings page as four tabs and keeps most fields tied to stored
 * settings. Most text fields come from bind, which loads the stored value and writes every
 * acceptable edit back through store. Checkboxes come from boolBox and only show the stored flag
 * when built. The station name and lane code are read from the SETTING table and saved to it only
 * when the button is pressed. The command-file and weight-file fields save on each change through
 * their own slots, and their choose buttons only fill in the field.
 */
#include "ui/SystemSettingPage.h"

#include "config/StationSettings.h"
#include "integration/IntegrationSettings.h"
#include "ui/StationSettingSave.h"
#include "ui/UiLog.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QDoubleValidator>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates a titled group box with a form layout inside and returns the layout through form. Labels
// are right-aligned so the fields line up.
QGroupBox *group(const QString &title, QWidget *parent, QFormLayout **form)
{
    auto *box = new QGroupBox(title, parent);
    *form = new QFormLayout(box);
    (*form)->setLabelAlignment(Qt::AlignRight);
    return box;
}

QWidget *withButton(QLineEdit *edit, QToolButton *button)
{
    // Returns a row with no margins, the edit stretched and the button at its own size beside it.
    // Both widgets are moved into the row, so once the row is added to a form they belong to it.
    auto *row = new QWidget(edit->parentWidget());
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    edit->setParent(row);
    button->setParent(row);
    h->addWidget(edit, 1);
    h->addWidget(button);
    return row;
}

} // namespace

SystemSettingPage::SystemSettingPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_SystemSetting"));
    setAutoFillBackground(true);
    auto *v = new QVBoxLayout(this);
    auto *note = new QLabel(QStringLiteral("注意仅管理员可对此页修改，数据保存到注册表"), this);
    note->setObjectName(QStringLiteral("lb_SettingNote"));
    note->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0);"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabWidget_Setting"));
    m_tabs->addTab(buildUserInfoTab(), QStringLiteral("用户信息"));
    m_tabs->addTab(buildNetworkTab(), QStringLiteral("联网设置"));
    m_tabs->addTab(buildDevicesTab(), QStringLiteral("  设备参数  "));
    m_tabs->addTab(buildPathsTab(), QStringLiteral("路径设置"));
    v->addWidget(m_tabs, 1);
    v->addWidget(note);
}

// Looks a tab up by position, using the Tab value as the index, so the Tab values must follow the
// addTab order in the constructor. An out-of-range value gives null.
QWidget *SystemSettingPage::tab(Tab t) const
{
    return m_tabs->widget(int(t));
}

// Creates a line edit for one stored setting. It starts with the stored text, numeric fields
// accept only whole numbers from 0 to 99999999, each change that passes goes to store, and the
// edit is registered under the key's path for fieldOf.
QLineEdit *SystemSettingPage::bind(const config::Key &key, const char *objectName, bool numeric)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(QLatin1String(objectName));
    if (numeric)
        edit->setValidator(new QIntValidator(0, 99999999, edit));
    edit->setText(StationSettings::stringValue(key));
    // The key's address is captured, so the key must outlive the page; store also compares keys by
    // address.
    const config::Key *k = &key;
    connect(edit, &QLineEdit::textChanged, this, [this, k, edit, numeric](const QString &text) {
        // A number being retyped is stored once it is one again.
        if (numeric && !edit->hasAcceptableInput())
            return;
        store(*k, text);
    });
    // Registered by the key's path string, so fieldOf can find this edit from the key alone.
    m_fields.insert(QLatin1String(key.path), edit);
    return edit;
}

QCheckBox *SystemSettingPage::boolBox(const config::Key &key, const char *objectName, const QString &text)
{
    // Only reads the flag; this helper connects the box to no store.
    auto *box = new QCheckBox(text, this);
    box->setObjectName(QLatin1String(objectName));
    box->setChecked(StationSettings::boolValue(key));
    return box;
}

void SystemSettingPage::store(const config::Key &key, const QString &text)
{
    // For INI-stored keys the type written depends on the key. LimitVelocity is written as a
    // double and CmlComPortPage as unsigned. Int keys get the decimal string of toInt, so "0042"
    // becomes "42" and "" becomes "0". Anything else gets the raw text. Keys in other stores
    // always get the raw text.
    if (key.store == config::Store::Ini) {
        // Keys are matched by address, so only the keys:: objects themselves, not copies of them,
        // take these branches.
        if (&key == &keys::LimitVelocity)
            StationSettings::setValue(key, text.toDouble());
        else if (&key == &keys::CmlComPortPage)
            StationSettings::setValue(key, text.toUInt());
        else if (key.type == config::Type::Int)
            StationSettings::setValue(key, QString::number(text.toInt()));
        else
            StationSettings::setValue(key, text);
    } else {
        StationSettings::setValue(key, text);
    }
}

QLineEdit *SystemSettingPage::fieldOf(const config::Key &key) const
{
    // Returns null for a key never passed to bind, so each lookup, such as the WebKey one, must
    // come after that key's bind call.
    return m_fields.value(QLatin1String(key.path));
}

// ---- 用户信息 -------------------------------------------------------------------------

QWidget *SystemSettingPage::buildUserInfoTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_UserInfo"));
    QFormLayout *form = nullptr;
    QGroupBox *box = group(QStringLiteral("检测单位"), page, &form);
    m_dept = new QLineEdit(box);
    m_dept->setObjectName(QStringLiteral("edit_dept"));
    m_dept->setPlaceholderText(QStringLiteral("请填写检测单位名称，此名称将出现在打印报表上"));
    m_dept->setMinimumWidth(420);
    m_linecode = new QLineEdit(box);
    m_linecode->setObjectName(QStringLiteral("edit_linecode"));
    m_setStation = new QPushButton(QStringLiteral("设置"), box);
    m_setStation->setObjectName(QStringLiteral("pb_SetStation"));
    form->addRow(QStringLiteral("单位名称"), m_dept);
    form->addRow(QStringLiteral("检测线代号"), m_linecode);
    // The empty label keeps the button under the field column.
    form->addRow(QString(), m_setStation);
    connect(m_setStation, &QPushButton::clicked, this, &SystemSettingPage::saveStationSetting);
    // Connected before loadStationSetting runs, so loading a stored lane code also reaches
    // lineCodeChanged.
    connect(m_linecode, &QLineEdit::textChanged, this, &SystemSettingPage::lineCodeChanged);
    box->setMaximumWidth(720);
    auto *v = new QVBoxLayout(page);
    v->addWidget(box);
    v->addStretch(1);
    loadStationSetting();
    return page;
}

void SystemSettingPage::loadStationSetting()
{
    // Uses the default database connection. On a query error the fields stay empty and only a
    // warning is logged.
    QSqlQuery q;
    // Only the row with id '2014' is read; if no such row exists, the fields stay empty.
    if (!q.exec(QStringLiteral("select dept, linecode from SETTING where id = '2014'"))) {
        qCWarning(lcSettings) << "SETTING cannot be read:" << q.lastError().text();
        return;
    }
    if (q.next()) {
        m_dept->setText(q.value(0).toString());
        m_linecode->setText(q.value(1).toString());
    }
}

// This and lineCode return the text as currently typed, whether it has been saved or not.
QString SystemSettingPage::stationName() const
{
    return m_dept->text();
}

QString SystemSettingPage::lineCode() const
{
    return m_linecode->text();
}

// The :: prefix reaches the free function of the same name, which this member would otherwise
// hide. The fields are saved as they are now, and the helper's result is not used here.
void SystemSettingPage::saveStationSetting()
{
    ::saveStationSetting(this, m_dept->text(), m_linecode->text());
}

// ---- 联网设置 -------------------------------------------------------------------------

QWidget *SystemSettingPage::buildNetworkTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_Network"));
    auto *grid = new QGridLayout(page);

    QFormLayout *web = nullptr;
    QGroupBox *webBox = group(QStringLiteral("监管平台"), page, &web);
    m_connectNet = boolBox(keys::ConnectNetmode, "cb_ConnectNet", QStringLiteral("自主联网工作方式"));
    web->addRow(m_connectNet);
    web->addRow(QStringLiteral("服务地址"), bind(keys::Endpoint, "leendpoint"));
    web->addRow(QStringLiteral("接口序列号"), bind(keys::Jkxlh, "lejkxlh"));
    web->addRow(QStringLiteral("查询动作"), bind(keys::Soap_action, "lesoap_action"));
    web->addRow(QStringLiteral("写入动作"), bind(keys::Soap_action_w, "lesoap_action_w"));
    web->addRow(QStringLiteral("接口标识"), bind(keys::WebJkid, "lejkid"));
    web->addRow(QStringLiteral("接口密钥"), bind(keys::WebKey, "lekey"));
    web->addRow(QStringLiteral("检验机构编号"), bind(keys::Jyjgbh, "lejyjgbh"));
    web->addRow(QStringLiteral("检测设备编号"), bind(keys::Gwjysbbh, "legwjysbbh"));
    // The key shows as dots except while it is being edited. The lookup works because bind
    // registered this field in the row above.
    fieldOf(keys::WebKey)->setEchoMode(QLineEdit::PasswordEchoOnEdit);

    QFormLayout *host = nullptr;
    QGroupBox *hostBox = group(QStringLiteral("控制主机"), page, &host);
    host->addRow(QStringLiteral("主机地址"), bind(keys::ServerIP, "edit_ServerIP"));
    host->addRow(QStringLiteral("主机端口"), bind(keys::ServerPort, "edit_ServerPort", true));
    host->addRow(QStringLiteral("本机地址"), bind(keys::LocalIP, "edit_LocalIP"));
    host->addRow(QStringLiteral("本机端口"), bind(keys::LocalPort, "edit_LocalPort", true));

    QFormLayout *files = nullptr;
    QGroupBox *fileBox = group(QStringLiteral("指令文件"), page, &files);
    m_commandFileMode = boolBox(keys::CommandNetmode, "cb_CommandFileMode", QStringLiteral("命令响应联网工作方式"));
    m_autoCheck = boolBox(keys::AutoCheck, "cb_AutoCheck", QStringLiteral("自动测量"));
    m_commandFile = new QLineEdit(fileBox);
    m_commandFile->setObjectName(QStringLiteral("edit_CommandFile"));
    // This field is not bound; it is saved by SetCommandFilePath through IntegrationSettings
    // rather than through store.
    m_commandFile->setText(StationSettings::stringValue(keys::CommandNetFilePath));
    auto *choose = new QToolButton(fileBox);
    choose->setObjectName(QStringLiteral("tb_GetCommandFile"));
    choose->setText(QStringLiteral("..."));
    files->addRow(m_commandFileMode);
    files->addRow(m_autoCheck);
    files->addRow(QStringLiteral("指令缓存路径"), withButton(m_commandFile, choose));
    connect(choose, &QToolButton::clicked, this, &SystemSettingPage::GetCommandFilePath);
    // Every change, whether typed or set by the chooser, is saved at once.
    connect(m_commandFile, &QLineEdit::textChanged, this, &SystemSettingPage::SetCommandFilePath);

    // The platform group spans both rows of the left column, and the host and file groups stack on
    // the right. Row 2 takes the spare height so the groups stay at the top.
    grid->addWidget(webBox, 0, 0, 2, 1);
    grid->addWidget(hostBox, 0, 1);
    grid->addWidget(fileBox, 1, 1);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 2);
    grid->setRowStretch(2, 1);
    return page;
}

void SystemSettingPage::GetCommandFilePath()
{
    // IntegrationSettings chooses the title and starting folder and receives the folder dialog as
    // a callback. Its result is put into the field as it is, and that setText then saves it
    // through SetCommandFilePath.
    m_commandFile->setText(IntegrationSettings::GetCommandFilePath([this](const QString &title, const QString &current) {
        return QFileDialog::getExistingDirectory(this, title, current);
    }));
}

void SystemSettingPage::SetCommandFilePath(const QString &path)
{
    IntegrationSettings::SetCommandFilePath(path);
}

// ---- 设备参数 -------------------------------------------------------------------------

QWidget *SystemSettingPage::buildDevicesTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_Devices"));
    auto *grid = new QGridLayout(page);

    QFormLayout *scanners = nullptr;
    QGroupBox *scannerBox = group(QStringLiteral("激光雷达"), page, &scanners);
    scanners->addRow(QStringLiteral("左侧雷达地址"), bind(keys::IPLeft, "edit_IPLeft"));
    scanners->addRow(QStringLiteral("右侧雷达地址"), bind(keys::IPRight, "edit_IPRight"));
    scanners->addRow(QStringLiteral("侧雷达端口"), bind(keys::Port, "edit_Port", true));
    scanners->addRow(QStringLiteral("前方雷达地址"), bind(keys::IPFront, "edit_IPFront"));
    scanners->addRow(QStringLiteral("前方雷达端口"), bind(keys::FrontPort, "edit_FrontPort", true));
    // Validated as a whole number here, and written as unsigned by store's special case for this
    // key.
    scanners->addRow(QStringLiteral("光幕串口"), bind(keys::CmlComPortPage, "edit_CmlComPort", true));

    QFormLayout *led = nullptr;
    QGroupBox *ledBox = group(QStringLiteral("LED显示屏"), page, &led);
    led->addRow(QStringLiteral("显示屏类型"), bind(keys::LEDType, "edit_LedType", true));
    led->addRow(QStringLiteral("串口号"), bind(keys::LEDPort, "edit_LedComPort", true));
    led->addRow(QStringLiteral("波特率"), bind(keys::LEDBaudrate, "edit_LedBaud", true));
    // Bound as non-numeric, so bind installs no integer validator; the double validator set below
    // applies instead, and store writes this key as a double.
    QLineEdit *limit = bind(keys::LimitVelocity, "edit_LimitVelocity");
    limit->setValidator(new QDoubleValidator(0, 100000, 3, limit));
    led->addRow(QStringLiteral("限定车速(mm/s)"), limit);

    QFormLayout *cameras = nullptr;
    QGroupBox *cameraBox = group(QStringLiteral("相机"), page, &cameras);
    cameras->addRow(QStringLiteral("一号相机地址"), bind(keys::FrontCameraIP, "edit_CameraIP1"));
    cameras->addRow(QStringLiteral("二号相机地址"), bind(keys::RearCameraIP, "edit_CameraIP2"));
    cameras->addRow(QStringLiteral("用户名"), bind(keys::CameraUser, "edit_CameraUser"));
    QLineEdit *password = bind(keys::CameraPassword, "edit_CameraPassword");
    password->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    cameras->addRow(QStringLiteral("密码"), password);

    QFormLayout *axle = nullptr;
    QGroupBox *axleBox = group(QStringLiteral("轴距测量"), page, &axle);
    m_axisDistance = boolBox(keys::CheckAxisDisatnce, "cb_CheckAxisDistance", QStringLiteral("启用轴距测量"));
    m_pinPos = boolBox(keys::AxisMeasurePinPos, "cb_AxisMeasurePinPos", QStringLiteral("测量牵引销位置"));
    axle->addRow(m_axisDistance);
    axle->addRow(m_pinPos);
    axle->addRow(QStringLiteral("销轴偏移(mm)"), bind(keys::OffsetWheelPin, "edit_OffsetWheelPin", true));
    axle->addRow(QStringLiteral("轴距仪串口"), bind(keys::AxisDistancePort, "edit_AxisDistancePort", true));
    axle->addRow(QStringLiteral("波特率"), bind(keys::AxisDistanceBaud, "edit_AxisDistanceBaud", true));

    QFormLayout *weight = nullptr;
    QGroupBox *weightBox = group(QStringLiteral("整备质量"), page, &weight);
    m_measureWeight = boolBox(keys::MeasureWeight, "cb_MeasureWeight", QStringLiteral("启用整备质量测量"));
    m_checkWeight = boolBox(keys::CheckWeight, "cb_CheckWeight", QStringLiteral("自动读取称重仪表"));
    m_checkWeight->setEnabled(m_measureWeight->isChecked());
    weight->addRow(m_measureWeight);
    weight->addRow(m_checkWeight);
    weight->addRow(QStringLiteral("称重仪串口"), bind(keys::WeightComPort, "edit_WeightComPort", true));
    weight->addRow(QStringLiteral("波特率"), bind(keys::WeightBaud, "edit_WeightBaud", true));
    m_weightFile = new QLineEdit(weightBox);
    m_weightFile->setObjectName(QStringLiteral("edit_WeightFile"));
    // Saved through SetWeigthDataFile on each change rather than through bind.
    m_weightFile->setText(StationSettings::stringValue(keys::MeasureWeightFile));
    auto *chooseWeight = new QToolButton(weightBox);
    chooseWeight->setObjectName(QStringLiteral("tb_GetWeightFile"));
    chooseWeight->setText(QStringLiteral("..."));
    weight->addRow(QStringLiteral("质量数据文件"), withButton(m_weightFile, chooseWeight));
    connect(chooseWeight, &QToolButton::clicked, this, &SystemSettingPage::GetWeigthDataFile);
    connect(m_weightFile, &QLineEdit::textChanged, this, &SystemSettingPage::SetWeigthDataFile);

    QFormLayout *items = nullptr;
    QGroupBox *itemBox = group(QStringLiteral("测量选项"), page, &items);
    m_measureFender = boolBox(keys::MeasureFender, "cb_MeasureFender", QStringLiteral("计算货车栏板高度"));
    m_measureCargobox = boolBox(keys::MeasureCargobox, "cb_MeasureCargobox", QStringLiteral("计算货车车厢尺寸"));
    items->addRow(m_measureFender);
    items->addRow(m_measureCargobox);
    m_absolute = new QRadioButton(QStringLiteral("绝对"), itemBox);
    m_absolute->setObjectName(QStringLiteral("rb_MeasureAbsolute"));
    m_relative = new QRadioButton(QStringLiteral("相对"), itemBox);
    m_relative->setObjectName(QStringLiteral("rb_MeasureRelative"));
    (StationSettings::intValue(keys::MeasureMethod) == 2 ? m_relative : m_absolute)->setChecked(true);
    auto *method = new QWidget(itemBox);
    auto *mh = new QHBoxLayout(method);
    mh->setContentsMargins(0, 0, 0, 0);
    mh->addWidget(m_absolute);
    mh->addWidget(m_relative);
    mh->addStretch(1);
    items->addRow(QStringLiteral("长度测量方式"), method);
    // Only the relative button is connected. The two buttons share a parent and so are mutually
    // exclusive, which means toggling either one flips relative: relative stores 2 and absolute
    // stores 1.
    connect(m_relative, &QRadioButton::toggled, this,
            [](bool relative) { StationSettings::setValue(keys::MeasureMethod, relative ? 2 : 1); });

    // Left column: scanners, LED and cameras. Right column: axle, weight and options. Row 3
    // absorbs the spare height.
    grid->addWidget(scannerBox, 0, 0);
    grid->addWidget(ledBox, 1, 0);
    grid->addWidget(cameraBox, 2, 0);
    grid->addWidget(axleBox, 0, 1);
    grid->addWidget(weightBox, 1, 1);
    grid->addWidget(itemBox, 2, 1);
    grid->setRowStretch(3, 1);
    return page;
}

void SystemSettingPage::GetWeigthDataFile()
{
    // Opens in the dialog's default folder rather than next to the stored file. A cancel returns
    // empty text and leaves the field unchanged.
    const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("获得整备质量数据文件"),
                                                      QString(), QStringLiteral("File (*.*)"));
    if (!file.isEmpty())
        m_weightFile->setText(file);
}

void SystemSettingPage::SetWeigthDataFile(const QString &path)
{
    // Saves on every change, including the empty text left when the field is cleared.
    StationSettings::setValue(keys::MeasureWeightFile, path);
}

// ---- 路径设置 -------------------------------------------------------------------------

QWidget *SystemSettingPage::buildPathsTab()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("tab_Paths"));
    QFormLayout *form = nullptr;
    QGroupBox *box = group(QStringLiteral("路径"), page, &form);
    // This field is bound, so edits save through store and the chooser only sets the text.
    m_imagePath = bind(keys::ImagePath, "edit_ImagePath");
    m_imagePath->setMinimumWidth(420);
    auto *choose = new QToolButton(box);
    choose->setObjectName(QStringLiteral("tb_GetImagePath"));
    choose->setText(QStringLiteral("..."));
    form->addRow(QStringLiteral("图片缓存路径"), withButton(m_imagePath, choose));
    box->setMaximumWidth(720);
    connect(choose, &QToolButton::clicked, this, &SystemSettingPage::GetImagePath);
    auto *v = new QVBoxLayout(page);
    v->addWidget(box);
    v->addStretch(1);
    return page;
}

void SystemSettingPage::GetImagePath()
{
    // Opens at the folder currently in the field; a cancel returns empty text and keeps the old
    // path.
    const QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("图片缓存路径"),
                                                          m_imagePath->text());
    if (!dir.isEmpty())
        m_imagePath->setText(dir);
}
