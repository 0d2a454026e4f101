/*
 * Lets an administrator add, delete, modify and list operator accounts in the USERS table. A
 * function selector decides which form fields are enabled, and the submit button dispatches to one
 * private handler per function. The add, delete and modify handlers write through UserAccounts and
 * then reload the table model with select(). The table shows USERS through a sort/filter proxy, so
 * a query only narrows the rows already loaded, and a click on a row copies its id, name and
 * permission back into the form. submitCachedChanges is separate: it writes whatever edits the
 * model has cached, in one database transaction.
 */
#include "ui/UserManagementPage.h"

#include "station/database/UserAccounts.h"
#include "station/state/StationState.h"
#include "ui/MessagePresenter.h"
#include "ui/UiLog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlTableModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Both enums follow the order of functions() and searches(), which fill the two selectors, so a
// combo index or an indexOf result compares directly with them.
enum Function { Add, Delete, Modify, Query };
enum Search { ById, ByName, Administrators, OrdinaryUsers };
// Column positions of USERS as the table model loads them; the digest column is hidden and never
// copied into the form.
enum Column { IdColumn = 0, NameColumn = 1, DigestColumn = 2, PermissionColumn = 3 };

QLineEdit *lineEdit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}
} // namespace

QStringList UserManagementPage::functions()
{
    return {QStringLiteral("添加用户"), QStringLiteral("删除用户"), QStringLiteral("修改用户"),
            QStringLiteral("查询用户")};
}

QStringList UserManagementPage::searches()
{
    return {QStringLiteral("用户ID"), QStringLiteral("用户名"), QStringLiteral("权限：管理员"),
            QStringLiteral("权限：普通用户")};
}

UserManagementPage::UserManagementPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_Users"));

    m_select = new QComboBox(this);
    m_select->setObjectName(QStringLiteral("combox_select"));
    m_select->addItems(functions());
    m_find = new QComboBox(this);
    m_find->setObjectName(QStringLiteral("combox_find"));
    m_find->addItems(searches());

    m_id = lineEdit(this, "le_UserId");
    // Ids are the integer primary key; only digits can be entered.
    m_id->setValidator(new QIntValidator(0, 999999999, m_id));
    m_name = lineEdit(this, "le_UserName");
    m_password = lineEdit(this, "le_UserPassword");
    m_password->setEchoMode(QLineEdit::Password);
    m_confirm = lineEdit(this, "le_UserPasswordConfirm");
    m_confirm->setEchoMode(QLineEdit::Password);
    m_permission = new QComboBox(this);
    m_permission->setObjectName(QStringLiteral("cb_Permission"));
    // The leading empty entry lets the form show no permission; clearForm returns to it with index
    // 0.
    m_permission->addItems({QString(), AdministratorPermission, OrdinaryUserPermission});
    m_findId = lineEdit(this, "le_FindId");
    m_findId->setValidator(new QIntValidator(0, 999999999, m_findId));
    m_findName = lineEdit(this, "le_FindName");

    m_mismatch = new QLabel(QStringLiteral("密码输入不一致"), this);
    m_mismatch->setObjectName(QStringLiteral("lb_PasswordMismatch"));
    m_noSuchId = new QLabel(QStringLiteral("用户id不存在"), this);
    m_noSuchId->setObjectName(QStringLiteral("lb_NoSuchId"));
    // Both error labels start hidden and are shown only by the handlers that detect their
    // condition.
    for (QLabel *l : {m_mismatch, m_noSuchId}) {
        l->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
        l->hide();
    }
    m_submit = new QPushButton(QStringLiteral("提交"), this);
    m_submit->setObjectName(QStringLiteral("pb_Submit"));

    // OnManualSubmit keeps any model edits in the cache until submitCachedChanges writes them;
    // select() loads the rows here and again on each refresh.
    m_model = new QSqlTableModel(this, QSqlDatabase::database());
    m_model->setTable(QStringLiteral("USERS"));
    m_model->setEditStrategy(QSqlTableModel::OnManualSubmit);
    m_model->select();
    // The proxy sits between the model and the view, so view indexes are proxy indexes and
    // rowclick maps them back.
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("userList"));
    m_table->setModel(m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Cells stay read-only; every change goes through the form and UserAccounts.
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The digests are of no use to the operator.
    m_table->setColumnHidden(DigestColumn, true);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto *form = new QGridLayout;
    int row = 0;
    form->addWidget(new QLabel(QStringLiteral("功能选择"), this), row, 0);
    form->addWidget(m_select, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("用户ID"), this), row, 0);
    form->addWidget(m_id, row, 1);
    form->addWidget(m_noSuchId, row++, 2);
    form->addWidget(new QLabel(QStringLiteral("用户名"), this), row, 0);
    form->addWidget(m_name, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("密码"), this), row, 0);
    form->addWidget(m_password, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("确认密码"), this), row, 0);
    form->addWidget(m_confirm, row, 1);
    form->addWidget(m_mismatch, row++, 2);
    form->addWidget(new QLabel(QStringLiteral("权限"), this), row, 0);
    form->addWidget(m_permission, row++, 1);
    form->addWidget(new QLabel(QStringLiteral("查询方式"), this), row, 0);
    form->addWidget(m_find, row++, 1);
    form->addWidget(m_findId, row++, 1);
    form->addWidget(m_findName, row++, 1);
    form->addWidget(m_submit, row++, 1);
    auto *outer = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->addLayout(form);
    left->addStretch();
    outer->addLayout(left);
    outer->addWidget(m_table, 1);

    connect(m_select, &QComboBox::currentTextChanged, this, &UserManagementPage::combox_change);
    connect(m_find, &QComboBox::currentTextChanged, this, &UserManagementPage::combox_changeFind);
    connect(m_submit, &QPushButton::clicked, this, &UserManagementPage::userinfosubmit);
    connect(m_table, &QTableView::clicked, this, &UserManagementPage::rowclick);
    // The selectors were filled before these connections, so no change signal set the initial
    // enablement; one direct call does it for the first function.
    combox_change(m_select->currentText());
}

// Enables the id for add, delete and query, and the name, passwords and permission for add and
// modify. Modify leaves the id disabled, so its id comes from a clicked row. An unknown text gives
// index -1 and disables all of them. Both error labels are hidden on every switch.
void UserManagementPage::combox_change(const QString &function)
{
    const int f = functions().indexOf(function);
    m_id->setEnabled(f == Add || f == Delete || f == Query);
    for (QWidget *w : std::initializer_list<QWidget *>{m_name, m_password, m_confirm, m_permission})
        w->setEnabled(f == Add || f == Modify);
    m_find->setEnabled(f == Query);
    if (f == Query) {
        // While querying, the search fields follow the current search mode.
        combox_changeFind(m_find->currentText());
    } else {
        m_findId->setEnabled(false);
        m_findName->setEnabled(false);
    }
    m_mismatch->hide();
    m_noSuchId->hide();
}

// Enables at most one search field, and only while the function selector is on query; the two
// permission searches need no text.
void UserManagementPage::combox_changeFind(const QString &search)
{
    const int s = searches().indexOf(search);
    const bool query = m_select->currentIndex() == Query;
    m_findId->setEnabled(query && s == ById);
    m_findName->setEnabled(query && s == ByName);
}

// Stale error labels are hidden before dispatching, so each submit shows only its own errors.
void UserManagementPage::userinfosubmit()
{
    m_mismatch->hide();
    m_noSuchId->hide();
    switch (m_select->currentIndex()) {
    case Add: addUser(); break;
    case Delete: deleteUser(); break;
    case Modify: modifyUser(); break;
    case Query: queryUsers(); break;
    default: break;
    }
}

// Empty or non-numeric text leaves ok false; the failure is only logged and the caller stops
// without a message box.
bool UserManagementPage::readId(int *id) const
{
    bool ok = false;
    *id = m_id->text().trimmed().toInt(&ok);
    if (!ok)
        qCInfo(lcUsers) << "no valid user id entered";
    return ok;
}

// Checks in order: matching passwords, a readable id, an unused id; only then asks UserAccounts to
// add. The table reloads after the attempt whether or not it succeeded.
void UserManagementPage::addUser()
{
    if (m_password->text() != m_confirm->text()) {
        m_mismatch->show();
        return;
    }
    int id = 0;
    if (!readId(&id))
        return;
    if (UserAccounts::exists(id)) {
        MessagePresenter::instance().information(this, QStringLiteral("提示"),
                                                 QStringLiteral("用户id已存在，请填写其他id"));
        return;
    }
    if (!UserAccounts::add(id, m_name->text(), m_password->text(), m_permission->currentText()))
        MessagePresenter::instance().warning(this, QStringLiteral("提示"), QStringLiteral("添加用户失败，请检查数据库"));
    refresh();
}

void UserManagementPage::deleteUser()
{
    int id = 0;
    if (!readId(&id))
        return;
    // The built-in administrator is refused before the existence check, so its row can never be
    // removed here.
    if (id == UserAccounts::BuiltInAdministrator) {
        MessagePresenter::instance().information(this, QStringLiteral("提示"),
                                                 QStringLiteral("admin用户不能删除"));
        return;
    }
    if (!UserAccounts::exists(id)) {
        m_noSuchId->show();
        return;
    }
    // On failure the table reloads but the form keeps its values; only a successful delete clears
    // it.
    if (!UserAccounts::remove(id)) {
        MessagePresenter::instance().warning(this, QStringLiteral("提示"), QStringLiteral("删除用户失败，请检查数据库"));
        refresh();
        return;
    }
    refresh();
    clearForm();
}

void UserManagementPage::modifyUser()
{
    if (m_password->text() != m_confirm->text()) {
        m_mismatch->show();
        return;
    }
    int id = 0;
    // An unreadable id and an unknown id show the same label, because readId failing skips the
    // existence check.
    if (!readId(&id) || !UserAccounts::exists(id)) {
        m_noSuchId->show();
        return;
    }
    // Renaming the built-in administrator is allowed; only dropping its administrator permission
    // is refused.
    if (id == UserAccounts::BuiltInAdministrator && m_permission->currentText() != AdministratorPermission) {
        MessagePresenter::instance().information(this, QStringLiteral("提示"),
                                                 QStringLiteral("admin用户必须保留管理员权限"));
        return;
    }
    // An empty password field keeps the password (UserAccounts::modify).
    if (!UserAccounts::modify(id, m_name->text(), m_password->text(), m_permission->currentText()))
        MessagePresenter::instance().warning(this, QStringLiteral("提示"), QStringLiteral("修改用户失败，请检查数据库"));
    refresh();
}

// Sets the proxy filter instead of querying. The text is escaped and anchored, so it must match a
// whole cell: the name a.b gives ^a\.b$, which matches a.b but neither axb nor a.bc.
void UserManagementPage::queryUsers()
{
    // Filtered on the loaded rows, so a search text never becomes part of a statement.
    QString pattern;
    int column = IdColumn;
    switch (m_find->currentIndex()) {
    case ById: pattern = m_findId->text().trimmed(); column = IdColumn; break;
    case ByName: pattern = m_findName->text(); column = NameColumn; break;
    case Administrators: pattern = AdministratorPermission; column = PermissionColumn; break;
    case OrdinaryUsers: pattern = OrdinaryUserPermission; column = PermissionColumn; break;
    default: break;
    }
    m_filter->setFilterKeyColumn(column);
    // An empty pattern gives an empty expression, which clears the filter and shows every row, as
    // an id search with an empty field does.
    m_filter->setFilterRegularExpression(
        pattern.isEmpty() ? QRegularExpression()
                          : QRegularExpression(QLatin1Char('^')
                                               + QRegularExpression::escape(pattern)
                                               + QLatin1Char('$')));
}

void UserManagementPage::rowclick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The filter may hide or reorder rows, so the view row is mapped to the model row before
    // reading; the password fields are not filled from the row.
    const int row = m_filter->mapToSource(index).row();
    m_id->setText(m_model->index(row, IdColumn).data().toString());
    m_name->setText(m_model->index(row, NameColumn).data().toString());
    m_permission->setCurrentText(m_model->index(row, PermissionColumn).data().toString());
}

// Starts a transaction, submits all cached rows and commits; any failure rolls back. The error
// text comes from the model when it has one, otherwise from the database. StationStatusCode
// becomes 1 on success and 4 on failure; the warning is always logged, and the message box appears
// only while NetworkControlMode is off.
bool UserManagementPage::submitCachedChanges()
{
    QSqlDatabase db = m_model->database();
    db.transaction();
    if (m_model->submitAll() && db.commit()) {
        StationStatusCode = 1;
        return true;
    }
    const QString error = m_model->lastError().isValid() ? m_model->lastError().text()
                                                         : db.lastError().text();
    db.rollback();
    StationStatusCode = 4;
    qCWarning(lcUsers) << "user table not saved:" << error;
    if (!NetworkControlMode)
        MessagePresenter::instance().warning(
            this, QStringLiteral("Cached Table"),
            QStringLiteral("The database reported an error: %1").arg(error));
    return false;
}

// select() reloads USERS and discards any edits still cached in the model.
void UserManagementPage::refresh()
{
    m_model->select();
}

// Empties the four text fields and returns the permission to its blank first entry.
void UserManagementPage::clearForm()
{
    for (QLineEdit *e : {m_id, m_name, m_password, m_confirm})
        e->clear();
    m_permission->setCurrentIndex(0);
}
