#pragma once
// The change-user check of the main window's change-user page: the same check as the
// login dialog, without closing anything. The page passes its own widgets (`username`,
// `passwd`, `wrongname`, `wrongpwd`); on success CurrentUser is the new operator and the
// page then shows the name and opens the page the login was asked for.
class QLabel;
class QLineEdit;

bool changeUserLogin(QLineEdit *username, QLineEdit *passwd, QLabel *wrongname, QLabel *wrongpwd);
