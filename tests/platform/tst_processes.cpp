// Whether the process list shows a program: one name per line on POSIX, the task list's
// first column on Windows, with the letter case compared as the OS compares file names.
#include "platform/Processes.h"

#include <QTest>

class TestProcesses : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives a list text, whether the compare is exact, and whether "autoUpdate.exe", the
    // name the test function looks for, must be found in that list.
    void listsProgram_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<bool>("listed");
        const QString names = QStringLiteral("systemd\nbash\nautoUpdate.exe\nlanestation");
        // A task list with a header row, a row of '=' separators and rows whose first column is
        // the image name. The program's row differs from the searched name only in letter case, so
        // it matches only when case is ignored.
        const QString tasks = QStringLiteral(
            "Image Name                     PID Session Name        Session#    Mem Usage\r\n"
            "========================= ======== ================ =========== ============\r\n"
            "System Idle Process              0 Services                   0          8 K\r\n"
            "AutoUpdate.EXE                4242 Console                    1     12,480 K\r\n");
        QTest::newRow("exact name, exact compare") << names << true << true;
        QTest::newRow("exact name, any case") << names << false << true;
        QTest::newRow("other case, exact compare") << QStringLiteral("bash\nAutoUpdate.EXE") << true << false;
        QTest::newRow("other case, any case") << QStringLiteral("bash\nAutoUpdate.EXE") << false << true;
        QTest::newRow("task list, any case") << tasks << false << true;
        QTest::newRow("task list, exact compare") << tasks << true << false;
        // A single task-list row with trailing columns and CRLF still matches under exact compare,
        // because only the leading name of the line is compared.
        QTest::newRow("task list line, exact name")
            << QStringLiteral("autoUpdate.exe                 4242 Console   1  12,480 K\r\n") << true << true;
        // Only whole names count: a name with extra text after it or before it does not match.
        QTest::newRow("longer name") << QStringLiteral("autoUpdate.exe.bak\nbash") << false << false;
        QTest::newRow("name inside another") << QStringLiteral("myautoUpdate.exe\nbash") << false << false;
        QTest::newRow("alone, CRLF") << QStringLiteral("autoupdate.exe\r\n") << false << true;
        // A null QString lists nothing, whatever the case rule.
        QTest::newRow("empty list") << QString() << false << false;
    }
    void listsProgram()
    {
        QFETCH(QString, list);
        QFETCH(bool, caseSensitive);
        QFETCH(bool, listed);
        // The bool column becomes the Qt::CaseSensitivity argument.
        QCOMPARE(platform::listsProgram(list, QStringLiteral("autoUpdate.exe"),
                                        caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive),
                 listed);
    }

    // Without a case argument, listsProgram compares the way programNameCase reports for the OS.
    // On Windows that ignores case, so "AUTOUPDATE.EXE" matches. Elsewhere it is exact, so a
    // different case does not match.
    void caseFollowsTheSystem()
    {
#ifdef Q_OS_WIN
        QCOMPARE(platform::programNameCase(), Qt::CaseInsensitive);
        QVERIFY(platform::listsProgram(QStringLiteral("AUTOUPDATE.EXE   12 Console"), QStringLiteral("autoUpdate.exe")));
#else
        QCOMPARE(platform::programNameCase(), Qt::CaseSensitive);
        QVERIFY(!platform::listsProgram(QStringLiteral("AutoUpdate.EXE"), QStringLiteral("autoUpdate.exe")));
#endif
    }

    // This process is in the list the station reads, under its own file name.
    void ownProcessListed()
    {
        QString list;
        // runningProgramNames fills list and reports whether the list could be read.
        QVERIFY(platform::runningProgramNames(&list));
        QVERIFY(platform::listsProgram(list, QStringLiteral(
#ifdef Q_OS_WIN
                                                 "tst_processes.exe"
#else
                                                 "tst_processes"
#endif
                                                 )));
    }
};

QTEST_GUILESS_MAIN(TestProcesses)
#include "tst_processes.moc"
