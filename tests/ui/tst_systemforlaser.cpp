// The login dialog driven by key clicks on the offscreen platform.
#include "config/StationSettings.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/ChangeUserLogin.h"
#include "ui/FramelessHitTest.h"
#include "ui/SystemForLaser.h"

#include "RecordingPresenter.h"
#include "station/StationSandbox.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

using frameless::Region;
// Declared so that Region can be a data column in hitTest_data and be fetched with QFETCH.
Q_DECLARE_METATYPE(frameless::Region)

class TestSystemForLaser : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<StationSandbox> m_box;
    // Counts the main windows the factory has built; a successful login builds exactly one, and a
    // failed or cancelled one builds none.
    int m_windowsMade = 0;

    // Each call counts itself and returns a bare QWidget with WA_DeleteOnClose, which cleanup
    // closes and so deletes.
    SystemForLaser::MainWindowFactory factory()
    {
        return [this]() -> QWidget * {
            ++m_windowsMade;
            auto *w = new QWidget;
            w->setAttribute(Qt::WA_DeleteOnClose);
            return w;
        };
    }

    // Both fields are cleared first so that a second call in the same test replaces the earlier
    // text instead of appending to it.
    static void type(SystemForLaser &d, const QString &name, const QString &password)
    {
        d.userNameEdit()->clear();
        d.passwordEdit()->clear();
        QTest::keyClicks(d.userNameEdit(), name);
        QTest::keyClicks(d.passwordEdit(), password);
    }

private slots:
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        // The sandbox database supplies the USERS rows the login checks against;
        // hostileInputIsHarmless expects 3 of them.
        QVERIFY(StationDatabase::open());
        m_windowsMade = 0;
        // The login writes both of these globals, so they are reset before every test.
        CurrentUser = {};
        NetworkControlMode = false;
    }
    void cleanup()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->testAttribute(Qt::WA_DeleteOnClose))
                w->close();
        StationDatabase::close();
        m_box.reset();
    }

    void looksAsDesigned()
    {
        SystemForLaser d(factory());
        // The size is fixed (minimum equals maximum) at 420x288, the same size that hitTest_data
        // assumes.
        QCOMPARE(d.size(), QSize(420, 288));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(d.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(d.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(d.windowTitle(), QString("车辆外廓尺寸测量系统"));
        QCOMPARE(d.userNameEdit()->placeholderText(), QString("请输入用户名"));
        QCOMPARE(d.passwordEdit()->placeholderText(), QString("请输入密码"));
        QCOMPARE(d.passwordEdit()->echoMode(), QLineEdit::Password);
        QCOMPARE(d.wrongNameLabel()->text(), QString("用户名不匹配"));
        QCOMPARE(d.wrongPasswordLabel()->text(), QString("密码错误"));
        QCOMPARE(d.localControlBox()->text(), QString("本地控制模式"));
        QCOMPARE(d.loginButton()->text(), QString("登录"));
        QCOMPARE(d.exitButton()->text(), QString("退出"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!d.wrongNameLabel()->isVisible());
        QVERIFY(!d.wrongPasswordLabel()->isVisible());
    }

    void checkBoxFollowsNetmode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("ticked");
        // The box is ticked when the key is missing or "1", and unticked when it is "0" or a bool
        // false.
        QTest::newRow("missing") << QVariant() << true;
        QTest::newRow("1") << QVariant("1") << true;
        QTest::newRow("0") << QVariant("0") << false;
        QTest::newRow("bool false") << QVariant(false) << false;
    }
    void checkBoxFollowsNetmode()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, ticked);
        // The "missing" row writes nothing, so the key stays absent.
        if (stored.isValid())
            StationSettings::setValue(keys::Netmode, stored);
        SystemForLaser d(factory());
        QCOMPARE(d.localControlBox()->isChecked(), ticked);
    }

    void wrongPasswordShowsOnlyItsLabel()
    {
        SystemForLaser d(factory());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // An unknown name shows only the name label; then a known name with a wrong password shows
        // only the password label, which also hides the name label left over from the first try.
        type(d, "nobody", "x");
        QTest::mouseClick(d.loginButton(), Qt::LeftButton);
        QVERIFY(d.wrongNameLabel()->isVisible());
        QVERIFY(!d.wrongPasswordLabel()->isVisible());

        type(d, "admin", "wrong");
        QTest::mouseClick(d.loginButton(), Qt::LeftButton);
        QVERIFY(d.wrongPasswordLabel()->isVisible());
        QVERIFY(!d.wrongNameLabel()->isVisible());
        QVERIFY(d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(m_windowsMade, 0);
        QCOMPARE(CurrentUser.id, 0);
    }

    void hostileInputIsHarmless_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        // Each name carries SQL fragments and must simply count as an unknown user name.
        QTest::newRow("quote or") << "' or '1'='1" << "' or '1'='1";
        QTest::newRow("comment") << "admin'--" << "x";
        QTest::newRow("statement") << "x'; drop table USERS; --" << "\"; delete from USERS;";
        QTest::newRow("keywords") << "SELECT * FROM USERS" << "UNION SELECT";
    }
    void hostileInputIsHarmless()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        SystemForLaser d(factory());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        type(d, name, password);
        QCOMPARE(d.userNameEdit()->text(), name);
        // Return in the password field submits the form just like the login button does.
        QTest::keyClick(d.passwordEdit(), Qt::Key_Return);
        QVERIFY(d.wrongNameLabel()->isVisible());
        QCOMPARE(m_windowsMade, 0);
        // The USERS table still holds its 3 rows, so no statement hidden in the input ran.
        QSqlQuery q("select count(*) from USERS");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 3);
    }

    void loginWithLocalControl_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::newRow("local control") << true;
        QTest::newRow("network control") << false;
    }
    void loginWithLocalControl()
    {
        QFETCH(bool, tick);
        // Netmode "1" means the local-control box is ticked, so the stored value is the opposite
        // of tick; the click below then flips the box to tick.
        StationSettings::setValue(keys::Netmode, tick ? "0" : "1");
        SystemForLaser d(factory());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.localControlBox()->isChecked(), !tick);
        // The click lands 5 px in from the box's left edge, at half its height.
        QTest::mouseClick(d.localControlBox(), Qt::LeftButton,{}, QPoint(5, d.localControlBox()->height() / 2));
        QCOMPARE(d.localControlBox()->isChecked(), tick);
        type(d, "test", "Dimensor1004");
        QTest::keyClick(d.passwordEdit(), Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QVERIFY(!d.isVisible());
        QCOMPARE(m_windowsMade, 1);
        QCOMPARE(CurrentUser.id, 1004);
        QCOMPARE(CurrentUser.name, QString("test"));
        QCOMPARE(CurrentUser.permission, QString("用户"));
        // Network control mode is on exactly when the local-control box is left unticked.
        QCOMPARE(NetworkControlMode, !tick);
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, StationSettings::organisationName(),
                    StationSettings::applicationName());
        // The login writes the box's state back, the opposite of what was stored before, which
        // shows that the write happened.
        QCOMPARE(s.value("V1.0/Netmode").toString(), QString(tick ? "1" : "0"));
        QVERIFY(!d.wrongNameLabel()->isVisible());
        QVERIFY(!d.wrongPasswordLabel()->isVisible());
    }

    void changeUserCheck()
    {
        // changeUserLogin only needs two line edits and two labels, so a bare page carries them
        // without the dialog.
        QWidget page;
        auto *username = new QLineEdit(&page);
        auto *passwd = new QLineEdit(&page);
        auto *wrongname = new QLabel("用户名不匹配", &page);
        auto *wrongpwd = new QLabel("密码错误", &page);
        wrongname->hide();
        wrongpwd->hide();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        CurrentUser = {1004, "test", "用户"};
        QTest::keyClicks(username, "admin");
        QTest::keyClicks(passwd, "Dimensor1004");
        // Admin's name with test's password is refused: only the password label shows and
        // CurrentUser stays 1004; the right password then switches to 1001 with administrator
        // rights.
        QVERIFY(!changeUserLogin(username, passwd, wrongname, wrongpwd));
        QVERIFY(wrongpwd->isVisible() && !wrongname->isVisible());
        QCOMPARE(CurrentUser.id, 1004);
        passwd->clear();
        QTest::keyClicks(passwd, "Dimensor1001");
        QVERIFY(changeUserLogin(username, passwd, wrongname, wrongpwd));
        QVERIFY(!wrongpwd->isVisible() && !wrongname->isVisible());
        QCOMPARE(CurrentUser.id, 1001);
        QCOMPARE(CurrentUser.permission, QString("管理员"));
        QVERIFY(page.isVisible());
        QCOMPARE(m_windowsMade, 0);
    }

    void exitCloses()
    {
        SystemForLaser d(factory());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The exit button hides the dialog with Rejected and builds no window.
        QTest::mouseClick(d.exitButton(), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(d.result(), int(QDialog::Rejected));
        QCOMPARE(m_windowsMade, 0);
    }

    void hitTest_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<bool>("overChild");
        QTest::addColumn<Region>("region");
        // A point over a child is always Client; other empty points are Caption, so the window can
        // be dragged by empty space.
        QTest::newRow("child") << QPoint(20, 100) << true << Region::Client;
        QTest::newRow("empty middle") << QPoint(200, 140) << false << Region::Caption;
        QTest::newRow("outside band") << QPoint(10, 100) << false << Region::Caption;
        QTest::newRow("before band") << QPoint(17, 100) << false << Region::Caption;
        // The left band covers x 18 to 22 (17 and 23 fall outside it); the right, top and bottom
        // bands lie the same distance in from the last pixel, 419 or 287; a point inside two bands
        // gives a corner.
        QTest::newRow("left 18") << QPoint(18, 100) << false << Region::Left;
        QTest::newRow("left 22") << QPoint(22, 100) << false << Region::Left;
        QTest::newRow("after band") << QPoint(23, 100) << false << Region::Caption;
        QTest::newRow("right") << QPoint(419 - 20, 100) << false << Region::Right;
        QTest::newRow("top") << QPoint(200, 19) << false << Region::Top;
        QTest::newRow("bottom") << QPoint(200, 287 - 21) << false << Region::Bottom;
        QTest::newRow("top left") << QPoint(20, 20) << false << Region::TopLeft;
        QTest::newRow("top right") << QPoint(419 - 18, 22) << false << Region::TopRight;
        QTest::newRow("bottom left") << QPoint(22, 287 - 22) << false << Region::BottomLeft;
        QTest::newRow("bottom right") << QPoint(419 - 20, 287 - 20) << false << Region::BottomRight;
    }
    void hitTest()
    {
        QFETCH(QPoint, pos);
        QFETCH(bool, overChild);
        QFETCH(Region, region);
        // The function takes a size and a point rather than a widget, so each row is checked
        // without showing any window.
        QCOMPARE(frameless::hitTest(QSize(420, 288), pos, overChild), region);
    }

    // No child widget may lie in the bands x 18 to 22 or in their mirror at width-1-x; otherwise a
    // point there would count as over a child and could not reach the resize regions.
    void resizeBandsHoldNoWidgets()
    {
        SystemForLaser d(factory());
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        for (int x = 18; x <= 22; ++x)
            for (int y = 0; y < d.height(); y += 4)
                QVERIFY2(!d.childAt(x, y) && !d.childAt(d.width() - 1 - x, y), qPrintable(QString::number(y)));
    }
};

QTEST_MAIN(TestSystemForLaser)
#include "tst_systemforlaser.moc"
