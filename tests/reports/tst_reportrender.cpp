// The report as it leaves the station: the station's own template laid out on A4 and
// written to PDF and PNG, read back with poppler; only page 1 of a longer page; the
// print dialog; pictures missing, damaged or huge.
#include "platform/DrivePathMap.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "ui/ReportPrinting.h"
#include "station/database/StationDatabase.h"

#include "PdfTools.h"
#include "ReportFixtures.h"
#include "station/StationSandbox.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QtTest>

using namespace reports;

namespace {

// Built from the source tree at compile time, so the tests render the template the station ships.
const QString stationTemplate = QStringLiteral(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm");

// Draws a solid picture with the label centred, in white text one sixth of the height (768 / 6 =
// 128 px by default). It creates the folder and saves a JPEG at quality 90, returning whether the
// save worked.
bool writePicture(const QString &path, QColor colour, const QString &label, QSize size = {1024, 768})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(size.height() / 6);
    p.setFont(f);
    p.drawText(image.rect(), Qt::AlignCenter, label);
    p.end();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return image.save(path, "JPG", 90);
}

// Sends the print to a PDF in file and records each dialog title. It sets Letter paper so the
// tests can show the report switches back to A4. accept = false makes the dialog cancel.
class PdfDialog : public PrintDialogPresenter
{
public:
    QString file;
    bool accept = true;
    QStringList titles;
    bool choosePrinter(QPrinter &printer, const QString &title) override
    {
        titles << title;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::Letter)); // the report puts A4 back
        return accept;
    }
};

} // namespace

class TestReportRender : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    QString m_out;

    // The sandbox folder that the report's "c:\\VMTemp\\..." picture paths resolve to, as
    // missingAndDamagedPicturesLeaveEmptyFrames shows.
    QString vmTemp(const QString &name) const { return m_box->root() + "/C/VMTemp/" + name; }

    // Builds the report with all four report options on and a fixed clock, so the printed time is
    // always the same. The form is taken by value, so a caller's changes stay local.
    ReportPage build(const QString &templatePath = stationTemplate, VehicleForm form = truckForm())
    {
        ReportContext ctx;
        ctx.options.axleDistance = ctx.options.sideBoards = ctx.options.cargoBox = ctx.options.weight = true;
        ctx.templatePath = templatePath;
        ctx.clock = [] { return QDateTime(QDate(2026, 1, 2), QTime(10, 5)); };
        return buildReportHtml(form, ctx);
    }

    // Writes the page to PDF (and, when LANE_REPORT_SHOTS names a folder, a PNG to look at).
    QString writeOut(ReportDocument &doc, const QString &name)
    {
        // Returns an empty path when writing the PDF fails. The PNG and PDF copies are extra and
        // only made when the environment variable names a folder.
        const QString file = m_out + "/" + name + ".pdf";
        if (!doc.writePdf(file, name))
            return {};
        const QString shots = qEnvironmentVariable("LANE_REPORT_SHOTS");
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            doc.pageImage(100).save(shots + "/" + name + ".png");
            QFile::copy(file, shots + "/" + name + ".pdf");
        }
        return file;
    }

private slots:
    void initTestCase()
    {
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(StationDatabase::open());
        platform::DrivePathMap::setDataRoot(m_box->root());
        m_out = m_box->root() + "/out";
        // Every PDF a test writes goes into this folder inside the sandbox.
        QVERIFY(QDir().mkpath(m_out));
    }
    void cleanupTestCase()
    {
        platform::DrivePathMap::setDataRoot(QString());
        StationDatabase::close();
        m_box.reset();
    }
    // Runs before every test and rewrites all four pictures. Tests that delete or overwrite them
    // therefore leave the next test unaffected.
    void init()
    {
        // The form's imageName prefixes the two pictures "_1.jpg" and "_2.jpg", which sit beside
        // the two camera pictures.
        const QString uuid = truckForm().imageName;
        QVERIFY(writePicture(vmTemp("1.jpg"), QColor(40, 90, 160), "CAM 1"));
        QVERIFY(writePicture(vmTemp("2.jpg"), QColor(160, 70, 40), "CAM 2"));
        QVERIFY(writePicture(vmTemp(uuid + "_1.jpg"), QColor(30, 130, 60), "SIDE"));
        QVERIFY(writePicture(vmTemp(uuid + "_2.jpg"), QColor(110, 60, 140), "TOP"));
    }

    void stationTemplateIsOneA4Page()
    {
        const ReportPage page = build();
        QVERIFY(page.ok());
        ReportDocument doc;
        doc.setReportHtml(page.html);
        // The layout is checked before writing: the template must fit on one page.
        QCOMPARE(doc.pageCount(), 1);
        const QString file = writeOut(doc, "station-report");
        QVERIFY(!file.isEmpty());
        QCOMPARE(pdf::pages(file), 1);
        QVERIFY2(pdf::pageSize(file).contains("(A4)"), qPrintable(pdf::pageSize(file)));
        const QString text = pdf::text(file);
        for (const char *expected : {"粤A12345", "H21 中型普通货车", "LGAX2C354E1000002", "XX检测站",
                                     "01202601010001", "2026年01月02日10:05", "合格", "6060", "机动车外廓尺寸测量报告"})
            QVERIFY2(text.contains(QString::fromUtf8(expected)), expected);
        // No page number is added.
        QVERIFY(!QRegularExpression("^\\s*1\\s*$", QRegularExpression::MultilineOption).match(text).hasMatch());
        // One image for each of the four pictures written by init.
        QCOMPARE(pdf::images(file), 4);
    }

    void missingAndDamagedPicturesLeaveEmptyFrames()
    {
        // No camera pictures: their frames stay, empty.
        QFile::remove(vmTemp("1.jpg"));
        QFile::remove(vmTemp("2.jpg"));
        ReportDocument doc;
        doc.setReportHtml(build().html);
        // A missing file gives a null image rather than a failure.
        QVERIFY(doc.picture("c:\\VMTemp\\1.jpg").isNull());
        const QString file = writeOut(doc, "station-report-no-cameras");
        QCOMPARE(pdf::pages(file), 1);
        // Only the two imageName pictures remain, so two of the four frames hold images.
        QCOMPARE(pdf::images(file), 2);
    }

    void hugeOrBogusPicturesAreHandled_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        // 64 KiB of the letter x, which no image reader accepts.
        QTest::newRow("not a picture") << QByteArray(1 << 16, 'x') << false;
        QTest::newRow("empty file") << QByteArray() << false;
        QByteArray whole;
        {
            QBuffer b(&whole);
            b.open(QIODevice::WriteOnly);
            QImage picture(640, 480, QImage::Format_RGB32);
            picture.fill(QColor(30, 130, 60));
            picture.save(&b, "JPG");
        }
        // The first half of a valid JPEG fails to load as a whole image.
        QTest::newRow("JPEG cut in half") << whole.left(whole.size() / 2) << false;
        QTest::newRow("whole JPEG") << whole << true;
        // A JPEG header that claims 65000 x 65000 pixels, padded with 50 MB of noise.
        QByteArray claim;
        {
            QBuffer b(&claim);
            b.open(QIODevice::WriteOnly);
            QImage small(16, 16, QImage::Format_RGB32);
            small.fill(Qt::gray);
            small.save(&b, "JPG");
        }
        // Finds the JPEG start-of-frame marker. Per the JPEG layout, bytes +5 and +6 hold the
        // height and +7 and +8 the width, big-endian, and 0xFDE8 is 65000.
        const int sof = claim.indexOf("\xFF\xC0");
        QVERIFY(sof > 0);
        claim[sof + 5] = char(0xFD), claim[sof + 6] = char(0xE8); // height 65000
        claim[sof + 7] = char(0xFD), claim[sof + 8] = char(0xE8); // width 65000
        // A fixed seed makes the 50 MiB of noise the same on every run. Each byte is the top byte
        // of a linear congruential step.
        QByteArray noise(50 << 20, '\0');
        quint32 x = 12345;
        for (char &c : noise)
            c = char((x = x * 1664525u + 1013904223u) >> 24);
        // Drops the small image's two end-of-image bytes, appends the noise, then closes the
        // stream with a new end-of-image marker.
        QTest::newRow("50 MB claiming 65000 x 65000") << claim.left(claim.size() - 2) + noise + "\xFF\xD9" << false;
        // A real picture larger than the page can use.
        QByteArray large;
        {
            QBuffer b(&large);
            b.open(QIODevice::WriteOnly);
            QImage big(4000, 3000, QImage::Format_RGB32);
            big.fill(QColor(90, 120, 150));
            big.save(&b, "JPG", 95);
        }
        QTest::newRow("4000 x 3000 camera picture") << large << true;
    }
    void hugeOrBogusPicturesAreHandled()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        // Only the 50 MB row is over 40 MiB. For it the image reader is expected to warn about its
        // allocation limit.
        if (bytes.size() > (40 << 20))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("allocation limit"));
        QFile f(vmTemp("1.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ReportDocument doc;
        doc.setReportHtml(build().html);
        const QImage picture = doc.picture("c:\\VMTemp\\1.jpg");
        QCOMPARE(!picture.isNull(), shown);
        // Read at a size the page can use, not at its full size.
        if (shown)
            QVERIFY(picture.width() <= 1600 && picture.height() <= 1200);
        const QString file = m_out + "/bogus.pdf";
        // Whatever the picture did, the report still writes and stays on one page.
        QVERIFY(doc.writePdf(file));
        QCOMPARE(pdf::pages(file), 1);
    }

    void longPageOutputsPageOneOnly()
    {
        // The three-page template lays out as three pages, but the PDF and the print take only
        // page 1. "LASTPAGE" must never appear.
        const ReportPage page = build(QStringLiteral(LANE_TEST_DATA_DIR "/reports/three_pages.htm"));
        QVERIFY(page.ok());
        ReportDocument doc;
        doc.setReportHtml(page.html);
        QCOMPARE(doc.pageCount(), 3);
        const QString file = writeOut(doc, "three-pages");
        QCOMPARE(pdf::pages(file), 1);
        const QString text = pdf::text(file);
        QVERIFY(text.contains("三页长的模板"));
        QVERIFY(!text.contains("LASTPAGE"));

        PdfDialog dialog;
        dialog.file = m_out + "/three-pages-printed.pdf";
        QCOMPARE(printReport(doc, dialog), PrintOutcome::Printed);
        // printReport asks the dialog exactly once, with this title.
        QCOMPARE(dialog.titles, QStringList{"打印测量结果"});
        QCOMPARE(pdf::pages(dialog.file), 1);
        // A4 although the dialog set Letter.
        QVERIFY2(pdf::pageSize(dialog.file).contains("(A4)"), qPrintable(pdf::pageSize(dialog.file)));
        QVERIFY(!pdf::text(dialog.file).contains("LASTPAGE"));
    }

    void printedPageMatchesThePdf()
    {
        ReportDocument doc;
        doc.setReportHtml(build().html);
        PdfDialog dialog;
        dialog.file = m_out + "/printed.pdf";
        QCOMPARE(printReport(doc, dialog), PrintOutcome::Printed);
        const QString pdfFile = writeOut(doc, "exported");
        auto words = [](const QString &t) { return t.simplified(); };
        // simplified() collapses whitespace, so the print and the export need only agree word for
        // word.
        QCOMPARE(words(pdf::text(dialog.file)), words(pdf::text(pdfFile)));
        QCOMPARE(pdf::images(dialog.file), 4);
    }

    void cancelledDialogPrintsNothing()
    {
        ReportDocument doc;
        doc.setReportHtml(build().html);
        PdfDialog dialog;
        dialog.file = m_out + "/cancelled.pdf";
        dialog.accept = false;
        QCOMPARE(printReport(doc, dialog), PrintOutcome::Cancelled);
        // A cancelled dialog returns Cancelled before anything is written.
        QVERIFY(!QFile::exists(dialog.file));
    }

    void unwritablePdfLeavesNothing()
    {
        ReportDocument doc;
        doc.setReportHtml(build().html);
        // The folder does not exist: writePdf returns false with a warning and leaves no file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot write"));
        QVERIFY(!doc.writePdf(m_out + "/no/such/folder/report.pdf"));
        QVERIFY(!QFile::exists(m_out + "/no/such/folder/report.pdf"));
    }
};

QTEST_MAIN(TestReportRender)
#include "tst_reportrender.moc"
