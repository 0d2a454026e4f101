#pragma once
// The settings of the "联网设置" tab that belong to the outside parties, without widgets:
// the window's slots call these with the widget's new value.
#include <QString>
#include <functional>

class IntegrationSettings
{
public:
    // cb_CommandFileMode "命令响应联网工作方式": CommandFileMode at once, "V1.0/CommandNetmode".
    static void CommandNetChecked(bool on);
    // cb_ConnectNet "自主联网工作方式": ReportToSupervision at once, "V1.0/ConnectNetmode".
    static void ConnectNetChecked(bool on);
    // cb_AutoCheck "自动测量": stores "V1.0/AutoCheck" ("1"/"0"); the window keeps its flag.
    static void setAutoCheck(bool on);

    // tb_GetCommandFile: `chooseFolder(title, current)` shows the folder chooser (the
    // window's) and returns the choice, empty when cancelled. Returns the folder now in
    // force, which goes into edit_CommandFile.
    static QString dialogTitle() { return QStringLiteral("指定指令缓存路径"); }
    static QString GetCommandFilePath(const std::function<QString(const QString &, const QString &)> &chooseFolder);
    // edit_CommandFile changed: stored, in force at once.
    static void SetCommandFilePath(const QString &path);
    static QString commandFilePath();

    // Stored for the next start (the running client keeps what it read at start-up).
    static void setEndpoint(const QString &text);
    static void setJkxlh(const QString &text);
    // Shown and stored; they enter no request.
    static void setSoap_action(const QString &text);
    static void setSoap_action_w(const QString &text);
    static void setJkid(const QString &text);
    static void setWebKey(const QString &text);
};
