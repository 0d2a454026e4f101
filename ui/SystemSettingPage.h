#pragma once
// The settings page of the main window (administrators only): four tabs, "用户信息",
// "联网设置", "  设备参数  " and "路径设置". A plain field is bound to its key: it shows the
// stored value (or its default) and writes the key as soon as it changes. The switches
// whose change does more than store a key (network modes, auto check, measuring items,
// axle distance, kingpin, weighing) are created here and connected by the main window to
// its own slots.
#include "config/SettingsKeys.h"

#include <QHash>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;

class SystemSettingPage : public QWidget
{
    Q_OBJECT
public:
    enum Tab { UserInfo = 0, Network = 1, Devices = 2, Paths = 3 };

    explicit SystemSettingPage(QWidget *parent = nullptr);

    QTabWidget *tabs() const { return m_tabs; }
    // A tab's page; other parts of the station may add their own fields to its layout.
    QWidget *tab(Tab t) const;

    // Station name and lane code as the page holds them now (SETTING row, read at start).
    QString stationName() const;
    QString lineCode() const;
    // Reads the SETTING row into the two fields.
    void loadStationSetting();

    // The line edit bound to `key`, or nullptr.
    QLineEdit *fieldOf(const config::Key &key) const;

    // Switches the main window connects to its own slots.
    QCheckBox *connectNet() const { return m_connectNet; }
    QCheckBox *commandFileMode() const { return m_commandFileMode; }
    QCheckBox *autoCheck() const { return m_autoCheck; }
    QCheckBox *measureFender() const { return m_measureFender; }
    QCheckBox *measureCargobox() const { return m_measureCargobox; }
    QCheckBox *measureAxisDistance() const { return m_axisDistance; }
    QCheckBox *measurePinPos() const { return m_pinPos; }
    QCheckBox *measureWeight() const { return m_measureWeight; }
    QCheckBox *measureWeightAuto() const { return m_checkWeight; }
    QLineEdit *weightFileField() const { return m_weightFile; }
    QLineEdit *commandFileField() const { return m_commandFile; }

public slots:
    // "设置" of "用户信息": stores station name and lane code in SETTING.
    void saveStationSetting();
    // Folder chooser "指定指令缓存路径" for the command folder.
    void GetCommandFilePath();
    void SetCommandFilePath(const QString &path);
    // File chooser "获得整备质量数据文件" for the weight file.
    void GetWeigthDataFile();
    void SetWeigthDataFile(const QString &path);
    // Folder chooser for the picture cache folder.
    void GetImagePath();

signals:
    // The lane code changed (SETTING row or an order file), for the record number.
    void lineCodeChanged(const QString &code);

private:
    QWidget *buildUserInfoTab();
    QWidget *buildNetworkTab();
    QWidget *buildDevicesTab();
    QWidget *buildPathsTab();
    QLineEdit *bind(const config::Key &key, const char *objectName, bool numeric = false);
    QCheckBox *boolBox(const config::Key &key, const char *objectName, const QString &text);
    void store(const config::Key &key, const QString &text);

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_dept = nullptr;
    QLineEdit *m_linecode = nullptr;
    QPushButton *m_setStation = nullptr;
    QCheckBox *m_connectNet = nullptr;
    QCheckBox *m_commandFileMode = nullptr;
    QCheckBox *m_autoCheck = nullptr;
    QLineEdit *m_commandFile = nullptr;
    QCheckBox *m_measureFender = nullptr;
    QCheckBox *m_measureCargobox = nullptr;
    QCheckBox *m_axisDistance = nullptr;
    QCheckBox *m_pinPos = nullptr;
    QCheckBox *m_measureWeight = nullptr;
    QCheckBox *m_checkWeight = nullptr;
    QLineEdit *m_weightFile = nullptr;
    QLineEdit *m_imagePath = nullptr;
    QRadioButton *m_absolute = nullptr;
    QRadioButton *m_relative = nullptr;
    QHash<QString, QLineEdit *> m_fields; // by key path
};
