// The query and print-preview pages in a real window under Xvfb, driven by real key and
// mouse events (xdotool): criteria typed, "查询", a double click on a row, the browse
// buttons, the preview sliding in and out, Escape, printing and the two exports.
#include "platform/DrivePathMap.h"
#include "reports/ReportDocument.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/PrintPreviewPage.h"
#include "ui/ReportPages.h"
#include "ui/ReportQueryPage.h"

#include "PdfTools.h"
#include "ReportFixtures.h"
#include "station/StationSandbox.h"
#include "XInput.h"

#include <QApplication>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

namespace {

using xinput::click;
using xinput::xdo;

// A stand-in for the main window: the form as values, the browse and preview buttons,
// the two picture labels, the page places, and Escape.
class HostWindow : public QWidget
{
public:
    // Copy of the form as plain values. The hooks in initTestCase read and write this copy, so
    // tests can set it before an action and inspect it afterwards.
    VehicleForm form;
    ReportPages *pages = nullptr;
    // Each button is a child of the window, so it is shown and deleted with it. The constructor
    // names and places the buttons; initTestCase connects them to the ReportPages slots.
    QToolButton *back = new QToolButton(this);
    QToolButton *next = new QToolButton(this);
    QToolButton *preview = new QToolButton(this);
    QToolButton *query = new QToolButton(this);
    // Both labels start hidden. searchAndPickARow expects ReportPages to show them once a record
    // is picked, with the scaled pixmap exactly the label's 320 x 240 size.
    QLabel *front = new QLabel(this);
    QLabel *rear = new QLabel(this);

    HostWindow()
    {
        // No frame and a fixed geometry at the screen origin, so the widgets sit at known places
        // on the Xvfb screen when synthetic clicks land on them.
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(0, 0, 1280, 720);
        int x = 10;
        // Lays out four buttons in a row at y 650, each 140 wide and 150 apart: back at x 10, next
        // at 160, preview at 310 and query at 460.
        for (auto [b, name, text] : {std::tuple{back, "tb_back", "查看上一组检测"},
                                     std::tuple{next, "tb_gonext", "查看下一组检测"},
                                     std::tuple{preview, "tb_Preview", "打印预览"},
                                     std::tuple{query, "tb_ReportQuery", "数据查询"}}) {
            b->setObjectName(name);
            b->setText(QString::fromUtf8(text));
            b->setGeometry(x, 650, 140, 40);
            x += 150;
        }
        front->setGeometry(700, 100, 320, 240);
        rear->setGeometry(700, 360, 320, 240);
        front->hide();
        rear->hide();
    }

protected:
    // Escape slides out every page, but only once initTestCase has set pages. Before that the key
    // is ignored here and passed to QWidget as usual.
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && pages)
            pages->slideOutAll();
        QWidget::keyPressEvent(e);
    }
};

// Sends every print to the PDF file in file instead of asking, and always accepts. asked counts
// the calls, so a test can tell whether printing got as far as choosing a printer.
class PdfDialog : public reports::PrintDialogPresenter
{
public:
    QString file;
    // Stays at 1 after printAndExport. incompleteFormRefusesPrinting relies on this to show that a
    // refused report never reaches the dialog.
    int asked = 0;
    bool choosePrinter(QPrinter &printer, const QString &) override
    {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    }
};

} // namespace

// QtTest runs the private slots in declaration order, and they share one window, one database and
// one set of pages. Each test starts from the form, the page positions and the query criteria the
// previous test left behind.
class TestReportPages : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    // Owns the window. ReportPages and both pages are its children, so resetting it in
    // cleanupTestCase deletes them too.
    std::unique_ptr<HostWindow> m_host;
    ReportQueryPage *m_query = nullptr;
    PrintPreviewPage *m_preview = nullptr;
    ReportPages *m_pages = nullptr;
    // Owned by m_pages once setPrintDialog has taken the unique_ptr. This raw pointer stays usable
    // only while the pages exist.
    PdfDialog *m_printer = nullptr;
    // Collects message boxes instead of showing them. Tests assert on shown and clear it after
    // checking.
    RecordedMessages m_messages;
    // Empty makes the saveFileName hook return an empty name. Otherwise the hook returns this
    // folder joined with the suggested file name.
    QString m_saveAs;

    // Exact geometry equality, so this holds only when a slide animation has finished. That is why
    // callers wrap it in QTRY_VERIFY.
    bool slidIn(QWidget *panel) const { return panel->geometry() == ReportPages::shownGeometry(); }
    bool slidOut(QWidget *panel) const { return panel->geometry() == ReportPages::hiddenGeometry(); }

private slots:
    void initTestCase()
    {
        // Every test drives real X events, so nothing runs without a display.
        QVERIFY2(xinput::display()->isValid(), "no X display");
        m_box = std::make_unique<StationSandbox>();
        // Paths on the D: and C: drives resolve beneath the sandbox. The picture saved under root
        // + "/D/DataImages" is then found through the stored path "D:\\DataImages\\...".
        platform::DrivePathMap::setDataRoot(m_box->root());
        QVERIFY(StationDatabase::open()); // two demonstration records
        QVERIFY(QDir().mkpath(m_box->root() + "/D/DataImages"));
        QImage camera(640, 480, QImage::Format_RGB32);
        camera.fill(QColor(40, 90, 160));
        // Only the first picture of each record exists. The second stored path points to a file
        // that is never written, which gives the rear label's text in searchAndPickARow.
        QVERIFY(camera.save(m_box->root() + "/D/DataImages/20260102_100500$_1.jpg"));
        // Three records that differ only in serial, plate, VIN and time. For i = 2 the serial ends
        // in "02", the plate in "2", the VIN in "2", and the time is "10:02".
        for (int i = 1; i <= 3; ++i) {
            VehicleForm f = truckForm();
            // arg(i, 2, 10, '0') pads i to two digits, so i = 3 appends "03" and gives
            // "01202601020003".
            f.le_Serialnumber.text = QString("012026010200%1").arg(i, 2, 10, QChar('0'));
            f.le_plateNo.text = QString("粤A0001%1").arg(i);
            f.le_VIN.text = QString("LGAX2C354E100000%1").arg(i);
            QVERIFY(insertMeasure(measureValues(f, QString("2026-0102 10:0%1").arg(i), "Datas//1//R$0.rec;",
                                                {"D:\\DataImages\\20260102_100500$_1.jpg",
                                                 "D:\\DataImages\\missing$_2.jpg", "", ""})));
        }

        m_host = std::make_unique<HostWindow>();
        m_query = new ReportQueryPage(m_host.get());
        m_preview = new PrintPreviewPage(m_host.get());
        // Both pages start at the hidden geometry, so the first button press slides each of them
        // in.
        for (QWidget *page : {static_cast<QWidget *>(m_query), static_cast<QWidget *>(m_preview)})
            page->setGeometry(ReportPages::hiddenGeometry());
        // ReportPages reaches the host only through these callbacks: form in and out, the 3D
        // switch, the save-file name and the report context.
        ReportPages::Hooks hooks;
        hooks.readForm = [this] { return m_host->form; };
        hooks.writeForm = [this](const VehicleForm &f) { m_host->form = f; };
        hooks.outline3D = [] { return false; };
        // The suggested name passes through unchanged. printAndExport expects
        // "<serial>_<plate>.pdf" in the sandbox root.
        hooks.saveFileName = [this](const QString &, const QString &suggested, const QString &) {
            return m_saveAs.isEmpty() ? QString() : m_saveAs + "/" + suggested;
        };
        // A new context is built on every call. It carries the station's template and routes
        // report messages into m_messages.
        hooks.reportContext = [this] {
            reports::ReportContext ctx;
            ctx.templatePath = LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm";
            ctx.messages = &m_messages;
            return ctx;
        };
        // Parented to the host, so the host's destruction deletes the pages object as well.
        m_pages = new ReportPages(m_query, m_query, m_preview, m_preview, hooks, m_host.get());
        m_pages->setPictureLabels(m_host->front, m_host->rear);
        m_pages->setMessages(&m_messages);
        auto printer = std::make_unique<PdfDialog>();
        m_printer = printer.get();
        // Ownership moves into the pages. m_printer keeps only a raw pointer for later checks.
        m_pages->setPrintDialog(std::move(printer));
        // Without this the host's Escape handler does nothing.
        m_host->pages = m_pages;
        connect(m_host->back, &QToolButton::clicked, m_pages, &ReportPages::goback);
        connect(m_host->next, &QToolButton::clicked, m_pages, &ReportPages::gonext);
        connect(m_host->preview, &QToolButton::clicked, m_pages, &ReportPages::widgetPrintPreviewInOut);
        connect(m_host->query, &QToolButton::clicked, m_pages, &ReportPages::widgetReportQueryInOut);
        m_host->show();
        // Synthetic input sent before the window is mapped would be lost. Activating the window
        // routes keyboard events to it.
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        m_host->activateWindow();
    }
    void cleanupTestCase()
    {
        // Teardown runs in the reverse of setup: the window and pages first, then the data root,
        // the database and the sandbox folder.
        m_host.reset();
        platform::DrivePathMap::setDataRoot(QString());
        StationDatabase::close();
        m_box.reset();
    }

    void searchAndPickARow()
    {
        QVERIFY(click(m_host->query));
        QTRY_VERIFY(slidIn(m_query));
        QVERIFY(m_pages->queryShown());
        // The dates are set directly. Only the text criteria go through real typing.
        m_query->startEdit()->setDate(QDate(2026, 1, 1));
        m_query->endEdit()->setDate(QDate(2026, 1, 2));
        QVERIFY(click(m_query->plateEdit()));
        // xdotool types with a 40 ms delay between keys. The keys arrive asynchronously, hence the
        // QTRY_COMPARE that follows.
        QVERIFY(xdo({"type", "--delay", "40", "A0001"}));
        QTRY_COMPARE(m_query->plateEdit()->text(), QString("A0001"));
        QVERIFY(click(m_query->vinEdit()));
        QVERIFY(xdo({"type", "--delay", "40", "E100000"}));
        QTRY_COMPARE(m_query->vinEdit()->text(), QString("E100000"));
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_Query")));
        // All three inserted records contain "A0001" in the plate and "E100000" in the VIN, so
        // exactly these three match.
        QTRY_COMPARE(m_query->model()->rowCount(), 3);
        QCOMPARE(m_query->countLabel()->text(), QString("共 3 条记录"));
        QTest::qWait(100);
        xinput::shot("query-page");

        // A double click on the second row picks it whatever the form shows.
        m_host->form.le_Serialnumber.text = "WW201405220900";
        QTableView *table = m_query->tableView();
        // Row 1, the second row, holds the record whose serial ends in "02". Column 1 only gives a
        // cell to aim at inside that row.
        const QRect row = table->visualRect(m_query->model()->index(1, 1));
        // A click count of 2 at the cell centre in viewport coordinates makes a double click.
        QVERIFY(click(table->viewport(), 2, row.center()));
        QTRY_VERIFY(slidOut(m_query));
        QVERIFY(!m_pages->queryShown());
        QCOMPARE(m_host->form.le_Serialnumber.text, QString("01202601020002"));
        QCOMPARE(m_host->form.le_plateNo.text, QString("粤A00012"));
        QVERIFY(m_host->form.SavedRecordShown);
        QVERIFY(m_host->form.fieldsLocked);
        // The stored time "2026-0102 10:02" comes back in the form's long display format.
        QCOMPARE(m_host->form.SavedRecordTime, QString("2026年01月02日10:02"));
        QVERIFY(m_host->front->isVisible() && m_host->rear->isVisible());
        QVERIFY(!m_host->front->pixmap().isNull());
        // The picture is scaled to the label, so the pixmap size equals the label's 320 x 240.
        QCOMPARE(m_host->front->pixmap().size(), m_host->front->size());
        QCOMPARE(m_host->rear->text(), QString("图片丢失"));
    }

    void browseButtons()
    {
        // Starts on the record picked in searchAndPickARow, so back goes to the serial ending in
        // "01".
        QVERIFY(click(m_host->back));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("01202601020001"));
        QVERIFY(click(m_host->next));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("01202601020002"));
        QVERIFY(click(m_host->next));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("01202601020003"));
        // Past the last record (the demonstration "WW…" numbers sort after it) and back.
        QVERIFY(click(m_host->next));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("WW201405220900"));
        QVERIFY(click(m_host->next));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("WW201411020900"));
        // Already at the last record: one more next must leave the form unchanged and show no
        // message.
        const VehicleForm last = m_host->form;
        QVERIFY(click(m_host->next));
        // Nothing arrives that a QTRY could wait for, so a fixed wait gives a wrong move time to
        // happen.
        QTest::qWait(300);
        QVERIFY(m_host->form == last);
        QVERIFY(m_messages.shown.isEmpty());
    }

    void previewInAndOut()
    {
        // From the last demonstration record, two steps back lead to the inserted record ending in
        // "03", which the preview then shows.
        QVERIFY(click(m_host->back));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("WW201405220900"));
        QVERIFY(click(m_host->back));
        QTRY_COMPARE(m_host->form.le_Serialnumber.text, QString("01202601020003"));
        QVERIFY(click(m_host->preview));
        QTRY_VERIFY(slidIn(m_preview));
        QVERIFY(m_pages->previewShown());
        // The preview's content is read from the text browser's document, so the assertion does
        // not depend on the rendered pixels.
        const QString shown = m_preview->webView4Print()->document()->toPlainText();
        QVERIFY(shown.contains("粤A00013"));
        QVERIFY(shown.contains("2026年01月02日10:03"));
        QTest::qWait(200);
        xinput::shot("print-preview");

        // Escape slides it out and clears its flag: the next press opens it again.
        QVERIFY(click(m_preview->webView4Print()));
        QVERIFY(xdo({"key", "Escape"}));
        QTRY_VERIFY(slidOut(m_preview));
        QVERIFY(!m_pages->previewShown());
        QVERIFY(click(m_host->preview));
        QTRY_VERIFY(slidIn(m_preview));
        QVERIFY(click(m_preview->closeButton()));
        QTRY_VERIFY(slidOut(m_preview));
        QVERIFY(!m_pages->previewShown());
        // Close again: nothing moves.
        m_pages->PreviewClose();
        QVERIFY(slidOut(m_preview));
    }

    void printAndExport()
    {
        QVERIFY(click(m_host->preview));
        QTRY_VERIFY(slidIn(m_preview));
        // Set before the click, because choosePrinter reads file when the dialog is asked.
        m_printer->file = m_box->root() + "/printed.pdf";
        QVERIFY(click(m_preview->printButton()));
        QTRY_COMPARE(m_printer->asked, 1);
        QCOMPARE(pdf::pages(m_printer->file), 1);
        QVERIFY(pdf::text(m_printer->file).contains("粤A00013"));

        // From here the save hook returns a real path, so the export writes "<serial>_<plate>.pdf"
        // into the sandbox root.
        m_saveAs = m_box->root();
        QVERIFY(click(m_preview->exportPdfButton()));
        const QString exported = m_box->root() + "/01202601020003_粤A00013.pdf";
        QTRY_VERIFY(QFile::exists(exported));
        QCOMPARE(pdf::pages(exported), 1);
        QVERIFY(click(m_preview->closeButton()));
        QTRY_VERIFY(slidOut(m_preview));

        QVERIFY(click(m_host->query));
        QTRY_VERIFY(slidIn(m_query));
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_ExportCsv")));
        // The CSV's suggested name carries the current date, so the expected path is built the
        // same way at run time.
        const QString csv = m_box->root() + "/测量记录_" + QDate::currentDate().toString("yyyyMMdd") + ".csv";
        QTRY_VERIFY(QFile::exists(csv));
        QFile f(csv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count("\r\n"), 4); // the header and the three rows of the search
        // Later saves get an empty name again, so no other test writes files by accident.
        m_saveAs.clear();
        QVERIFY(m_messages.shown.isEmpty());
    }

    void resetKeepsTheIdentificationCriterion()
    {
        // The query page is still shown from the end of printAndExport. This test depends on that
        // order.
        QTRY_VERIFY(slidIn(m_query));
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_Reset")));
        // Reset clears the plate but keeps the VIN typed in searchAndPickARow, and sets both dates
        // to today.
        QTRY_VERIFY(m_query->plateEdit()->text().isEmpty());
        QCOMPARE(m_query->vinEdit()->text(), QString("E100000"));
        QCOMPARE(m_query->startEdit()->date(), QDate::currentDate());
        QCOMPARE(m_query->endEdit()->date(), QDate::currentDate());
        // No row picked: "确定" shows the greatest record number.
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_Query")));
        // Today's range matches none of the stored records, so the table is empty and no row can
        // be picked.
        QTRY_COMPARE(m_query->model()->rowCount(), 0);
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_Select")));
        QTRY_VERIFY(slidOut(m_query));
        // "WW201411020900" sorts after every "01..." serial, so it is the greatest record number.
        QCOMPARE(m_host->form.le_Serialnumber.text, QString("WW201411020900"));
    }

    void incompleteFormRefusesPrinting()
    {
        // An empty form fails the completeness check before any printer is chosen.
        m_host->form = VehicleForm();
        m_pages->printHtml();
        QCOMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, QString("检测信息不全，请检查！"));
        // A refused report also sets the global station status to 5.
        QCOMPARE(StationStatusCode.load(), 5);
        // Still 1 from printAndExport: the dialog was never asked.
        QCOMPARE(m_printer->asked, 1);
        m_messages.shown.clear();
    }

    // The picked record's passage through the analysis, written as PLY off the GUI thread
    // and marked by the record's declared values; without a picked row nothing happens.
    void exportPickedRecordsPointCloud()
    {
        // The recordings are copied under the station folder, where the stored path
        // "Datas//0//R20260101_100000$0.rec;" points.
        const QString station = m_box->station();
        QVERIFY(QDir().mkpath(station + "/Datas/0"));
        for (const char *side : {"0.rec", "1.rec"})
            QVERIFY(QFile::copy(LANE_SOURCE_DIR "/samples/boxtruck/R20260101_100000$" + QString(side),
                                station + "/Datas/0/R20260101_100000$" + side));
        // The analysis settings file is copied in for this test only and removed at its end.
        QVERIFY(QFile::copy(LANE_SOURCE_DIR "/samples/DIR4azezAduzed.ini", m_box->ini()));
        VehicleForm f = truckForm();
        f.le_Serialnumber.text = "01202601020009";
        f.le_plateNo.text = "粤A00019";
        f.le_length.text = "9000";
        f.le_width.text = "2500";
        f.le_height.text = "3300"; // the box truck stands 3600 high: its roof is over the limit
        QVERIFY(insertMeasure(measureValues(f, "2026-0102 10:09", "Datas//0//R20260101_100000$0.rec;", {"", "", "", ""})));

        QVERIFY(click(m_host->query));
        QTRY_VERIFY(slidIn(m_query));
        // Set directly rather than typed. The VIN is cleared so that only the plate filters, and
        // only the new record matches.
        m_query->plateEdit()->setText("A00019");
        m_query->vinEdit()->clear();
        m_query->startEdit()->setDate(QDate(2026, 1, 1));
        m_query->endEdit()->setDate(QDate(2026, 1, 2));
        QPushButton *exportCloud = m_query->findChild<QPushButton *>("pb_ExportCloud");
        QVERIFY(exportCloud);
        QVERIFY(click(m_query->findChild<QPushButton *>("pb_Query")));
        QTRY_COMPARE(m_query->model()->rowCount(), 1);
        // No row picked yet.
        QVERIFY(click(exportCloud));
        QTRY_COMPARE(m_messages.shown.size(), 1);
        QCOMPARE(m_messages.shown[0].text, QString("请先选择一条测量记录"));
        m_messages.shown.clear();

        QTableView *table = m_query->tableView();
        // A single click selects the row, which sets currentRecordId without picking the record
        // into the form.
        QVERIFY(click(table->viewport(), 1, table->visualRect(m_query->model()->index(0, 1)).center()));
        QTRY_COMPARE(m_query->currentRecordId(), QString("01202601020009"));
        m_saveAs = m_box->root();
        QSignalSpy exported(m_pages, &ReportPages::pointCloudExported);
        QVERIFY(click(exportCloud));
        // The export runs off the GUI thread. The spy waits up to 60 s for pointCloudExported.
        QVERIFY(exported.wait(60000));
        const QString file = m_box->root() + "/01202601020009_粤A00019.ply";
        // The signal's arguments are the written path and a success flag.
        QCOMPARE(exported[0][0].toString(), file);
        QVERIFY(exported[0][1].toBool());
        QFile ply(file);
        QVERIFY(ply.open(QIODevice::ReadOnly));
        // A PLY file starts with the line "ply".
        QVERIFY(ply.read(4) == "ply\n");
        QCOMPARE(m_messages.shown.size(), 1);
        // The message must report the point count and a non-zero over-limit count. The 3600 high
        // box truck exceeds the declared 3300.
        QVERIFY2(m_messages.shown[0].text.contains(QRegularExpression("个点，其中 [1-9][0-9]* 个超限")),
                 qPrintable(m_messages.shown[0].text));
        m_saveAs.clear();
        m_messages.shown.clear();
        QFile::remove(m_box->ini());
    }
};

int main(int argc, char **argv)
{
    // runOnDisplay runs TestReportPages on the X display that XInput uses.
    return xinput::runOnDisplay<TestReportPages>(argc, argv);
}

#include "tst_reportpages.moc"
