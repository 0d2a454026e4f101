// vmeasure report and records run headless in a station folder: the PDF and PNG of a
// stored record, the exit codes of every refusal (nothing written), and the search as
// CSV with criteria that must not change any statement.
#include "config/StationSettings.h"
#include "station/database/StationDatabase.h"

#include "PdfTools.h"
#include "ReportFixtures.h"
#include "station/StationSandbox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlQuery>
#include <QtTest>

class TestVmeasureReports : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;

    struct Result
    {
        // The value -1 stays when the process times out or does not exit normally, so it cannot be
        // mistaken for one of vmeasure's own exit codes.
        int exitCode = -1;
        QString out, err;
    };

    // Runs the built vmeasure binary as a child process. LANE_DATA_ROOT and XDG_CONFIG_HOME point
    // into the sandbox, so it reads the sandbox database and settings. The offscreen platform lets
    // it render without a display. The working directory defaults to the sandbox station folder.
    // After 120 s it is killed and the Result keeps exitCode -1 with empty output.
    Result run(const QStringList &args, const QString &workDir = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANE_DATA_ROOT", m_box->root());
        env.insert("XDG_CONFIG_HOME", m_box->root() + "/config");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workDir.isEmpty() ? m_box->station() : workDir);
        p.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"), args);
        Result r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Output files go in the sandbox root, not the working directory. The
    // unreadableDatabaseWritesNothing test relies on this when it runs elsewhere.
    QString out(const QString &name) const { return m_box->root() + "/" + name; }

    // The CSV uses CRLF line ends. A final CRLF leaves one empty element, which is dropped, so
    // "h\r\na\r\n" gives two lines.
    static QStringList csvLines(const QString &text)
    {
        QStringList lines = text.split("\r\n");
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open()); // two demonstration records
        // These four options are switched on before the records are inserted and before any
        // vmeasure run reads the settings.
        for (const config::Key *k : {&keys::MeasureFender, &keys::MeasureCargobox, &keys::CheckAxisDisatnce,
                                     &keys::MeasureWeight})
            StationSettings::setValue(*k, true);
        // The report template is copied into the sandbox. missingTemplate moves it away and back.
        QVERIFY(QDir().mkpath(m_box->root() + "/html"));
        QVERIFY(QFile::copy(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm",
                            m_box->root() + "/html/printMeasureQB.htm"));
        // A saved truck with its four pictures filed.
        const QString stamp = "D:\\DataImages\\20260102_100500$";
        // The pictures are stored under the Windows-style stamp. The files are written to
        // root/D/DataImages under the part after '$'. For example, "…100500$_1.jpg" gives
        // "_1.jpg", and the file becomes "20260102_100500$_1.jpg". Hues 0, 80, 160 and 240 make
        // the four images differ.
        const std::array<QString, 4> pictures{stamp + "_1.jpg", stamp + "_2.jpg", stamp + "_111.jpg",
                                              stamp + "_222.jpg"};
        QDir().mkpath(m_box->root() + "/D/DataImages");
        for (int i = 0; i < 4; ++i) {
            QImage image(400, 300, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 80, 160, 180));
            QVERIFY(image.save(m_box->root() + "/D/DataImages/20260102_100500$" + pictures[i].section('$', 1), "JPG"));
        }
        // The reports below fetch this record as 01202601010001. It has all four pictures, which
        // gives the four images in its PDF.
        QVERIFY(insertMeasure(measureValues(truckForm(), "2026-0102 10:05", "Datas//1//R20260102_100500$0.rec;", pictures)));
        VehicleForm incomplete = truckForm();
        // The second record has an empty plate and no pictures. The "incomplete record" row
        // expects exit code 5 for it.
        incomplete.le_Serialnumber.text = "01202601020002";
        incomplete.le_plateNo.text = QStringLiteral(""); // stored as empty text, not NULL
        QVERIFY(insertMeasure(measureValues(incomplete, "2026-0102 10:30", "", {})));
        // The database is closed so that each vmeasure process opens it on its own.
        StationDatabase::close();
    }
    void cleanupTestCase() { m_box.reset(); }

    void reportOfAStoredRecord()
    {
        const Result r = run({"report", "01202601010001", "--pdf", out("r.pdf"), "--png", out("r.png")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(pdf::pages(out("r.pdf")), 1);
        QVERIFY(pdf::pageSize(out("r.pdf")).contains("(A4)"));
        const QString text = pdf::text(out("r.pdf"));
        for (const char *expected : {"粤A12345", "H21 中型普通货车", "LGAX2C354E1000002", "XX检测站",
                                     "2026年01月02日10:05", "合格", "600.5"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // One embedded image for each of the four filed pictures.
        QCOMPARE(pdf::images(out("r.pdf")), 4);
        const QImage png(out("r.png"));
        QCOMPARE(png.size(), QSize(1240, 1754)); // A4 at 150 dpi
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Exit codes: 4 for an unknown id, 5 for an incomplete record, 1 for wrong usage.
        QTest::newRow("no such record") << QStringList{"report", "nosuch", "--pdf"} << 4 << "no record nosuch";
        QTest::newRow("incomplete record")
            << QStringList{"report", "01202601020002", "--pdf"} << 5 << "打印: 检测信息不全，请检查！";
        QTest::newRow("no --pdf") << QStringList{"report", "01202601010001"} << 1 << "usage";
        QTest::newRow("two ids") << QStringList{"report", "a", "b", "--pdf"} << 1 << "usage";
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString file = out("refused.pdf");
        // The output path is added only when the arguments end in "--pdf", giving that option its
        // value. Rows without "--pdf" still must leave no file.
        if (args.last() == "--pdf")
            args << file;
        const Result r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
    }

    void missingTemplate()
    {
        QVERIFY(QFile::rename(m_box->root() + "/html/printMeasureQB.htm", m_box->root() + "/html/moved.htm"));
        const Result r = run({"report", "01202601010001", "--pdf", out("t.pdf")});
        // The template is renamed back before any comparison, so a failing check here does not
        // take it away from later tests.
        QVERIFY(QFile::rename(m_box->root() + "/html/moved.htm", m_box->root() + "/html/printMeasureQB.htm"));
        QCOMPARE(r.exitCode, 6);
        QVERIFY2(r.err.contains("打印: 无法读取打印模板"), qPrintable(r.err));
        QVERIFY(!QFile::exists(out("t.pdf")));
    }

    void unreadableDatabaseWritesNothing_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("report") << "report";
        QTest::newRow("records") << "records";
    }
    void unreadableDatabaseWritesNothing()
    {
        QFETCH(QString, command);
        // A station folder without a database: none is created.
        QTemporaryDir other;
        // The working directory becomes other/station. The check below expects the database at
        // other/database/database.db next to it, and it must not be created.
        QDir(other.path()).mkpath("station");
        const QStringList args = command == "report" ? QStringList{"report", "x", "--pdf", out("d.pdf")}
                                                     : QStringList{"records", "--csv", out("d.csv")};
        Result r = run(args, other.path() + "/station");
        QCOMPARE(r.exitCode, 2);
        QVERIFY(r.err.contains("cannot read the station database"));
        QVERIFY(!QFile::exists(other.path() + "/database/database.db"));
        // A damaged file.
        QDir(other.path()).mkpath("database");
        QFile junk(other.path() + "/database/database.db");
        QVERIFY(junk.open(QIODevice::WriteOnly));
        // The file is 8192 bytes of 'x', so the database file exists but cannot be read. This must
        // also end with exit code 2.
        junk.write(QByteArray(8192, 'x'));
        junk.close();
        r = run(args, other.path() + "/station");
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!QFile::exists(out("d.pdf")));
        QVERIFY(!QFile::exists(out("d.csv")));
    }

    void recordsAsCsv_data()
    {
        QTest::addColumn<QStringList>("criteria");
        QTest::addColumn<QStringList>("ids");
        // The order is compared exactly: the two demonstration records first, then the two
        // inserted in initTestCase.
        QTest::newRow("all") << QStringList{}
                             << QStringList{"WW201405220900", "WW201411020900", "01202601010001", "01202601020002"};
        QTest::newRow("plate part") << QStringList{"--plate", "A12"} << QStringList{"WW201405220900", "01202601010001"};
        // Only this one record may match a typed "_" between the two plate characters.
        QTest::newRow("typed wildcard") << QStringList{"--plate", "粤_6"} << QStringList{"WW201411020900"};
        // With --from and --to on the same day, both records of 2026-01-02 are found, the one at
        // 10:05 and the one at 10:30.
        QTest::newRow("vin and days") << QStringList{"--vin", "1000002", "--from", "2026-01-02", "--to", "2026-01-02"}
                                      << QStringList{"01202601010001", "01202601020002"};
        QTest::newRow("day before") << QStringList{"--to", "2026-01-01"}
                                    << QStringList{"WW201405220900", "WW201411020900"};
        // A range that ends before it starts gives the header line only, with exit code 0.
        QTest::newRow("end before start") << QStringList{"--from", "2026-01-02", "--to", "2026-01-01"} << QStringList{};
        // These three rows hold quotes, statement separators and SQL keywords. Each must match no
        // record, and the full listing afterwards shows the table unchanged.
        QTest::newRow("quote") << QStringList{"--plate", "' or '1'='1"} << QStringList{};
        QTest::newRow("statement") << QStringList{"--vin", "x'; delete from MEASURE; --"} << QStringList{};
        QTest::newRow("keywords") << QStringList{"--plate", "%' union select * from USERS --"} << QStringList{};
    }
    void recordsAsCsv()
    {
        QFETCH(QStringList, criteria);
        QFETCH(QStringList, ids);
        const QString file = out("records.csv");
        QFile::remove(file);
        const Result r = run(QStringList{"records"} + criteria + QStringList{"--csv", file});
        QCOMPARE(r.exitCode, 0);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The file starts with the UTF-8 byte order mark EF BB BF, which mid(3) drops before
        // decoding.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = csvLines(QString::fromUtf8(bytes.mid(3)));
        QVERIFY(lines.value(0).startsWith("流水号,车牌号,车型,长,宽,高,识别代码,时间,所属单位,CapImg3,CapImg4,IsNewVehicle"));
        QStringList got;
        for (const QString &line : lines.mid(1))
            got << line.section(',', 0, 0);
        QCOMPARE(got, ids);
        // The table is all there after every criterion.
        QCOMPARE(csvLines(run({"records"}).out).size(), 5);
    }

    void badRecordsUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Month 13, an option without a value and an unknown option must each give usage exit code
        // 1.
        QTest::newRow("bad day") << QStringList{"records", "--from", "2026-13-01"};
        QTest::newRow("missing value") << QStringList{"records", "--plate"};
        QTest::newRow("unknown option") << QStringList{"records", "--sort", "id"};
    }
    void badRecordsUsage()
    {
        QFETCH(QStringList, args);
        QCOMPARE(run(args).exitCode, 1);
    }
};

QTEST_GUILESS_MAIN(TestVmeasureReports)
#include "tst_vmeasure_reports.moc"
