// Replays the side-record fuzz corpus (seeds and any saved findings) through the same
// entry point the libFuzzer target uses.
#include "TestPaths.h"
#include "fuzz/SideRecordFuzz.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTest>

class TestFuzzCorpus : public QObject
{
    Q_OBJECT
private slots:
    // Turns off the engine.* logging categories so that malformed records replay without log
    // noise.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("engine.*=false")); }

    void replay_data()
    {
        QTest::addColumn<QString>("file");
        const QDir dir(QStringLiteral(LANE_TEST_DATA_DIR "/fuzz/records"));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        // An empty or missing records folder fails here instead of producing a test with no rows.
        QVERIFY(!files.isEmpty());
        for (const QString &f : files)
            QTest::newRow(qPrintable(f)) << dir.filePath(f);
    }
    void replay()
    {
        QFETCH(QString, file);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The whole file goes in as one input, the way the fuzz target receives it; any return
        // value other than 0 fails the row.
        QCOMPARE(fuzzSideRecord(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size())), 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzCorpus)
#include "tst_fuzzcorpus.moc"
