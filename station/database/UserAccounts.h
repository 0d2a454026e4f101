#pragma once
// Operator accounts in USERS. Every statement binds its values, so a name or password
// containing quotes or SQL is only ever compared or stored as text.
#include <QString>

struct UserRow
{
    int id = 0;
    QString name;
    QString digest;
    QString permission;
};

class UserAccounts
{
public:
    enum class Check { Accepted, UnknownName, WrongPassword };

    // The login check: the first row with this name and the MD5 digest of the password.
    // A failing query is logged and reads as an unknown name.
    static Check checkLogin(const QString &name, const QString &password, UserRow *row = nullptr);

    static constexpr int BuiltInAdministrator = 1001;

    static bool exists(int id);
    // Each returns whether the account changed: false when the statement fails, the id
    // does not exist (remove, modify) or the change is refused (see below).
    static bool add(int id, const QString &name, const QString &password, const QString &permission);
    // Account 1001 is never deleted.
    static bool remove(int id);
    // An empty password keeps the stored one; account 1001 keeps the administrator's
    // permission.
    static bool modify(int id, const QString &name, const QString &password,
                       const QString &permission);
};
