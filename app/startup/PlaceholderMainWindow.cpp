/*
 * Builds a plain window that shows the logged-in user's name and permission and the control mode,
 * with one button that closes it. It measures nothing.
 */
#include "app/startup/PlaceholderMainWindow.h"

#include "station/state/StationState.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderMainWindow::PlaceholderMainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PlaceholderMainWindow"));
    // The quit button calls close(), and this attribute makes that close also delete the window,
    // so its creator never deletes it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("车辆外廓尺寸测量系统"));
    auto *text = new QLabel(
        QStringLiteral("登录成功，测量员：%1（%2）\n%3\n测量主界面尚未包含在本版本中。")
            .arg(CurrentUser.name, CurrentUser.permission,
                 NetworkControlMode ? QStringLiteral("网络控制模式") : QStringLiteral("本地控制模式")),
        this);
    text->setObjectName(QStringLiteral("lb_Placeholder"));
    text->setAlignment(Qt::AlignCenter);
    auto *quit = new QPushButton(QStringLiteral("退出系统"), this);
    quit->setObjectName(QStringLiteral("tb_Exit"));
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(quit, 0, Qt::AlignCenter);
    resize(480, 240);
}
