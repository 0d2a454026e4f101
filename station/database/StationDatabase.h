#pragma once
// The local SQLite database "../database/database.db" on the toolkit's default
// connection: opening it, the schema and first-run rows of a new file, and the SETTING
// row the settings page edits.
#include <QDateTime>
#include <QString>
#include <functional>

class QSqlDatabase;

class StationDatabase
{
public:
    // Shown when the database cannot be opened (title, text); the caller decides how.
    using CriticalNotice = std::function<void(const QString &title, const QString &text)>;

    static QString path() { return QStringLiteral("../database/database.db"); }

    // Opens the default connection. An existing file is only opened (and must read as a
    // database); a missing one is created with the schema and the first-run rows.
    // On failure `notice` gets the message and false is returned; a new file whose schema
    // cannot be created completely is removed again.
    static bool open(const CriticalNotice &notice = {});
    // Closes and removes the default connection (tests and shut-down).
    static void close();

    // Lowercase hexadecimal MD5 of the password as stored in USERS.password.
    static QString passwordDigest(const QString &password);

    // Settings page "设置": station name and lane code with the time of the change. False
    // when the statement fails or changes no row.
    static bool updateStationSetting(const QString &dept, const QString &linecode,
                                     const QDateTime &now = QDateTime::currentDateTime());

    // The exact creation statements of the five tables.
    static const char *const createUsers;
    static const char *const createCaliParameter;
    static const char *const createMeasure;
    static const char *const createMeasureQb;
    static const char *const createSetting;
    // The verification runs of a reference vehicle, one row per run. Not part of the
    // first-run schema: the first run stored adds it to any station's database.
    static const char *const createVerification;

    static QString openExistingFailedTitle();
    static QString openExistingFailedText();
    static QString createFailedTitle();
    static QString createFailedText();

private:
    // The schema and first-run rows in one transaction; false with the reason on failure.
    static bool createSchema(QSqlDatabase &db, QString *error);
};
