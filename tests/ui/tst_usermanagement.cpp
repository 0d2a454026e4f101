// The user management page on a real SQLite file, driven by key clicks.
#include "station/database/StationDatabase.h"
#include "station/database/UserAccounts.h"
#include "station/state/StationState.h"
#include "ui/StationSettingSave.h"
#include "ui/UserManagementPage.h"

#include "RecordingPresenter.h"
#include "station/StationSandbox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>
#include <QtTest>

// Each test gets a fresh sandbox, an open database, a recording presenter and a shown page from
// init, and cleanup removes them in reverse order, so no test sees another's changes to the three
// seeded users.
class TestUserManagement : public QObject
{
    Q_OBJECT
private:
    // Created first in init and reset last in cleanup, after the database is closed.
    std::unique_ptr<StationSandbox> m_box;
    std::unique_ptr<UserManagementPage> m_page;
    // Pointer returned by RecordingPresenter::install(); tests read its shown list to see which
    // message boxes the page raised, and cleanup unhooks it by installing nullptr.
    RecordingPresenter *m_boxes = nullptr;

    // Looks a widget up by object name and stops the whole run with qFatal when it is absent, so a
    // renamed widget fails at once instead of through a null pointer.
    template<typename T> T *child(const char *name)
    {
        T *w = m_page->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("missing widget %s", name);
        return w;
    }
    QLineEdit *edit(const char *name) { return child<QLineEdit>(name); }
    QLabel *label(const char *name) { return child<QLabel>(name); }

    // The index follows UserManagementPage::functions(): 0 add, 1 delete, 2 modify, 3 query;
    // changing it switches which fields are enabled.
    void selectFunction(int index) { child<QComboBox>("combox_select")->setCurrentIndex(index); }
    // The field is cleared first so the typed text does not append to what is there; keyClicks,
    // unlike setText, passes through the field's input filtering.
    void typeInto(const char *name, const QString &text)
    {
        QLineEdit *e = edit(name);
        e->clear();
        QTest::keyClicks(e, text);
    }
    // The permission is picked with setCurrentText, so an empty permission selects the combo box's
    // empty first item.
    void fill(const QString &id, const QString &name, const QString &pw, const QString &confirm,
              const QString &permission)
    {
        // A disabled id field keeps what a row click put there.
        if (edit("le_UserId")->isEnabled())
            typeInto("le_UserId", id);
        for (const char *n : {"le_UserName", "le_UserPassword", "le_UserPasswordConfirm"})
            edit(n)->clear();
        QTest::keyClicks(edit("le_UserName"), name);
        QTest::keyClicks(edit("le_UserPassword"), pw);
        QTest::keyClicks(edit("le_UserPasswordConfirm"), confirm);
        child<QComboBox>("cb_Permission")->setCurrentText(permission);
    }
    void submit() { QTest::mouseClick(child<QPushButton>("pb_Submit"), Qt::LeftButton); }
    // Counts the stored rows over the default connection, independently of the page's model; it
    // gives -1 when the query fails.
    static int users()
    {
        QSqlQuery q("select count(*) from USERS");
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Counts what the page's view shows after its filter, as opposed to users(), which counts what
    // is stored.
    int visibleRows() { return child<QTableView>("userList")->model()->rowCount(); }

private slots:
    // The presenter is installed and both mode globals are reset before the page is built, so any
    // box it raises is recorded and the page starts in local mode with status 0.
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
        m_boxes = RecordingPresenter::install();
        NetworkControlMode = false;
        StationStatusCode = 0;
        m_page = std::make_unique<UserManagementPage>();
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }
    // The page goes first so it no longer uses its model when the database closes; the sandbox
    // goes last.
    void cleanup()
    {
        m_page.reset();
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        m_box.reset();
    }

    // The seeded database holds three users, all listed before any filter; the permission box has
    // three items, the first empty.
    void selectors()
    {
        QCOMPARE(child<QComboBox>("combox_select")->count(), 4);
        QCOMPARE(UserManagementPage::functions(), (QStringList{"添加用户", "删除用户", "修改用户", "查询用户"}));
        QCOMPARE(UserManagementPage::searches(), (QStringList{"用户ID", "用户名", "权限：管理员", "权限：普通用户"}));
        QCOMPARE(child<QComboBox>("cb_Permission")->count(), 3);
        QCOMPARE(child<QComboBox>("cb_Permission")->itemText(0), QString());
        QCOMPARE(child<QPushButton>("pb_Submit")->text(), QString("提交"));
        QCOMPARE(visibleRows(), 3);
    }

    // Add enables every field; delete and query enable only the id; modify disables the id, which
    // then comes from a row click or setText; the search selector is enabled only for query.
    void fieldsFollowTheFunction_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<bool>("id");
        QTest::addColumn<bool>("others");
        QTest::newRow("add") << 0 << true << true;
        QTest::newRow("delete") << 1 << true << false;
        QTest::newRow("modify") << 2 << false << true;
        QTest::newRow("query") << 3 << true << false;
    }
    void fieldsFollowTheFunction()
    {
        QFETCH(int, function);
        QFETCH(bool, id);
        QFETCH(bool, others);
        selectFunction(function);
        QCOMPARE(edit("le_UserId")->isEnabled(), id);
        QCOMPARE(edit("le_UserName")->isEnabled(), others);
        QCOMPARE(edit("le_UserPassword")->isEnabled(), others);
        QCOMPARE(edit("le_UserPasswordConfirm")->isEnabled(), others);
        QCOMPARE(child<QComboBox>("cb_Permission")->isEnabled(), others);
        QCOMPARE(child<QComboBox>("combox_find")->isEnabled(), function == 3);
    }

    // The apostrophe in the name checks that it is stored as plain data; after the add there are 3
    // + 1 = 4 rows, and the stored digest must equal passwordDigest of the typed password.
    void addUser()
    {
        selectFunction(0);
        fill("2001", "night'shift", "pw1", "pw1", "用户");
        submit();
        QVERIFY(m_boxes->shown.isEmpty());
        QCOMPARE(users(), 4);
        QCOMPARE(visibleRows(), 4);
        UserRow row;
        QCOMPARE(UserAccounts::checkLogin("night'shift", "pw1", &row), UserAccounts::Check::Accepted);
        QCOMPARE(row.id, 2001);
        QCOMPARE(row.permission, QString("用户"));
        QCOMPARE(row.digest, StationDatabase::passwordDigest("pw1"));
    }

    // 1004 is a seeded id, so the add is refused with one box, the count stays 3 and the name
    // "other" is never created.
    void addExistingIdIsRefused()
    {
        selectFunction(0);
        fill("1004", "other", "a", "a", "管理员");
        submit();
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].title, QString("提示"));
        QCOMPARE(m_boxes->shown[0].text, QString("用户id已存在，请填写其他id"));
        QCOMPARE(users(), 3);
        QCOMPARE(UserAccounts::checkLogin("other", "a"), UserAccounts::Check::UnknownName);
    }

    // Switching the function hides the mismatch label; in modify a mismatch must leave user 1004
    // with its seeded name and password.
    void passwordsMustMatch()
    {
        selectFunction(0);
        fill("2002", "x", "one", "two", "用户");
        submit();
        QVERIFY(label("lb_PasswordMismatch")->isVisible());
        QCOMPARE(users(), 3);
        selectFunction(2);
        QVERIFY(!label("lb_PasswordMismatch")->isVisible());
        // setText is used because the id field is disabled in modify; fill then skips it and the
        // id stays 1004.
        edit("le_UserId")->setText("1004");
        fill("", "test", "one", "two", "用户");
        submit();
        QVERIFY(label("lb_PasswordMismatch")->isVisible());
        QCOMPARE(UserAccounts::checkLogin("test", "Dimensor1004"), UserAccounts::Check::Accepted);
    }

    // Of "12a'3;" only the digits survive typing, giving "123".
    void idAcceptsOnlyDigits()
    {
        selectFunction(0);
        QTest::keyClicks(edit("le_UserId"), "12a'3;");
        QCOMPARE(edit("le_UserId")->text(), QString("123"));
    }

    // The leading-zero row checks that the refusal goes by the numeric id and not by the text, so
    // "01001" is refused like "1001".
    void deletingTheAdministratorIsRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("1001") << "1001";
        QTest::newRow("leading zero") << "01001";
    }
    void deletingTheAdministratorIsRefused()
    {
        QFETCH(QString, id);
        selectFunction(1);
        typeInto("le_UserId", id);
        submit();
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].title, QString("提示"));
        QCOMPARE(m_boxes->shown[0].text, QString("admin用户不能删除"));
        QVERIFY(UserAccounts::exists(1001));
    }

    // An unknown id shows lb_NoSuchId and deletes nothing; a good id hides the label, drops the
    // view from 3 rows to 2 and empties the id field.
    void deleteUser()
    {
        selectFunction(1);
        typeInto("le_UserId", "1009");
        submit();
        QVERIFY(label("lb_NoSuchId")->isVisible());
        QCOMPARE(users(), 3);
        typeInto("le_UserId", "1005");
        submit();
        QVERIFY(!label("lb_NoSuchId")->isVisible());
        QVERIFY(!UserAccounts::exists(1005));
        QCOMPARE(visibleRows(), 2);
        QVERIFY(edit("le_UserId")->text().isEmpty());
    }

    void modifyUser()
    {
        selectFunction(3);
        // A row click fills the form; modify then works on that id.
        QTableView *table = child<QTableView>("userList");
        // The row is found by scanning column 0, since nothing here fixes the order in which the
        // view lists users.
        int row = -1;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (table->model()->index(r, 0).data().toInt() == 1004)
                row = r;
        QVERIFY(row >= 0);
        // The click lands in the centre of the name cell, as a user's click would, to select the
        // row.
        const QRect cell = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(edit("le_UserId")->text(), QString("1004"));
        QCOMPARE(edit("le_UserName")->text(), QString("test"));
        QCOMPARE(child<QComboBox>("cb_Permission")->currentText(), QString("用户"));

        selectFunction(2);
        fill("", "tester", "n3w'pw", "n3w'pw", "管理员");
        submit();
        UserRow r;
        QCOMPARE(UserAccounts::checkLogin("tester", "n3w'pw", &r), UserAccounts::Check::Accepted);
        QCOMPARE(r.id, 1004);
        QCOMPARE(r.permission, QString("管理员"));

        // An id with no stored user makes modify show lb_NoSuchId instead of changing anything.
        edit("le_UserId")->setText("4040");
        fill("", "ghost", "a", "a", "用户");
        submit();
        QVERIFY(label("lb_NoSuchId")->isVisible());
    }

    // Empty password fields in modify keep the stored digest while name and permission still
    // change; an empty password is then rejected as WrongPassword.
    void emptyPasswordKeepsThePassword()
    {
        selectFunction(2);
        edit("le_UserId")->setText("1004");
        fill("", "tester", "", "", "管理员");
        submit();
        QVERIFY(m_boxes->shown.isEmpty());
        UserRow r;
        QCOMPARE(UserAccounts::checkLogin("tester", "Dimensor1004", &r), UserAccounts::Check::Accepted);
        QCOMPARE(r.permission, QString("管理员"));
        QCOMPARE(UserAccounts::checkLogin("tester", ""), UserAccounts::Check::WrongPassword);
    }

    void administratorIsNeverDemoted_data()
    {
        QTest::addColumn<QString>("permission");
        QTest::newRow("ordinary user") << "用户";
        QTest::newRow("empty") << "";
    }
    // Both an ordinary and an empty permission must be refused for 1001, leaving it an
    // administrator with its password unchanged.
    void administratorIsNeverDemoted()
    {
        QFETCH(QString, permission);
        selectFunction(2);
        edit("le_UserId")->setText("1001");
        fill("", "admin", "", "", permission);
        submit();
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].text, QString("admin用户必须保留管理员权限"));
        UserRow r;
        QCOMPARE(UserAccounts::checkLogin("admin", "Dimensor1001", &r), UserAccounts::Check::Accepted);
        QCOMPARE(r.permission, QString("管理员"));
        QVERIFY(!UserAccounts::modify(1001, "admin", "", permission)); // nor behind the page
    }

    // Two warnings matching "failed" are expected, yet the operator sees exactly one box, naming
    // the add that failed.
    void failedChangesAreShown()
    {
        // The table is gone: every statement fails, and the operator is told.
        QSqlQuery("drop table USERS");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed"));
        selectFunction(0);
        fill("2003", "late", "pw", "pw", "用户");
        submit();
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].text, QString("添加用户失败，请检查数据库"));
    }

    // Name search is exact: "test" matches one user and not "testg" too; quote-laden and
    // pattern-like text matches nothing, so it is taken literally; the permission searches split
    // the three users 1 + 2.
    void query_data()
    {
        QTest::addColumn<int>("search");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("by id") << 0 << "1004" << 1;
        QTest::newRow("by missing id") << 0 << "77" << 0;
        QTest::newRow("by id empty") << 0 << "" << 3;
        QTest::newRow("by name") << 1 << "testg" << 1;
        QTest::newRow("by name, no prefix match") << 1 << "test" << 1;
        QTest::newRow("by name, injection") << 1 << "' or '1'='1" << 0;
        QTest::newRow("by name, pattern") << 1 << ".*" << 0;
        QTest::newRow("administrators") << 2 << "" << 1;
        QTest::newRow("ordinary users") << 3 << "" << 2;
    }
    // Only the field for the chosen search is enabled; permission searches type nothing, and
    // users() staying 3 shows that a query never changes the table.
    void query()
    {
        QFETCH(int, search);
        QFETCH(QString, text);
        QFETCH(int, rows);
        selectFunction(3);
        child<QComboBox>("combox_find")->setCurrentIndex(search);
        QCOMPARE(edit("le_FindId")->isEnabled(), search == 0);
        QCOMPARE(edit("le_FindName")->isEnabled(), search == 1);
        if (search == 0)
            typeInto("le_FindId", text);
        else if (search == 1)
            typeInto("le_FindName", text);
        submit();
        QCOMPARE(visibleRows(), rows);
        QCOMPARE(users(), 3);
    }

    // A successful save shows one box and stores the time as text to the minute.
    void stationSettingSave()
    {
        QVERIFY(saveStationSetting(m_page.get(), "东城检测站", "02", QDateTime(QDate(2026, 1, 2), QTime(3, 4))));
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].title, QString("提示"));
        QCOMPARE(m_boxes->shown[0].text, QString("设置保存成功"));
        QSqlQuery q("select dept, linecode, updatetime from SETTING");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("东城检测站"));
        QCOMPARE(q.value(1).toString(), QString("02"));
        QCOMPARE(q.value(2).toString(), QString("2026-01-02 03:04"));
        // Ends the open select so SQLite will let the table be dropped next.
        q.finish();
        // A failing update is logged, not shown.
        QVERIFY(QSqlQuery().exec("drop table SETTING"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SETTING update failed"));
        // The failing save returns false and logs a warning, and the box count stays at the one
        // from the first save.
        QVERIFY(!saveStationSetting(m_page.get(), "x", "03"));
        QCOMPARE(m_boxes->shown.size(), 1);
    }

    // Edits go straight into the page's cached model; only submitCachedChanges writes them,
    // setting StationStatusCode to 1 with no box.
    void cachedChangesCommit()
    {
        QSqlTableModel *model = m_page->model();
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data().toInt() == 1005)
                row = r;
        QVERIFY(row >= 0);
        QVERIFY(model->setData(model->index(row, 1), "renamed"));
        QVERIFY(m_page->submitCachedChanges());
        QCOMPARE(StationStatusCode.load(), 1);
        QVERIFY(m_boxes->shown.isEmpty());
        QSqlQuery q("select name from USERS where id = 1005");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QString("renamed"));
    }

    void cachedChangesRollBack_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("local") << false;
        QTest::newRow("network") << true;
    }
    void cachedChangesRollBack()
    {
        QFETCH(bool, network);
        NetworkControlMode = network;
        QSqlTableModel *model = m_page->model();
        // Two edits; the second clashes with the administrator's key, so neither stays.
        QVERIFY(model->setData(model->index(1, 1), "first"));
        QVERIFY(model->setData(model->index(2, 0), 1001));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("user table not saved"));
        QVERIFY(!m_page->submitCachedChanges());
        // A failed submit sets status 4, against 1 for a successful one.
        QCOMPARE(StationStatusCode.load(), 4);
        // Network mode only suppresses the warning box; the status code and the rollback of both
        // edits are the same in either mode.
        if (network) {
            QVERIFY(m_boxes->shown.isEmpty());
        } else {
            QCOMPARE(m_boxes->shown.size(), 1);
            QCOMPARE(m_boxes->shown[0].kind, QString("warning"));
            QCOMPARE(m_boxes->shown[0].title, QString("Cached Table"));
            QVERIFY(m_boxes->shown[0].text.startsWith("The database reported an error: "));
        }
        QSqlQuery q("select count(*) from USERS where name = 'first'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(users(), 3);
    }
};

// QTEST_MAIN creates the application and runs each private slot as a test with init and cleanup
// around it; the .moc include is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestUserManagement)
#include "tst_usermanagement.moc"
