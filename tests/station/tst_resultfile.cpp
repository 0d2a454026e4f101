// The result file for the station host: its lines, its code page and line ends, and that
// it is written whole or not at all.
#include "station/command/ResultFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>
#include <limits>

class TestResultFile : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        // Only the length percentage varies per row; lines fixes width and height.
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("printed");
        QTest::newRow("fraction") << 0.9 << "0.9";
        QTest::newRow("negative") << -1.5 << "-1.5";
        // 100/3 prints as 33.3333, which is six significant digits.
        QTest::newRow("six digits") << 100.0 / 3.0 << "33.3333";
        QTest::newRow("whole") << 2.0 << "2";
        // Infinity and NaN both print as "/": infinity for a declared 0, NaN for nothing declared
        // nor measured.
        QTest::newRow("declared 0") << std::numeric_limits<double>::infinity() << "/";
        QTest::newRow("nothing declared nor measured") << std::numeric_limits<double>::quiet_NaN() << "/";
    }
    void lines()
    {
        QFETCH(double, percent);
        QFETCH(QString, printed);
        ResultFileValues v;
        v.length = "10090";
        v.width = "2490";
        v.height = "3620";
        v.lengthPercent = percent;
        v.widthPercent = 0;
        v.heightPercent = -0.25;
        // Only widthPass is set false. Length and height print 1, so the other pass flags default
        // to passing.
        v.widthPass = false;
        v.axles = {"4500", "1310", "", ""};
        // The text ends with CR LF, so the split leaves a final empty string, the last entry of
        // expected.
        const QStringList lines = resultFileText(v).split("\r\n");
        const QStringList expected = {"[结果]", "长=10090", "宽=2490", "高=3620", "长百分比=" + printed,
                                      "宽百分比=0", "高百分比=-0.25", "长判定=1", "宽判定=0", "高判定=1",
                                      "一二轴轴距=4500", "二三轴轴距=1310", "三四轴轴距=", "四五轴轴距=", ""};
        QCOMPARE(lines, expected);
    }

    void writtenInTheLocalCodePage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("TestResult.flag");
        ResultFileValues v;
        v.length = "4530";
        QVERIFY(writeResultFile(path, v));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith(QTextCodec::codecForName("GB18030")->fromUnicode("[结果]\r\n长=4530\r\n")));
        // There are fourteen line ends even with most values unset, so every key line is written.
        QCOMPARE(bytes.count("\r\n"), 14);
        // No doubled line ends: CR LF is not turned into extra breaks on write.
        QVERIFY(!bytes.contains("\n\n"));
    }

    void replacedWholeOrNotAtAll()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("TestResult.flag");
        ResultFileValues first;
        first.length = "1111";
        QVERIFY(writeResultFile(path, first));
        ResultFileValues second;
        second.length = "2222";
        QVERIFY(writeResultFile(path, second));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains("2222"));
        f.close();
        // A folder that does not exist: false, with the reason.
        QString error;
        QVERIFY(!writeResultFile(dir.filePath("missing/TestResult.flag"), second, &error));
        QVERIFY(!error.isEmpty());
        // After the failed write the folder holds only the earlier file; nothing half-written is
        // left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"TestResult.flag"});
    }
};

QTEST_GUILESS_MAIN(TestResultFile)
#include "tst_resultfile.moc"
