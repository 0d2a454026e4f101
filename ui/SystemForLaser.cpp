/*
 * Runs the frameless login dialog that comes before the main window. changeUserLogin receives the
 * two fields and the two hidden error labels and decides whether the typed name and password pass.
 * On success, the local-control checkbox is written both to the global NetworkControlMode and to
 * the Netmode setting, the factory creates the main window, and the dialog accepts. Mouse presses
 * go to the frameless helper first, so it can claim presses in the resize band.
 */
#include "ui/SystemForLaser.h"

#include "config/StationSettings.h"
#include "station/state/StationState.h"
#include "ui/ChangeUserLogin.h"
#include "ui/FramelessHitTest.h"
#include "ui/UiLog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlDatabase>
#include <QVBoxLayout>

SystemForLaser::SystemForLaser(MainWindowFactory mainWindow, QWidget *parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint)
    , m_mainWindow(std::move(mainWindow))
{
    setObjectName(QStringLiteral("SystemForLaser"));
    setWindowTitle(QStringLiteral("车辆外廓尺寸测量系统"));
    setFixedSize(420, 288);

    auto *title = new QLabel(QStringLiteral("车辆外廓尺寸测量系统"), this);
    title->setObjectName(QStringLiteral("lb_Title"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPointSize(f.pointSize() + 6);
    f.setBold(true);
    title->setFont(f);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("le_UserName"));
    m_name->setPlaceholderText(QStringLiteral("请输入用户名"));
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("le_Password"));
    m_password->setPlaceholderText(QStringLiteral("请输入密码"));
    m_password->setEchoMode(QLineEdit::Password);

    m_wrongName = new QLabel(QStringLiteral("用户名不匹配"), this);
    m_wrongName->setObjectName(QStringLiteral("lb_WrongName"));
    m_wrongPassword = new QLabel(QStringLiteral("密码错误"), this);
    m_wrongPassword->setObjectName(QStringLiteral("lb_WrongPassword"));
    // Both error labels start hidden and red; changeUserLogin is given them on each login attempt.
    for (QLabel *l : {m_wrongName, m_wrongPassword}) {
        l->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        l->hide();
    }

    m_localControl = new QCheckBox(QStringLiteral("本地控制模式"), this);
    m_localControl->setObjectName(QStringLiteral("cb_LocalControl"));
    // The box starts from the stored Netmode flag, which login() writes, so the last login's
    // choice is offered again.
    m_localControl->setChecked(StationSettings::boolValue(keys::Netmode));

    m_login = new QPushButton(QStringLiteral("登录"), this);
    m_login->setObjectName(QStringLiteral("pb_Login"));
    // Login is the dialog's default button, so Enter in either field logs in. Exit has autoDefault
    // off, so it never becomes the Enter target while it has focus.
    m_login->setDefault(true);
    m_exit = new QPushButton(QStringLiteral("退出"), this);
    m_exit->setObjectName(QStringLiteral("pb_Exit"));
    m_exit->setAutoDefault(false);

    auto *form = new QGridLayout;
    form->addWidget(m_name, 0, 0);
    form->addWidget(m_wrongName, 0, 1);
    form->addWidget(m_password, 1, 0);
    form->addWidget(m_wrongPassword, 1, 1);
    form->addWidget(m_localControl, 2, 0);
    form->setColumnMinimumWidth(1, 90);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_login);
    buttons->addWidget(m_exit);
    buttons->addStretch();
    auto *outer = new QVBoxLayout(this);
    // Margins wider than the resize band keep the band free of child widgets.
    outer->setContentsMargins(40, 30, 40, 30);
    outer->addWidget(title);
    outer->addStretch();
    outer->addLayout(form);
    outer->addStretch();
    outer->addLayout(buttons);

    connect(m_login, &QPushButton::clicked, this, &SystemForLaser::login);
    // Exit closes the dialog without accepting, so exec() returns Rejected and no main window is
    // created.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::close);
}

void SystemForLaser::login()
{
    if (!changeUserLogin(m_name, m_password, m_wrongName, m_wrongPassword)) {
        // isVisibleTo reports whether changeUserLogin left the wrong-name label shown, even while
        // the dialog itself is hidden. Only that case logs the available SQL drivers.
        if (m_wrongName->isVisibleTo(this))
            qCInfo(lcLogin) << "no such user; SQL drivers available:" << QSqlDatabase::drivers();
        return;
    }

    const bool local = m_localControl->isChecked();
    // A checked local-control box means network control is off. The global gets the inverse, and
    // the setting stores "1" for local and "0" otherwise.
    NetworkControlMode = !local;
    StationSettings::setValue(keys::Netmode, local ? QStringLiteral("1") : QStringLiteral("0"));
    // An empty factory is allowed and skips the main window, and a null window from the factory is
    // skipped too; accept() runs in either case.
    if (m_mainWindow) {
        if (QWidget *w = m_mainWindow())
            w->show();
    }
    accept();
}

void SystemForLaser::mousePressEvent(QMouseEvent *event)
{
    // Only presses that the frameless helper does not take reach the base handler.
    if (!frameless::handlePress(this, event))
        QDialog::mousePressEvent(event);
}
