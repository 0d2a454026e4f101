// The main window's form and navigation, headless: regions with their names and texts,
// the input restrictions, the named places, the pages with the administrator rule,
// Escape and Control+Alt+T, and the binding of every VehicleForm field to its widget.
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/NoFramMain.h"
#include "ui/SystemSettingPage.h"
#include "views/QCircularBar.h"

#include "RecordingPresenter.h"
#include "station/StationSandbox.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

// Qt Test runs each private slot as a test, with init before and cleanup after every test and
// every data row, so each test builds its own window on a fresh sandbox, database and message
// recorder; a slot ending in `_data` fills the rows that the test of the same name reads with
// QFETCH.
class TestNoFramMain : public QObject
{
    Q_OBJECT
private:
    // Created in init and dropped last in cleanup, after the database is closed, so the database
    // never outlives the sandbox it was opened in.
    std::unique_ptr<StationSandbox> m_box;
    // Not owned here: RecordingPresenter::install hands ownership to MessagePresenter, and cleanup
    // installs nullptr in its place, so the pointer must not be used after cleanup.
    RecordingPresenter *m_boxes = nullptr;
    // Created by open rather than init, so a test can choose the permission first; cleanup resets
    // it before the presenter and database go, so the window never runs without them.
    std::unique_ptr<NoFramMain> m_window;

    // Any permission other than AdministratorPermission gets user 1004 "test", so tests pass
    // OrdinaryUserPermission to reach the change-user path. A QVERIFY failing inside this helper
    // only returns from open; the calling test goes on with the failure already recorded.
    void open(const QString &permission = AdministratorPermission)
    {
        CurrentUser = {permission == AdministratorPermission ? 1001 : 1004,
                       permission == AdministratorPermission ? "admin" : "test", permission};
        NoFramMainOptions options;
        // An installer that sets nothing leaves the engine without devices, and the services are
        // empty, so only the form and its navigation run.
        options.installDevices = [](Dimensor &) {};
        m_window = std::make_unique<NoFramMain>(StationServices{}, options);
        m_window->show();
        // Waits until the window is mapped, so the geometries, clicks and key events below act on
        // a shown window.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    // findChild searches all descendants by object name and returns null when no widget of type T
    // has that name; tests that might meet an absent widget check the pointer first.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }

private slots:
    // NetworkControlMode is a global that another test could leave set, so each test starts with
    // it off.
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
        m_boxes = RecordingPresenter::install();
        NetworkControlMode = false;
    }
    // Tears down in the reverse order of init and open: window, presenter, database, then sandbox.
    void cleanup()
    {
        m_window.reset();
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        m_box.reset();
    }

    // Each picture fills its place: no style icon that exists only in a smaller size.
    void iconsFillTheirPlaces_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"tb_Aid", "tb_ReportQuery", "tb_Preview", "tb_UserManagement", "tb_SystemSetting",
                                 "tb_Exit", "tb_TestOffline", "tb_SystemInit", "tb_BuildBackground", "tb_LeftScaner",
                                 "tb_FrontScaner", "tb_RightScaner"})
            QTest::newRow(name) << name;
    }
    void iconsFillTheirPlaces()
    {
        // For each toolbar button, actualSize returns no more than the size asked for; an equal
        // result means the icon has a picture at least as large as the button's icon size, so it
        // is not drawn smaller than its place.
        QFETCH(QString, name);
        open();
        auto *b = child<QToolButton>(name);
        QVERIFY(b);
        QVERIFY(!b->icon().isNull());
        QCOMPARE(b->icon().actualSize(b->iconSize()), b->iconSize());
    }

    void regions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("title") << "label" << "-- 机动车外廓尺寸测量系统2.0 --";
        QTest::newRow("aid") << "tb_Aid" << "标定辅助";
        QTest::newRow("query") << "tb_ReportQuery" << "数据查询";
        QTest::newRow("users") << "tb_UserManagement" << "用户管理";
        QTest::newRow("settings") << "tb_SystemSetting" << "系统设定";
        QTest::newRow("exit") << "tb_Exit" << "退出系统";
        QTest::newRow("preview") << "tb_Preview" << "打印预览";
        QTest::newRow("start/stop") << "tb_SystemInit" << "系统启动";
        QTest::newRow("background") << "tb_BuildBackground" << "创建背景";
        QTest::newRow("vehicle info") << "tb_QueryVehicleInfo" << "获取信息";
        QTest::newRow("weight") << "tb_GetWeight" << "获取质量";
        QTest::newRow("start") << "tb_Start" << "开始测量";
        // The ampersand is kept in the compared text: it is stored in the button text and marks
        // the Alt shortcut letter.
        QTest::newRow("save") << "tb_save" << "保存&S";
        QTest::newRow("print") << "tb_print" << "打印&P";
        QTest::newRow("next") << "tb_next" << "下一次测量&N";
        QTest::newRow("back") << "tb_back" << "查看上一组检测";
        QTest::newRow("forward") << "tb_gonext" << "查看下一组检测";
        QTest::newRow("declared") << "groupBox_Declared" << "车辆标准尺寸";
        QTest::newRow("measured") << "groupBox_Measured" << "仪器测量结果";
        QTest::newRow("camera 1") << "widget_FrontCamera" << "一号相机";
        QTest::newRow("camera 2") << "widget_RearCamera" << "二号相机";
        QTest::newRow("front view") << "pb_widget_3DFrontView" << "前";
        QTest::newRow("side view") << "pb_widget_3DMaxLeftView" << "侧";
        QTest::newRow("top view") << "pb_widget_3DMaxTopView" << "俯";
        QTest::newRow("outline") << "cb_3d2d" << "三维轮廓";
        QTest::newRow("side boards") << "label_LeftFender" << "左 挡 板";
        QTest::newRow("axles") << "label_AxisDis" << "轴    距";
        QTest::newRow("curb mass") << "unit_TotalWeight" << "千克";
    }
    // Each row names a widget and the text it must show; open runs per row, so every row gets a
    // fresh window.
    void regions()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        open();
        QWidget *w = child(name);
        QVERIFY2(w, qPrintable(name));
        QString shown;
        // The text is read from whichever of the three widget kinds matches; a widget of any other
        // kind leaves `shown` empty, and the compare then fails.
        if (auto *b = qobject_cast<QAbstractButton *>(w))
            shown = b->text();
        else if (auto *l = qobject_cast<QLabel *>(w))
            shown = l->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            shown = g->title();
        QCOMPARE(shown, text);
    }

    // Checks that each listed object exists, then the tooltips, placeholders, combo contents,
    // settings tabs, the initially hidden parts and the window flags.
    void namedParts()
    {
        open();
        for (const char *name : {"tb_minum", "tb_close", "tb_LeftScaner", "tb_FrontScaner", "tb_RightScaner",
                                 "RoundBar6", "lb_InfoLabel", "le_surveyor", "widget_3D", "pb_widget_3DMax",
                                 "widget_FrontImage", "widget_RearImage", "widget_Users", "widget_SystemSetting",
                                 "tabWidget_Setting", "widget_ReportQuery", "widget_PrintPreview",
                                 "widget_Calibration", "widget_ChangeUser", "pb_ChangeUserCancel", "username",
                                 "passwd", "wrongname", "wrongpwd", "tb_TestOffline", "cb_StartAxis",
                                 "label_StartEndAxis", "cb_MeasureAxisDistance"})
            QVERIFY2(child(QLatin1String(name)), name);
        QCOMPARE(child<QAbstractButton>("tb_LeftScaner")->toolTip(), QString("左侧雷达"));
        QCOMPARE(child<QAbstractButton>("tb_FrontScaner")->toolTip(), QString("前方雷达"));
        QCOMPARE(child<QAbstractButton>("tb_RightScaner")->toolTip(), QString("右侧雷达"));
        QCOMPARE(child<QLineEdit>("le_length")->placeholderText(), QString("请输入车辆长度"));
        QCOMPARE(child<QLineEdit>("le_width")->placeholderText(), QString("请输入车辆宽度"));
        QCOMPARE(child<QLineEdit>("le_height")->placeholderText(), QString("请输入车辆高度"));
        auto *plateTypes = child<QComboBox>("cb_PlateNoType");
        QCOMPARE(plateTypes->count(), 28);
        // Item 24 reads "25" and item 27 reads "99", so the list is not simply 1 to 28.
        QCOMPARE(plateTypes->itemText(24), QString("25"));
        QCOMPARE(plateTypes->itemText(27), QString("99"));
        QCOMPARE(child<QComboBox>("cb_CheckType")->itemText(1), QString("新车检测"));
        auto *tabs = child<QTabWidget>("tabWidget_Setting");
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QString("用户信息"));
        QCOMPARE(tabs->tabText(1), QString("联网设置"));
        // The surrounding spaces are part of this tab's text and must match exactly.
        QCOMPARE(tabs->tabText(2), QString("  设备参数  "));
        QCOMPARE(tabs->tabText(3), QString("路径设置"));
        // Hidden at start.
        for (const char *name : {"widget_FrontImage", "widget_RearImage", "tb_TestOffline", "cb_StartAxis",
                                 "label_StartEndAxis", "wrongname", "wrongpwd"})
            QVERIFY2(child(QLatin1String(name))->isHidden(), name);
        QCOMPARE(child<QLineEdit>("le_surveyor")->text(), QString("admin"));
        // Masking the flags keeps only the frameless bit, so other window flags do not affect the
        // comparison.
        QCOMPARE(m_window->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        // StationStatusCode is atomic and read with load(); the test expects 1 once the window is
        // open.
        QCOMPARE(StationStatusCode.load(), 1);
    }

    void inputRestrictions_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("letter in length") << "le_length" << "12a3" << "123";
        // Seven digits keep only the first six: the length field accepts at most six characters.
        QTest::newRow("seven digits") << "le_length" << "1234567" << "123456";
        QTest::newRow("six digits") << "le_width" << "250000" << "250000";
        QTest::newRow("side board") << "le_LeftFender" << "x600" << "600";
        QTest::newRow("cargo width") << "le_CargoboxWidth" << "2-300" << "2300";
        // "12.5" keeps "125": the dot is refused like a letter, so these fields accept whole
        // digits only.
        QTest::newRow("curb mass") << "le_TotalWeight" << "12.5" << "125";
        QTest::newRow("axle 4") << "le_AxisDis4" << "1350b" << "1350";
        QTest::newRow("measured height") << "le_height_m" << "39a99" << "3999";
        // The plate field has no restriction: letters, digits and the dash are all kept.
        QTest::newRow("plate is free text") << "le_plateNo" << "A-12x45" << "A-12x45";
    }
    void inputRestrictions()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        open();
        auto *edit = child<QLineEdit>(field);
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), kept);
        // The same text must also reach the VehicleForm field, so typing updates the form without
        // a pushForm.
        QCOMPARE(m_window->form().textField(field)->text, kept);
    }

    // Checks both directions for every form field: setText on a widget updates the form at once,
    // while form changes to text, enabled and visible reach the widget only through pushForm.
    void everyFieldRoundTrips()
    {
        open();
        VehicleForm &form = m_window->form();
        for (const auto &[name, field] : form.textFields()) {
            auto *edit = child<QLineEdit>(name);
            if (!edit)
                continue; // the status line is a label, the weight file sits on the settings page
            edit->setText("4321");
            QCOMPARE(field->text, QString("4321"));
            field->text = "1234";
            field->enabled = false;
            m_window->pushForm();
            QCOMPARE(edit->text(), QString("1234"));
            QVERIFY2(!edit->isEnabled(), qPrintable(name));
            field->enabled = true;
            field->visible = false;
            m_window->pushForm();
            QVERIFY2(edit->isHidden(), qPrintable(name));
            // Visibility is restored and pushed, so the field is shown again before the next field
            // is checked.
            field->visible = true;
            m_window->pushForm();
        }
        for (const auto &[name, choice] : form.choices()) {
            auto *box = child<QComboBox>(name);
            QVERIFY2(box, qPrintable(name));
            // Boxes with fewer than two items are skipped, since index 1 would not exist.
            if (box->count() > 1) {
                box->setCurrentIndex(1);
                QCOMPARE(choice->index, 1);
                choice->index = 0;
                m_window->pushForm();
                QCOMPARE(box->currentIndex(), 0);
            }
        }
        // The editable type box carries what is typed.
        child<QComboBox>("cb_VehicleType")->lineEdit()->clear();
        QTest::keyClicks(child<QComboBox>("cb_VehicleType")->lineEdit(), "H21");
        QCOMPARE(form.cb_VehicleType.text, QString("H21"));
        form.cb_VehicleType.text = "K33 小型轿车";
        m_window->pushForm();
        QCOMPARE(child<QComboBox>("cb_VehicleType")->currentText(), QString("K33 小型轿车"));
        // A group's captions follow its first declared field.
        form.le_LeftFender.visible = false;
        m_window->pushForm();
        QVERIFY(child("label_LeftFender")->isHidden());
        QVERIFY(child("label_RightFender_m")->isHidden());
        form.le_AxisDis1.visible = false;
        m_window->pushForm();
        QVERIFY(child("cb_MeasureAxisDistance")->isHidden());
        // Showing cb_StartAxis brings label_StartEndAxis back, although it is hidden at start.
        form.cb_StartAxis.visible = true;
        m_window->pushForm();
        QVERIFY(!child("label_StartEndAxis")->isHidden());
    }

    // Each label is created without a parent; fillPlace reparents it into the named place's
    // layout, so the window deletes it when cleanup resets the window.
    void namedPlaceTakesContent()
    {
        open();
        for (const char *place : {"widget_3D", "widget_FrontCamera", "widget_RearCamera", "widget_ReportQuery",
                                  "widget_PrintPreview", "widget_Calibration"}) {
            auto *content = new QLabel(QStringLiteral("content"));
            content->setObjectName("filled");
            m_window->fillPlace(QLatin1String(place), content);
            QCOMPARE(content->parentWidget(), m_window->place(QLatin1String(place)));
            QVERIFY(m_window->place(QLatin1String(place))->layout()->indexOf(content) >= 0);
        }
        // An unknown name yields a null place instead of a widget.
        QVERIFY(!m_window->place("nowhere"));
    }

    void administratorOpensPagesDirectly_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("page");
        QTest::newRow("users") << "tb_UserManagement" << "widget_Users";
        QTest::newRow("settings") << "tb_SystemSetting" << "widget_SystemSetting";
        QTest::newRow("calibration") << "tb_Aid" << "widget_Calibration";
        QTest::newRow("query") << "tb_ReportQuery" << "widget_ReportQuery";
        QTest::newRow("preview") << "tb_Preview" << "widget_PrintPreview";
    }
    void administratorOpensPagesDirectly()
    {
        QFETCH(QString, button);
        QFETCH(QString, page);
        open();
        QTest::mouseClick(child<QAbstractButton>(button), Qt::LeftButton);
        // QTRY_COMPARE polls because the page slides in over time; it is done once the geometry
        // equals pageShownGeometry.
        QTRY_COMPARE(child(page)->geometry(), NoFramMain::pageShownGeometry());
        QVERIFY(!m_window->isChangeUserShown());
        // Escape slides it out again.
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE(child(page)->geometry(), NoFramMain::pageHiddenGeometry());
    }

    // A click from an ordinary user opens the change-user panel and remembers the requested page;
    // that page stays hidden until an administrator logs in.
    void ordinaryUserLogsInAsAdministratorFirst()
    {
        open(OrdinaryUserPermission);
        QTest::mouseClick(child<QAbstractButton>("tb_UserManagement"), Qt::LeftButton);
        QVERIFY(m_window->isChangeUserShown());
        QCOMPARE(m_window->changeUserRequest(), NoFramMain::Page::Users);
        // The panel's open geometry is 1280 × 720 placed 20 pixels below the window's top edge.
        QTRY_COMPARE(child("widget_ChangeUser")->geometry(), QRect(0, 20, 1280, 720));
        QCOMPARE(child("widget_Users")->geometry(), NoFramMain::pageHiddenGeometry());
        // A wrong password only shows its label.
        QTest::keyClicks(child("username"), "admin");
        QTest::keyClicks(child("passwd"), "wrong");
        QTest::mouseClick(child<QAbstractButton>("pb_ChangeUserLogin"), Qt::LeftButton);
        // After a wrong password the wrongpwd label appears and the panel stays open; the user
        // does not change.
        QVERIFY(!child("wrongpwd")->isHidden());
        QVERIFY(m_window->isChangeUserShown());
        child<QLineEdit>("passwd")->clear();
        QTest::keyClicks(child("passwd"), "Dimensor1001");
        QTest::mouseClick(child<QAbstractButton>("pb_ChangeUserLogin"), Qt::LeftButton);
        // A correct login switches CurrentUser to 1001, fills the surveyor field, slides in the
        // remembered page and collapses the panel to height 0.
        QCOMPARE(CurrentUser.id, 1001);
        QCOMPARE(child<QLineEdit>("le_surveyor")->text(), QString("admin"));
        QTRY_COMPARE(child("widget_Users")->geometry(), NoFramMain::pageShownGeometry());
        QTRY_COMPARE(child("widget_ChangeUser")->height(), 0);
        QVERIFY(!m_window->isChangeUserShown());
    }

    // Cancel and Escape each collapse the panel and clear the remembered page to None; a page
    // without the administrator rule opens directly.
    void changeUserCancelAndEscape()
    {
        open(OrdinaryUserPermission);
        QTest::mouseClick(child<QAbstractButton>("tb_SystemSetting"), Qt::LeftButton);
        QCOMPARE(m_window->changeUserRequest(), NoFramMain::Page::SystemSetting);
        QTest::mouseClick(child<QAbstractButton>("pb_ChangeUserCancel"), Qt::LeftButton);
        QTRY_COMPARE(child("widget_ChangeUser")->height(), 0);
        QCOMPARE(m_window->changeUserRequest(), NoFramMain::Page::None);
        QTest::mouseClick(child<QAbstractButton>("tb_Aid"), Qt::LeftButton);
        QCOMPARE(m_window->changeUserRequest(), NoFramMain::Page::Calibration);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTRY_COMPARE(child("widget_ChangeUser")->height(), 0);
        QCOMPARE(m_window->changeUserRequest(), NoFramMain::Page::None);
        // Record query is open to everyone.
        QTest::mouseClick(child<QAbstractButton>("tb_ReportQuery"), Qt::LeftButton);
        QVERIFY(!m_window->isChangeUserShown());
        QTRY_COMPARE(child("widget_ReportQuery")->geometry(), NoFramMain::pageShownGeometry());
    }

    // With no page or panel open, Escape must move no direct child of the window; the 400 ms wait
    // gives any slide that did start time to change a geometry.
    void escapeWithNothingOpenChangesNothing()
    {
        open();
        QList<QRect> before;
        for (QWidget *w : m_window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            before << w->geometry();
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QTest::qWait(400);
        QList<QRect> after;
        for (QWidget *w : m_window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            after << w->geometry();
        QCOMPARE(after, before);
    }

    // The 3D view toggles between pageShownGeometry and view3DGeometry on each click, and Escape
    // also brings it back; these are plain QCOMPAREs, so the change is expected at once, without a
    // slide.
    void enlargedViewReturnsOnEscape()
    {
        open();
        QTest::mouseClick(child<QAbstractButton>("pb_widget_3DMax"), Qt::LeftButton);
        QCOMPARE(child("widget_3D")->geometry(), NoFramMain::pageShownGeometry());
        QTest::mouseClick(child<QAbstractButton>("pb_widget_3DMax"), Qt::LeftButton);
        QCOMPARE(child("widget_3D")->geometry(), NoFramMain::view3DGeometry());
        QTest::mouseClick(child<QAbstractButton>("pb_widget_3DMax"), Qt::LeftButton);
        QTest::keyClick(m_window.get(), Qt::Key_Escape);
        QCOMPARE(child("widget_3D")->geometry(), NoFramMain::view3DGeometry());
    }

    // Ctrl+Alt+T shows and hides the offline-test button in turn; Ctrl+T without Alt leaves it
    // hidden.
    void controlAltTTogglesOfflineTest()
    {
        open();
        QVERIFY(child("tb_TestOffline")->isHidden());
        QTest::keyClick(m_window.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!child("tb_TestOffline")->isHidden());
        QTest::keyClick(m_window.get(), Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(child("tb_TestOffline")->isHidden());
        QTest::keyClick(m_window.get(), Qt::Key_T, Qt::ControlModifier);
        QVERIFY(child("tb_TestOffline")->isHidden());
    }

    // Reads back the gauge the window configures: angles, bar size, value, precision and colour,
    // and which indicators are switched off.
    void gaugeHasTheWindowsSettings()
    {
        open();
        QCircularBar *g = m_window->gauge();
        QCOMPARE(g->startAngle(), 210);
        QCOMPARE(g->endAngle(), -30);
        QCOMPARE(g->barSize(), 6);
        QCOMPARE(g->value(), 20.0);
        QCOMPARE(g->precision(), 1);
        QCOMPARE(g->foreground(), QColor(0, 240, 0, 255));
        // 100 is refused (not below the maximum): the threshold stays 80, then switched off.
        QCOMPARE(g->threshold(), 80.0);
        QVERIFY(!g->isThresholdEnabled());
        QVERIFY(!g->isNumericIndicatorEnabled());
        QCOMPARE(g->label(), QString());
    }
};

// QTEST_MAIN creates the application object that widgets need and runs every private slot; the moc
// include is required because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestNoFramMain)
#include "tst_noframmain.moc"
