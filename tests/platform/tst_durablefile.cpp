// The durable file writer: a file is there whole or not at all. A write past a file-size
// limit (standing for a full disk) fails, is reported, leaves the earlier file as it was
// and no temporary file behind.
#include "platform/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

// init gives each test a new temporary directory, so the folder listings see only that test's
// files.
class TestDurableFile : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;

    QByteArray read(const QString &path)
    {
        QFile f(path);
        // "<missing>" marks a file that cannot be opened, so the checks tell an absent file apart
        // from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

private slots:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    void writesAndReplaces()
    {
        const QString path = m_dir->filePath("entry.json");
        QString error;
        QVERIFY2(platform::writeFileDurably(path, "first", &error), qPrintable(error));
        QVERIFY2(platform::writeFileDurably(path, QByteArray(100000, 'x'), &error), qPrintable(error));
        QCOMPARE(read(path), QByteArray(100000, 'x'));
        // The listing includes hidden files, so any leftover temporary file, even a dot-file,
        // would fail the comparison.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"entry.json"});
    }

    void aFullDiskLeavesTheOldFile_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("replacing") << true;
    }
    void aFullDiskLeavesTheOldFile()
    {
        QFETCH(bool, existing);
        const QString path = m_dir->filePath("entry.json");
        if (existing)
            QVERIFY(platform::writeFileDurably(path, "old"));
        // The current limits are saved so they can be restored right after the single write under
        // test.
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &saved) == 0);
        // When a write passes RLIMIT_FSIZE the process gets SIGXFSZ. Ignoring it turns that into a
        // failed write instead of ending the test process.
        const auto handler = ::signal(SIGXFSZ, SIG_IGN);
        // Soft limit of 4096 bytes with the hard limit unchanged. The 8192-byte write below is
        // twice that, so it must fail partway through.
        const rlimit small{4096, saved.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        QString error;
        const bool written = platform::writeFileDurably(path, QByteArray(8192, 'x'), &error);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, handler);
        QVERIFY(!written);
        QVERIFY2(error.contains("entry.json"), qPrintable(error));
        // When replacing, the earlier "old" content survives; a new file is not created at all.
        QCOMPARE(read(path), existing ? QByteArray("old") : QByteArray("<missing>"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
                 existing ? QStringList{"entry.json"} : QStringList());
    }

    void aMissingFolderIsAFailure()
    {
        QString error;
        // writeFileDurably does not create missing parent folders: it fails and fills in the
        // error.
        QVERIFY(!platform::writeFileDurably(m_dir->filePath("no/such/entry.json"), "x", &error));
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDurableFile)
#include "tst_durablefile.moc"
