#pragma once
// The user management page (administrators only): add, delete, modify and query
// operator accounts. The main window places it as its "用户管理" panel.
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QSqlTableModel;
class QTableView;

class UserManagementPage : public QWidget
{
    Q_OBJECT
public:
    explicit UserManagementPage(QWidget *parent = nullptr);

    // Function selector entries and search selector entries, in order.
    static QStringList functions();
    static QStringList searches();

    QSqlTableModel *model() const { return m_model; }

public slots:
    void combox_change(const QString &function);
    void combox_changeFind(const QString &search);
    void userinfosubmit();
    void rowclick(const QModelIndex &index);
    // Writes the table's cached edits in one transaction.
    bool submitCachedChanges();

private:
    void addUser();
    void deleteUser();
    void modifyUser();
    void queryUsers();
    void refresh();
    void clearForm();
    bool readId(int *id) const;

    QComboBox *m_select = nullptr;
    QComboBox *m_find = nullptr;
    QLineEdit *m_id = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_confirm = nullptr;
    QComboBox *m_permission = nullptr;
    QLineEdit *m_findId = nullptr;
    QLineEdit *m_findName = nullptr;
    QLabel *m_mismatch = nullptr;
    QLabel *m_noSuchId = nullptr;
    QPushButton *m_submit = nullptr;
    QTableView *m_table = nullptr;
    QSqlTableModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
};
