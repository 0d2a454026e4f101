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
    static bool add(int id, const QString &name, const QString &password, const QString &permission);
    static bool remove(int id);
    static bool modify(int id, const QString &name, const QString &password,
                       const QString &permission);
};
