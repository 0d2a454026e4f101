// The station's start-up order run in-process: database failures end with exit code 1
// before any window, a login opens the main window, a cancelled login ends with 0.
#include "config/StationSettings.h"
#include "station/database/StationDatabase.h"
#include "ui/NoFramMain.h"
#include "app/startup/StationStartup.h"
#include "station/state/StationState.h"

#include "RecordingPresenter.h"
#include "station/StationSandbox.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QtTest>

class TestStationStartup : public QObject
{
    Q_OBJECT
private:
    // A fresh sandbox for each test, made in init and reset last in cleanup, after the database
    // has been closed.
    std::unique_ptr<StationSandbox> m_box;
    // Installed in init so that message boxes are recorded by kind and title instead of shown;
    // cleanup takes it out again with MessagePresenter::install(nullptr).
    RecordingPresenter *m_boxes = nullptr;

    // The cast holds because QTEST_MAIN builds a QApplication; run needs the application itself.
    static QApplication &app() { return *qobject_cast<QApplication *>(QCoreApplication::instance()); }

private slots:
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        m_boxes = RecordingPresenter::install();
        // Cleared so that a user logged in by an earlier test cannot satisfy the id checks.
        CurrentUser = {};
    }
    void cleanup()
    {
        // Deleting the main window takes its menus (top-level widgets too) with it.
        QList<QPointer<QWidget>> windows;
        // The list is copied into QPointers first because deleting the main window also deletes
        // its menus, which are top-level widgets; their pointers turn null and are skipped below
        // instead of dangling.
        for (QWidget *w : QApplication::topLevelWidgets())
            windows << w;
        for (const QPointer<QWidget> &w : windows) {
            // The main window asks before it closes; the test ends it directly.
            if (!w)
                continue;
            if (qobject_cast<NoFramMain *>(w))
                delete w.data();
            else if (w->testAttribute(Qt::WA_DeleteOnClose))
                w->close();
        }
        // Closing a WA_DeleteOnClose widget only posts its deletion; flushing DeferredDelete here
        // deletes it before the database and sandbox go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        m_box.reset();
    }

    void brokenDatabaseEndsWithOne_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<QString>("title");
        // A database file full of junk bytes fails with the English title; a path where the
        // database cannot be created fails with the Chinese one.
        QTest::newRow("corrupt file") << true << "Cannot open database";
        QTest::newRow("cannot create") << false << "无法打开数据库";
    }
    void brokenDatabaseEndsWithOne()
    {
        QFETCH(bool, corrupt);
        QFETCH(QString, title);
        if (corrupt) {
            QDir().mkpath(m_box->root() + "/database");
            QFile f(m_box->database());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(4096, 'x'));
        } else {
            // A plain file named "database" takes the place of the directory, so the database file
            // cannot be created under it.
            QFile blocker(m_box->root() + "/database");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        bool loginRan = false;
        StationStartup::Hooks hooks;
        // A rejected login would end with 0, so the exit code 1 together with loginRan staying
        // false shows that start-up stopped before the login.
        hooks.runLogin = [&](SystemForLaser &) { loginRan = true; return int(QDialog::Rejected); };
        // ignoreMessage also expects these messages, so the test fails if the failure is not
        // logged.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("database"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("database could not be opened"));
        QCOMPARE(StationStartup::run(app(), hooks), 1);
        QVERIFY(!loginRan);
        QCOMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown[0].kind, QString("critical"));
        QCOMPARE(m_boxes->shown[0].title, title);
        // Nothing of the counter set-up ran.
        QSettings s(QSettings::NativeFormat, QSettings::UserScope, StationSettings::organisationName(),
                    StationSettings::applicationName());
        // The serial-number key is absent, so the counter set-up never ran (compare the value 1
        // after a good login).
        QVERIFY(!s.contains("V1.0/SerialNumber"));
    }

    void cancelledLoginEndsWithZero()
    {
        StationStartup::Hooks hooks;
        hooks.runLogin = [](SystemForLaser &d) {
            d.show();
            QTest::mouseClick(d.exitButton(), Qt::LeftButton);
            return d.result();
        };
        bool loopRan = false;
        // The loop hook returns 5; an exit code of 0 with loopRan false shows that a cancelled
        // login skips the event loop.
        hooks.runEventLoop = [&] { loopRan = true; return 5; };
        QCOMPARE(StationStartup::run(app(), hooks), 0);
        QVERIFY(!loopRan);
        // The database file exists even though the login was cancelled, so it was created before
        // the dialog.
        QVERIFY(QFile::exists(m_box->database()));
    }

    void loginOpensTheMainWindow()
    {
        // No cameras here: the window would poll the default addresses, which lie off this
        // machine.
        StationSettings::setValue(keys::FrontCameraIP, QString());
        StationSettings::setValue(keys::RearCameraIP, QString());
        StationStartup::Hooks hooks;
        hooks.runLogin = [](SystemForLaser &d) {
            d.show();
            QTest::keyClicks(d.userNameEdit(), "admin");
            QTest::keyClicks(d.passwordEdit(), "Dimensor1001");
            QTest::mouseClick(d.loginButton(), Qt::LeftButton);
            return d.result();
        };
        QString shownText;
        // This runs in place of the event loop: it reads the surveyor field of the visible main
        // window and returns 7, which run must pass on as its own exit code.
        hooks.runEventLoop = [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *p = qobject_cast<NoFramMain *>(w); p && p->isVisible())
                    shownText = p->findChild<QLineEdit *>("le_surveyor")->text();
            return 7;
        };
        QCOMPARE(StationStartup::run(app(), hooks), 7);
        QCOMPARE(shownText, QString("admin"));
        QCOMPARE(CurrentUser.id, 1001);
        QCOMPARE(StationSettings::stringValue(keys::CurrentPath), QCoreApplication::applicationDirPath());
        QCOMPARE(StationSettings::dateValue(keys::CurrentDate), QDate::currentDate());
        // A first start leaves the counter at 1.
        QCOMPARE(StationSettings::intValue(keys::SerialNumber), 1);
        QVERIFY(m_boxes->shown.isEmpty());
        QVERIFY(QMetaType::fromName("std::string").isValid());
    }

    void updateTakingOverEndsBeforeLogin()
    {
        StationStartup::Hooks hooks;
        bool loginRan = false;
        // If the update takes over, run ends with 0 before any login.
        hooks.updateTakesOver = [] { return true; };
        hooks.runLogin = [&](SystemForLaser &) { loginRan = true; return int(QDialog::Accepted); };
        QCOMPARE(StationStartup::run(app(), hooks), 0);
        QVERIFY(!loginRan);
    }

    void modeMirrorsFollowTheSettings()
    {
        // A false ConnectNetmode turns off ReportToSupervision, and the string "1" in
        // CommandNetmode turns on CommandFileMode; both are set even when the login is rejected.
        StationSettings::setValue(keys::ConnectNetmode, false);
        StationSettings::setValue(keys::CommandNetmode, "1");
        StationStartup::Hooks hooks;
        hooks.runLogin = [](SystemForLaser &) { return int(QDialog::Rejected); };
        QCOMPARE(StationStartup::run(app(), hooks), 0);
        QCOMPARE(ReportToSupervision, false);
        QCOMPARE(CommandFileMode, true);
    }
};

QTEST_MAIN(TestStationStartup)
#include "tst_stationstartup.moc"
