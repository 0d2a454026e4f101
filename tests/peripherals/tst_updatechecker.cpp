// The update checker: which versions offer an update, the operator's answer, and the
// hand-over to a stand-in updater on 127.0.0.1:6665 (never run in parallel: fixed port).
#include "TestPaths.h"
#include "app/startup/StationStartup.h"
#include "app/startup/UpdateStep.h"
#include "integration/UpdateChecker.h"
#include "station/StationSandbox.h"
#include "tools/lanesim/UpdateServer.h"
#include "ui/RecordingPresenter.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// Stands in for OperatorMessages. Only okCancel is recorded, as "title|text", and it answers with
// ok. question always answers false, and information and warning are ignored.
class Answers : public OperatorMessages
{
public:
    bool ok = true;
    QStringList asked;
    void information(const QString &, const QString &) override {}
    void warning(const QString &, const QString &) override {}
    bool question(const QString &, const QString &) override { return false; }
    bool okCancel(const QString &title, const QString &text) override
    {
        asked << title + QLatin1Char('|') + text;
        return ok;
    }
};

// Creates the parent folders, then truncates the file. Returns true only if the file opened and
// every byte was written.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Lower-case hex SHA-256 of the whole file, matched against the pinned hash in the station's
// version file.
QByteArray sha256(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
}

} // namespace

class TestUpdateChecker : public QObject
{
    Q_OBJECT

    std::unique_ptr<StationSandbox> m_box;
    // m_installed is the installed station's bin folder and m_updater the updater's folder; init
    // sets both inside the sandbox.
    QString m_installed, m_updater;

    // The installed station's version file, with the updater's hash pinned unless told
    // otherwise, and the updater's own version file.
    void versions(const QByteArray &local, const QByteArray &server, const QByteArray &pin = "program")
    {
        const QByteArray hash = pin == "program" ? sha256(m_updater + "/autoUpdate.exe") : pin;
        QVERIFY(write(m_installed + "/update.xml",
                      "<?xml version=\"1.0\"?><update><version>" + local + "</version><updaterSha256>" + hash
                          + "</updaterSha256></update>"));
        // The updater's tmp/update.xml carries the version it offers the station.
        QVERIFY(write(m_updater + "/tmp/update.xml", "<update><files/><version>" + server + "</version></update>"));
    }

    void useUpdaterFolder(const QString &folder)
    {
        m_updater = folder;
        QDir().mkpath(folder);
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(folder + "/autoUpdate.exe");
        QVERIFY(QFile::copy(QStringLiteral(STANDIN_UPDATER), folder + "/autoUpdate.exe"));
        StationSettings::setValue(keys::UpdaterExePath, folder);
    }

    // Waits for a stand-in that was started to end by itself.
    void awaitStandinEnd()
    {
        QFile pidFile(m_updater + "/started");
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const QByteArray pid = pidFile.readAll();
        // A zombie keeps its folder in /proc but no longer has a command line.
        auto running = [&] {
            // The /proc/<pid>/cmdline file is readable and non-empty only while the process really
            // runs.
            QFile cmdline("/proc/" + pid + "/cmdline");
            return cmdline.open(QIODevice::ReadOnly) && !cmdline.readAll().isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(!running(), 20000);
    }

private slots:
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        m_installed = m_box->root() + "/bin";
        QDir().mkpath(m_installed);
        // CurrentPath points at the sandbox's installed station, where update.xml is written.
        StationSettings::setValue(keys::CurrentPath, m_installed);
        useUpdaterFolder(m_box->root() + "/updater");
    }
    void cleanup()
    {
        awaitStandinEnd();
        m_box.reset();
    }

    // Versions are yyyyMMddhhmm. Only a valid server version that is strictly newer than a present
    // local version is offered: "2017-99" does not parse, hour 24 is invalid, and an empty local
    // version offers nothing.
    void offered_data()
    {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("offered");
        QTest::newRow("one minute newer") << QByteArray("201701011200") << QByteArray("201701011201") << true;
        QTest::newRow("equal") << QByteArray("201701011200") << QByteArray("201701011200") << false;
        QTest::newRow("older") << QByteArray("201701011201") << QByteArray("201701011200") << false;
        QTest::newRow("invalid server version") << QByteArray("201701011200") << QByteArray("2017-99") << false;
        QTest::newRow("hour 24") << QByteArray("201701011200") << QByteArray("201701012400") << false;
        QTest::newRow("no local version") << QByteArray() << QByteArray("201701011201") << false;
    }
    void offered()
    {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, server);
        QFETCH(bool, offered);
        versions(local, server);
        Answers answers;
        answers.ok = false; // Cancel: the station starts normally
        UpdateChecker checker(answers);
        checker.checkForUpdate();
        QCOMPARE(answers.asked.size(), offered ? 1 : 0);
        if (offered)
            QCOMPARE(answers.asked.first(), QStringLiteral("更新提示|发现新版本，是否更新软件？"));
        QVERIFY(!checker.updateHandedOver());
        QVERIFY(!QFileInfo::exists(m_updater + "/started"));
    }

    void versionFileLimits()
    {
        Answers answers;
        UpdateChecker checker(answers);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("larger than 1 MiB"));
        QVERIFY(write(m_box->root() + "/big.xml",
                      "<u><version>201701011201</version>" + QByteArray(1024 * 1024, ' ') + "</u>"));
        QCOMPARE(checker.readVersion(m_box->root() + "/big.xml"), QString());
        // Cut-off XML gives an empty version, not the partial "2017".
        QVERIFY(write(m_box->root() + "/bad.xml", "<u><version>2017"));
        QCOMPARE(checker.readVersion(m_box->root() + "/bad.xml"), QString());
        // The expected result is the nested version, which comes first in document order, not the
        // later top-level "1", even with a default namespace set.
        QVERIFY(write(m_box->root() + "/nested.xml", "<u xmlns=\"urn:x\"><a><version>201701011201</version></a><version>1</version></u>"));
        QCOMPARE(checker.readVersion(m_box->root() + "/nested.xml"), QStringLiteral("201701011201"));
    }

    void noUsableFolderNothingLaunched_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty") << QString();
        QTest::newRow("relative") << QStringLiteral("updater");
        QTest::newRow("shell characters") << QStringLiteral("/x;touch pwned");
        QTest::newRow("command substitution") << QStringLiteral("/x$(touch pwned)");
    }
    void noUsableFolderNothingLaunched()
    {
        QFETCH(QString, folder);
        versions("201701011200", "201701011201");
        // A relative folder is refused on its form alone, with a warning and no folder created.
        if (!folder.isEmpty() && !folder.startsWith('/'))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an absolute plain path"));
        else if (!folder.isEmpty()) {
            folder = m_box->root() + folder;
            useUpdaterFolder(folder);
            versions("201701011200", "201701011201");
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not an absolute plain path"));
        }
        // The folder under test is stored as given, overwriting the valid one that
        // useUpdaterFolder set; the empty row stores an empty path.
        StationSettings::setValue(keys::UpdaterExePath, folder);
        Answers answers;
        UpdateChecker checker(answers);
        // No folder: the updater's version file is nowhere, not "\tmp\update.xml" on the root.
        QCOMPARE(checker.updaterVersionFile(), QString());
        checker.checkForUpdate();
        QVERIFY(answers.asked.isEmpty());
        QVERIFY(!checker.updateHandedOver());
        // No file named pwned in either folder means the folder text was never run by a shell.
        QVERIFY(!QFileInfo::exists(m_box->root() + "/pwned"));
        QVERIFY(!QFileInfo::exists(m_box->station() + "/pwned"));
    }

    void tamperedUpdaterNotLaunched()
    {
        versions("201701011200", "201701011201", QByteArray(64, 'a'));
        Answers answers;
        UpdateChecker checker(answers);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("does not match the SHA-256"));
        checker.checkForUpdate();
        // The operator is still asked and answers OK by default, so the hash mismatch must stop
        // the launch after the answer.
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(!checker.updateHandedOver());
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(m_updater + "/started"));
    }

    void runningUpdaterIsOnlyContacted()
    {
        // The updater already runs (from its folder, as the user started it): it is not
        // started again, even with its file tampered with since, only told.
        QProcess::startDetached(m_updater + "/autoUpdate.exe", {}, m_updater);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_updater + "/listening"), 20000);
        versions("201701011200", "201701011201", QByteArray(64, 'a'));
        Answers answers;
        UpdateChecker checker(answers);
        checker.checkForUpdate();
        // It is handed over even though the pinned hash is wrong, because a running updater is
        // only messaged, never launched.
        QVERIFY(checker.updateHandedOver());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_updater + "/received.log"), 10000);
        QFile log(m_updater + "/received.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The updater receives exactly one message, ReadyUpdate followed by a newline.
        QCOMPARE(log.readAll(), QByteArray("ReadyUpdate\n"));
    }

    void fetchedVersionIsOffered()
    {
        // The whole way of a new version: the update server offers it, the updater fetches
        // it into its tmp/, the checker offers it and hands over to the running updater.
        lanesim::UpdateServer server;
        // Port 0 lets the system pick a free port; server.port() reads it back for standin.conf.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        QVERIFY(server.setVersion("201701011201"));
        // Both files start equal, so only a version fetched from the server can make an update
        // appear.
        versions("201701011200", "201701011200");
        QVERIFY(QFile::remove(m_updater + "/tmp/update.xml"));
        QVERIFY(write(m_updater + "/standin.conf",
                      "url=http://127.0.0.1:" + QByteArray::number(server.port()) + "/update.xml\n"));
        QVERIFY(QProcess::startDetached(m_updater + "/autoUpdate.exe", {}, m_updater));
        Answers answers;
        UpdateChecker checker(answers);
        QTRY_COMPARE_WITH_TIMEOUT(checker.readVersion(checker.updaterVersionFile()), QStringLiteral("201701011201"),
                                  10000);
        // Exactly one request reached the update server.
        QCOMPARE(server.served(), 1);
        checker.checkForUpdate();
        QCOMPARE(answers.asked.size(), 1);
        QVERIFY(checker.updateHandedOver());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_updater + "/received.log"), 10000);
        QFile log(m_updater + "/received.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("ReadyUpdate\n"));
    }

    // The simulated lane is set up as a real installation: the station's version file
    // beside the program, the updater's folder with the version it was last offered. So
    // start-up there reads both versions, offers nothing and logs no failure.
    void simulatedLaneKnowsBothVersions()
    {
        const QString rt = m_box->root() + "/rt";
        // lanesim prepare must exit with 0, having built the installation under rt.
        QCOMPARE(QProcess::execute(QStringLiteral(LANE_BIN_DIR "/lanesim"), {"prepare", rt}), 0);
        // User-scope native QSettings are redirected to rt/config, so settings come from the
        // prepared installation.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, rt + "/config");
        // What start-up writes: the folder of the station program, which lanesim sits beside.
        StationSettings::setValue(keys::CurrentPath, QStringLiteral(LANE_BIN_DIR));
        // Static because the handler lambda captures nothing, which is what lets it convert to a
        // QtMessageHandler function pointer. It is cleared so a repeated run starts empty.
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
            logged << m;
        });
        Answers answers;
        UpdateChecker checker(answers);
        const QString local = checker.readVersion(checker.localVersionFile());
        const QString offered = checker.readVersion(checker.updaterVersionFile());
        checker.checkForUpdate();
        // The previous handler is restored before any check, since a failing QVERIFY returns at
        // once and would leave the capturing handler installed.
        qInstallMessageHandler(previous);
        // The local version must parse as yyyyMMddhhmm; on failure the message shows the file and
        // what was read.
        QVERIFY2(QDateTime::fromString(local, "yyyyMMddhhmm").isValid(), qPrintable(checker.localVersionFile() + ": " + local));
        QCOMPARE(offered, local);
        QVERIFY(answers.asked.isEmpty());
        // No captured log line may contain the word for failure; on a mismatch every captured line
        // is printed.
        QVERIFY2(!logged.join('\n').contains("失败"), qPrintable(logged.join('\n')));
    }

    void handOverEndsTheStation()
    {
        versions("201701011200", "201701011201");
        // Records the boxes that start-up shows.
        RecordingPresenter *presenter = RecordingPresenter::install();
        StationStartup::Hooks hooks;
        // Start-up has written its own folder as CurrentPath by now; the sandbox's
        // installed station stands in for it.
        hooks.updateTakesOver = [this] {
            // Runs just before UpdateStep::run, so the check reads the sandbox's version file and
            // not the test binary's folder.
            StationSettings::setValue(keys::CurrentPath, m_installed);
            return UpdateStep::run();
        };
        bool loginRan = false;
        hooks.runLogin = [&](SystemForLaser &) {
            loginRan = true;
            return int(QDialog::Rejected);
        };
        // run returns 0 and the login hook never runs, so the hand-over ends start-up before
        // login.
        QCOMPARE(StationStartup::run(*qApp, hooks), 0);
        QVERIFY(!loginRan);
        QCOMPARE(presenter->shown.size(), 1);
        QCOMPARE(presenter->shown.first().kind, QStringLiteral("okCancel"));
        QVERIFY(QFileInfo::exists(m_updater + "/started"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_updater + "/received.log"), 10000);
        QFile log(m_updater + "/received.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("ReadyUpdate\n"));
        // Removed here because this class's cleanup does not uninstall presenters.
        MessagePresenter::install(nullptr);
    }
};

QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
