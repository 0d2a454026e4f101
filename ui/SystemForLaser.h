#pragma once
// The login dialog shown before the main window.
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SystemForLaser : public QDialog
{
    Q_OBJECT
public:
    // Creates and shows the main window after a successful login; the window must look
    // after its own lifetime (it lives until the program ends).
    using MainWindowFactory = std::function<QWidget *()>;

    explicit SystemForLaser(MainWindowFactory mainWindow, QWidget *parent = nullptr);

    QLineEdit *userNameEdit() const { return m_name; }
    QLineEdit *passwordEdit() const { return m_password; }
    QLabel *wrongNameLabel() const { return m_wrongName; }
    QLabel *wrongPasswordLabel() const { return m_wrongPassword; }
    QCheckBox *localControlBox() const { return m_localControl; }
    QPushButton *loginButton() const { return m_login; }
    QPushButton *exitButton() const { return m_exit; }

public slots:
    void login();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    MainWindowFactory m_mainWindow;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_wrongName = nullptr;
    QLabel *m_wrongPassword = nullptr;
    QCheckBox *m_localControl = nullptr;
    QPushButton *m_login = nullptr;
    QPushButton *m_exit = nullptr;
};
