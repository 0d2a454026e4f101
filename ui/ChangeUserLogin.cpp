/*
 * Checks the entered name and password against the user accounts; on failure it shows only the
 * matching error label, and on acceptance it hides both, makes the account the current user and
 * returns true.
 */
#include "ui/ChangeUserLogin.h"

#include "station/database/UserAccounts.h"
#include "station/state/StationState.h"

#include <QLabel>
#include <QLineEdit>

bool changeUserLogin(QLineEdit *username, QLineEdit *passwd, QLabel *wrongname, QLabel *wrongpwd)
{
    UserRow row;
    switch (UserAccounts::checkLogin(username->text(), passwd->text(), &row)) {
    case UserAccounts::Check::UnknownName:
        wrongpwd->hide();
        wrongname->show();
        return false;
    case UserAccounts::Check::WrongPassword:
        wrongname->hide();
        wrongpwd->show();
        return false;
    case UserAccounts::Check::Accepted:
        break;
    }
    // The name typed into the field becomes the current user's name.
    CurrentUser = CurrentUserInfo{row.id, username->text(), row.permission};
    wrongname->hide();
    wrongpwd->hide();
    return true;
}
