// Replays the analyses' and the light-curtain record's fuzz corpora (seeds and any saved
// findings) through the entry points the libFuzzer targets use.
#include "TestPaths.h"
#include "fuzz/AnalysesFuzz.h"

#include <QDir>
#include <QLoggingCategory>
#include <QTest>

class TestFuzzAnalyses : public QObject
{
    Q_OBJECT
private slots:
    // Turns off every logging category under "engine." so that replaying many malformed inputs
    // does not flood the test output with warnings.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("engine.*=false")); }

    void replay_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("curtain");
        // Rows from the "pin" folder get curtain = true and go to the light-curtain entry point;
        // rows from "analyses" go to fuzzAnalyses. Each row name carries its folder, so the same
        // file name in both folders still gives two distinct rows.
        for (const char *corpus : {"analyses", "pin"}) {
            const QDir dir(QStringLiteral(LANE_TEST_DATA_DIR "/fuzz/") + QLatin1String(corpus));
            const QStringList files = dir.entryList(QDir::Files, QDir::Name);
            // An empty or missing corpus folder fails the data function instead of passing with
            // zero rows.
            QVERIFY(!files.isEmpty());
            for (const QString &f : files)
                QTest::newRow(qPrintable(QLatin1String(corpus) + QLatin1Char('/') + f))
                    << dir.filePath(f) << (QLatin1String(corpus) == QLatin1String("pin"));
        }
    }
    void replay()
    {
        QFETCH(QString, file);
        QFETCH(bool, curtain);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
        // Any return value other than 0 from either entry point fails the row.
        QCOMPARE(curtain ? fuzzLightCurtain(data, size_t(bytes.size())) : fuzzAnalyses(data, size_t(bytes.size())), 0);
    }
};

QTEST_GUILESS_MAIN(TestFuzzAnalyses)
#include "tst_fuzzanalyses.moc"
