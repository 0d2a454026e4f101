// Record query, browsing and print preview in the station's own main window under Xvfb,
// driven by real key and mouse events: the pages slide in the window's places, a picked
// record fills the window's widgets and locks them, Escape closes, the command channel's
// goback and gonext (datagrams 9 and 10) show no box, nor does a refused report in network
// control mode, and a browsed record's scan files replay into the 3D view.
#include "integration/command/CommandChannel.h"
#include "integration/command/StatusDatagram.h"
#include "platform/DrivePathMap.h"
#include "station/database/StationDatabase.h"
#include "station/state/StationState.h"
#include "ui/NoFramMain.h"
#include "ui/PrintPreviewPage.h"
#include "ui/ReportPages.h"
#include "ui/ReportQueryPage.h"
#include "views/GLWidget.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include "../ui/RecordingPresenter.h"
#include "PdfTools.h"
#include "ReportFixtures.h"
#include "XInput.h"
#include "station/StationSandbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QTableView>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>

using xinput::click;

namespace {
// Sends every print to the PDF named in file and always accepts.
class PdfDialog : public reports::PrintDialogPresenter
{
public:
    QString file;
    bool choosePrinter(QPrinter &printer, const QString &) override
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        return true;
    }
};
} // namespace

class TestReportWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<StationSandbox> m_box;
    // Installed in initTestCase, it records message boxes instead of showing them. Tests require
    // its list to stay empty.
    RecordingPresenter *m_boxes = nullptr;
    std::unique_ptr<NoFramMain> m_window;

    // Searches the whole window tree by object name and returns null when nothing matches or the
    // type differs.
    template <typename T = QWidget>
    T *child(const QString &name) const
    {
        return m_window->findChild<T *>(name);
    }
    // Exact geometry equality, so it holds only once a slide has finished. Callers wrap it in
    // QTRY.
    bool pageIn(const char *place) const { return child(place)->geometry() == NoFramMain::pageShownGeometry(); }
    bool pageOut(const char *place) const { return child(place)->geometry() == NoFramMain::pageHiddenGeometry(); }
    // The window's next print goes to this PDF in the sandbox; returns its path.
    QString printTo(const QString &name)
    {
        auto printer = std::make_unique<PdfDialog>();
        printer->file = m_box->root() + "/" + name;
        const QString file = printer->file;
        m_window->reportPages()->setPrintDialog(std::move(printer));
        return file;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(xinput::display()->isValid(), "no X display");
        // Ten status datagrams a second would bury the test's own output.
        QLoggingCategory::setFilterRules(QStringLiteral("integration.command.debug=false"));
        m_box = std::make_unique<StationSandbox>();
        platform::DrivePathMap::setDataRoot(m_box->root());
        QVERIFY(StationDatabase::open());
        // The window reads the template from this sandbox folder. Renaming it away in
        // commandChannelBrowsesSilently produces status 6.
        QVERIFY(QDir().mkpath(m_box->root() + "/html"));
        QVERIFY(QFile::copy(LANE_SOURCE_DIR "/resources/html/printMeasureQB.htm",
                            m_box->root() + "/html/printMeasureQB.htm"));
        QVERIFY(QDir().mkpath(m_box->root() + "/D/DataImages"));
        QImage camera(640, 480, QImage::Format_RGB32);
        camera.fill(QColor(160, 70, 40));
        QVERIFY(camera.save(m_box->root() + "/D/DataImages/20260102_100500$_1.jpg"));
        // Three records with serials ending "01" to "03" and plates ending 1 to 3. Each has only
        // the first of four pictures.
        for (int i = 1; i <= 3; ++i) {
            VehicleForm f = truckForm();
            f.le_Serialnumber.text = QString("012026010200%1").arg(i, 2, 10, QChar('0'));
            f.le_plateNo.text = QString("粤A0001%1").arg(i);
            QVERIFY(insertMeasure(measureValues(f, QString("2026-0102 10:0%1").arg(i), "Datas//1//R$0.rec;",
                                                {"D:\\DataImages\\20260102_100500$_1.jpg", "", "", ""})));
        }
        // Installed before the window is built, so every box the window shows is recorded.
        m_boxes = RecordingPresenter::install();
        NetworkControlMode = false;
        CurrentUser = {1001, "admin", AdministratorPermission};
        NoFramMainOptions options;
        // Installs no devices, so the window runs without hardware.
        options.installDevices = [](Dimensor &) {};
        m_window = std::make_unique<NoFramMain>(StationServices{}, options);
        m_window->move(0, 0);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_window->activateWindow();
    }
    void cleanupTestCase()
    {
        m_window.reset();
        // Removes the recording presenter after the window is gone.
        MessagePresenter::install(nullptr);
        platform::DrivePathMap::setDataRoot(QString());
        StationDatabase::close();
        m_box.reset();
    }

    void queryAndPick()
    {
        QVERIFY(click(child("tb_ReportQuery")));
        QTRY_VERIFY(pageIn("widget_ReportQuery"));
        QVERIFY(m_window->isPageShown(NoFramMain::Page::ReportQuery));
        child<QDateEdit>("datestart")->setDate(QDate(2026, 1, 1));
        child<QDateEdit>("dateend")->setDate(QDate(2026, 1, 2));
        QVERIFY(click(child("platenumberquery")));
        QVERIFY(xinput::type("A0001"));
        QTRY_COMPARE(child<QLineEdit>("platenumberquery")->text(), QString("A0001"));
        QVERIFY(click(child("pb_Query")));
        auto *table = child<QTableView>("tableView");
        QTRY_COMPARE(table->model()->rowCount(), 3);
        QTest::qWait(100);
        xinput::shot("window-query");

        // Printing from the main window stays disabled until a record is picked or browsed.
        QVERIFY(!child("tb_print")->isEnabled());
        // Double click on the third row, the record ending "03".
        QVERIFY(click(table->viewport(), 2, table->visualRect(table->model()->index(2, 1)).center()));
        QTRY_VERIFY(pageOut("widget_ReportQuery"));
        QVERIFY(!m_window->isPageShown(NoFramMain::Page::ReportQuery));
        // The window's widgets show the record, locked.
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020003"));
        QCOMPARE(child<QLineEdit>("le_plateNo")->text(), QString("粤A00013"));
        // Locked fields are disabled, as le_length shows on the next line.
        QVERIFY(!child<QLineEdit>("le_plateNo")->isEnabled());
        QVERIFY(!child<QLineEdit>("le_length")->isEnabled());
        // le_length_m shows the stored measured length, 6060.
        QCOMPARE(child<QLineEdit>("le_length_m")->text(), QString("6060"));
        QVERIFY(m_window->form().SavedRecordShown);
        QVERIFY(child("widget_FrontImage")->isVisible());
        QVERIFY(!child<QLabel>("widget_FrontImage")->pixmap().isNull());
        QCOMPARE(child<QLabel>("widget_RearImage")->text(), QString("图片丢失"));
        QTest::qWait(100);
        xinput::shot("window-record");
    }

    void browseButtonsAndCommands()
    {
        QVERIFY(click(child("tb_back")));
        QTRY_COMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020002"));
        // The browsed record prints from the main window's "打印&P" as well.
        QVERIFY(child("tb_print")->isEnabled());
        const QString file = printTo("browsed.pdf");
        QVERIFY(click(child("tb_print")));
        QTRY_VERIFY(QFile::exists(file));
        QVERIFY(pdf::text(file).contains("粤A00012"));
        QVERIFY(click(child("tb_gonext")));
        QTRY_COMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020003"));
        // UDP commands 9 and 10 reach the same slots: past the first record nothing moves.
        WorkflowCommands *commands = &m_window->workflow();
        // Called directly, the workflow slots act at once, so plain QCOMPARE works. Two steps back
        // from "03" reach "01", and a third leaves it there.
        commands->goback();
        commands->goback();
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020001"));
        commands->goback();
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020001"));
        commands->gonext();
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020002"));
        QVERIFY(m_boxes->shown.isEmpty());
    }

    void previewAndEscape()
    {
        // The preview shows the record browsed last, the one ending "02".
        QVERIFY(click(child("tb_Preview")));
        QTRY_VERIFY(pageIn("widget_PrintPreview"));
        QVERIFY(child<QTextBrowser>("webView4Print")->document()->toPlainText().contains("粤A00012"));
        QTest::qWait(100);
        xinput::shot("window-preview");
        // Replaces the dialog before the click, so this print goes to window.pdf.
        const QString file = printTo("window.pdf");
        QVERIFY(click(child("pb_PreviewPrint")));
        QTRY_VERIFY(QFile::exists(file));
        QCOMPARE(pdf::pages(file), 1);
        QVERIFY(pdf::text(file).contains("粤A00012"));

        QVERIFY(click(child("webView4Print")));
        QVERIFY(xinput::key("Escape"));
        QTRY_VERIFY(pageOut("widget_PrintPreview"));
        QVERIFY(!m_window->isPageShown(NoFramMain::Page::PrintPreview));
        // Cleared, not inverted: the next press opens it again.
        QVERIFY(click(child("tb_Preview")));
        QTRY_VERIFY(pageIn("widget_PrintPreview"));
        QVERIFY(click(child("pb_PreviewClose")));
        QTRY_VERIFY(pageOut("widget_PrintPreview"));
        QVERIFY(m_boxes->shown.isEmpty());
    }

    // The station host steps through the records over the command channel, and a report
    // refused in network control mode shows no box: the host reads status 5 or 6 instead.
    void commandChannelBrowsesSilently()
    {
        const QHostAddress lo("127.0.0.1");
        QUdpSocket host;
        QVERIFY(host.bind(lo, 0));
        quint16 stationPort = 0;
        {
            QUdpSocket probe;
            QVERIFY(probe.bind(lo, 0));
            stationPort = probe.localPort();
        }
        // Station address and port first, then the host's. The channel sends its status datagrams
        // to the host socket.
        CommandChannel channel(&m_window->workflow(), {lo, stationPort, lo, host.localPort()});
        channel.start();
        QVERIFY(channel.isBound());
        // Network control mode must stay on for the refused reports below, and is switched off at
        // the end.
        NetworkControlMode = true;
        // Sends one command as hex bytes and waits until the channel's executed counter has risen
        // by exactly one. Returns false if that does not happen within qWaitFor's time-out.
        auto send = [&](const char *hex) {
            const quint64 before = channel.counters().executed;
            host.writeDatagram(QByteArray::fromHex(hex), lo, stationPort);
            return QTest::qWaitFor([&] { return channel.counters().executed == before + 1; });
        };
        // The latest status datagram the host received.
        auto status = [&] {
            QByteArray last;
            // None within the time-out leaves it empty, which the comparisons then show.
            (void)QTest::qWaitFor([&] { return host.hasPendingDatagrams(); });
            while (host.hasPendingDatagrams())
                last = host.receiveDatagram().data();
            return last;
        };
        // Bytes 2 to 21 of a status datagram hold the serial, cut at the first NUL. serialBytes
        // builds the expected form.
        auto serialOf = [](const QByteArray &d) { return d.mid(2, 20).left(d.mid(2, 20).indexOf('\0')); };

        // 0x09 is goback, 0x0a gonext. From "02" the first goback reaches "01".
        QVERIFY(send("09"));
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020001"));
        QVERIFY(send("09")); // before the first: nothing moves
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020001"));
        QVERIFY(send("0a"));
        QCOMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020002"));
        QTRY_COMPARE(serialOf(status()), command::serialBytes("01202601020002"));

        // An incomplete form: status 5, no box, nothing printed; the preview still slides.
        const QString vin = m_window->form().le_VIN.text;
        m_window->form().le_VIN.text.clear();
        // Status set to 1 first, so the later change to 5 can be observed.
        StationStatusCode = 1;
        QVERIFY(click(child("tb_Preview")));
        QTRY_COMPARE(int(StationStatusCode), 5);
        QTRY_VERIFY(pageIn("widget_PrintPreview"));
        StationStatusCode = 1;
        QVERIFY(click(child("pb_PreviewPrint")));
        QTRY_COMPARE(int(StationStatusCode), 5);
        // Byte 1 of the latest status datagram carries the station status.
        QTRY_COMPARE(int(quint8(status().at(1))), 5);
        QVERIFY(click(child("pb_PreviewClose")));
        QTRY_VERIFY(pageOut("widget_PrintPreview"));
        // The VIN is restored so the template check below is the only failure.
        m_window->form().le_VIN.text = vin;
        // No template: status 6.
        const QString templ = m_box->root() + "/html/printMeasureQB.htm";
        // Without the template the report fails with status 6, yet the preview still slides in.
        QVERIFY(QFile::rename(templ, templ + ".away"));
        QVERIFY(click(child("tb_Preview")));
        QTRY_COMPARE(int(StationStatusCode), 6);
        QTRY_VERIFY(pageIn("widget_PrintPreview"));
        QVERIFY(QFile::rename(templ + ".away", templ));
        QVERIFY(click(child("pb_PreviewClose")));
        QTRY_VERIFY(pageOut("widget_PrintPreview"));
        QVERIFY(m_boxes->shown.isEmpty());
        NetworkControlMode = false;
        StationStatusCode = 1;
    }

    // With "三维轮廓" ticked, a browsed record's scan files replay into the 3D view with the
    // top view.
    void browsedRecordReplaysIn3D()
    {
        GLWidget *view = m_window->view3D();
        if (!view)
            QSKIP("no OpenGL view in this window");
        const QString base = m_box->root() + "/Datas/1/R20260102_100400$";
        QVERIFY(QDir().mkpath(m_box->root() + "/Datas/1"));
        lanemodel::PassageOptions options;
        // Passage options for the synthetic side recordings, with speed set to 1000.
        options.speed = 1000;
        QVERIFY(lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(),
                                            lanemodel::boxVehicle(8000, 2500, 3500, false), options));
        VehicleForm f = truckForm();
        f.le_Serialnumber.text = "01202601020004";
        // The new record "04" lists both side files, so the serial order continues from "03" to
        // "04".
        QVERIFY(insertMeasure(measureValues(f, "2026-0102 10:04", base + "0.rec;" + base + "1.rec;", {})));
        auto *outline = child<QCheckBox>("cb_3d2d");
        QVERIFY(outline);
        // Ticking "三维轮廓" turns on the replay of a browsed record's scan files.
        outline->setChecked(true);
        QSignalSpy shown(m_window.get(), &NoFramMain::storedRecordingShown);
        // From "02", left by commandChannelBrowsesSilently, two steps forward reach "03" and then
        // "04".
        QVERIFY(click(child("tb_gonext")));
        QTRY_COMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020003"));
        QVERIFY(click(child("tb_gonext")));
        QTRY_COMPARE(child<QLineEdit>("le_Serialnumber")->text(), QString("01202601020004"));
        // The record before has no scan files; the newest browse is the one shown.
        QTRY_VERIFY(!shown.isEmpty() && shown.last().at(0).toString() == base + "0.rec");
        // The second signal argument reports that the replay succeeded.
        QVERIFY(shown.last().at(1).toBool());
        QVERIFY(view->frameCount() > 20);
        QVERIFY(view->pointCount() > 0);
        QCOMPARE(view->up().x, -1.0f); // the top view
        QTest::qWait(100);
        xinput::shot("window-3d-record");
        // Unticked again so the window returns to its earlier state.
        outline->setChecked(false);
    }
};

int main(int argc, char **argv)
{
    // runOnDisplay runs TestReportWindow on the X display that XInput uses.
    return xinput::runOnDisplay<TestReportWindow>(argc, argv);
}

#include "tst_reportwindow.moc"
