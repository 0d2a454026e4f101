/*
 * Runs the report side of the main window. It builds report HTML from the window's form into the
 * preview, prints it and exports it as PDF, CSV or a point cloud, browses stored records back into
 * the form, and slides the query and preview panels between two fixed geometries. The window is
 * reached only through Hooks: readForm and writeForm carry the VehicleForm in and out, and other
 * hooks can replace the file dialog, the report context and the slide. Each toggle flips
 * m_queryShown or m_previewShown before sliding. Only one point-cloud export runs at a time, and
 * the destructor waits for it.
 */
#include "ui/ReportPages.h"

#include "platform/DrivePathMap.h"
#include "reports/ReportDocument.h"
#include "station/evidence/PointCloudFile.h"
#include "station/evidence/RecordingAnalysis.h"
#include "station/judgement/OverLimit.h"
#include "station/state/StationState.h"
#include "ui/PresenterMessages.h"
#include "ui/PrintPreviewPage.h"
#include "ui/ReportQueryPage.h"

#include <QDate>
#include <QDir>
#include <QEasingCurve>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

// Shows the system print dialog on the given printer, and only Accepted counts as a choice. The
// parent is a QPointer, so a destroyed window leaves the dialog without a parent.
class StationPrintDialog : public reports::PrintDialogPresenter
{
public:
    explicit StationPrintDialog(QWidget *parent) : m_parent(parent) {}
    bool choosePrinter(QPrinter &printer, const QString &title) override
    {
        QPrintDialog dialog(&printer, m_parent);
        dialog.setWindowTitle(title);
        return dialog.exec() == QDialog::Accepted;
    }

private:
    QPointer<QWidget> m_parent;
};

// The dialog opens in the user's documents folder with the suggested name filled in. An empty
// result means the operator cancelled.
QString fileDialogSave(QWidget *parent, const QString &title, const QString &suggested, const QString &filter)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(parent, title, QDir(folder).filePath(suggested), filter);
}

// Animates the panel's geometry over 300 ms. The animation is owned by parent and deleted with it.
QPropertyAnimation *pageAnimation(QWidget *panel, QObject *parent)
{
    auto *a = new QPropertyAnimation(panel, "geometry", parent);
    a->setDuration(300);
    a->setEasingCurve(QEasingCurve::InOutSine);
    return a;
}

} // namespace

ReportPages::ReportPages(ReportQueryPage *query, QWidget *queryPanel, PrintPreviewPage *preview,
                         QWidget *previewPanel, Hooks hooks, QObject *parent)
    : QObject(parent), m_query(query), m_queryPanel(queryPanel), m_preview(preview),
      m_previewPanel(previewPanel), m_hooks(std::move(hooks))
{
    m_queryAnimation = pageAnimation(queryPanel, this);
    m_previewAnimation = pageAnimation(previewPanel, this);
    // The default print dialog sits on the preview's top-level window, and setPrintDialog can
    // replace it.
    m_printDialog = std::make_unique<StationPrintDialog>(preview->window());
    // A file dialog is supplied whenever no hook is given, so every save below can call
    // saveFileName without checking it.
    if (!m_hooks.saveFileName) {
        QPointer<QWidget> parentWidget = preview->window();
        m_hooks.saveFileName = [parentWidget](const QString &t, const QString &s, const QString &f) {
            return fileDialogSave(parentWidget, t, s, f);
        };
    }

    connect(m_query, &ReportQueryPage::selectRequested, this, &ReportPages::QuerySelect);
    connect(m_query, &ReportQueryPage::returnRequested, this, &ReportPages::QueryReturn);
    connect(m_query, &ReportQueryPage::exportCsvRequested, this, &ReportPages::exportCsv);
    connect(m_query, &ReportQueryPage::exportCloudRequested, this, &ReportPages::exportPointCloud);
    connect(m_preview, &PrintPreviewPage::printRequested, this, &ReportPages::printHtml);
    connect(m_preview, &PrintPreviewPage::exportPdfRequested, this, &ReportPages::exportPdf);
    connect(m_preview, &PrintPreviewPage::closeRequested, this, &ReportPages::PreviewClose);
}

ReportPages::~ReportPages()
{
    // The export writes a file the operator asked for; it ends before the window goes.
    if (m_cloudExport)
        m_cloudExport->wait();
}

void ReportPages::setPictureLabels(QLabel *front, QLabel *rear)
{
    m_frontImage = front;
    m_rearImage = rear;
}

void ReportPages::setPrintDialog(std::unique_ptr<reports::PrintDialogPresenter> dialog)
{
    m_printDialog = std::move(dialog);
}

void ReportPages::setMessages(OperatorMessages *messages)
{
    m_messages = messages;
}

// An OperatorMessages set from outside takes precedence. Otherwise a PresenterMessages on the
// preview's window is made on first use and kept for later boxes.
OperatorMessages &ReportPages::messages()
{
    if (m_messages)
        return *m_messages;
    if (!m_ownMessages)
        m_ownMessages = std::make_unique<PresenterMessages>(m_preview->window());
    return *m_ownMessages;
}

// For example, serial "S01" and plate "AB/12" give "S01_AB_12.pdf". With no serial the underscore
// is left out, leading dots are dropped, and an empty result falls back to "测量报告.pdf".
QString ReportPages::suggestedPdfName(const VehicleForm &form)
{
    QString name = form.le_Serialnumber.text;
    if (!form.le_plateNo.text.isEmpty())
        name += (name.isEmpty() ? QString() : QStringLiteral("_")) + form.le_plateNo.text;
    static const QRegularExpression unsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    name.replace(unsafe, QStringLiteral("_"));
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("测量报告");
    return name + QStringLiteral(".pdf");
}

// The form comes from readForm, or is empty without it, and a context without messages gets this
// object's. page and formOut are filled even on failure, but the preview shows only a page that
// built.
bool ReportPages::buildPage(reports::ReportPage *page, VehicleForm *formOut)
{
    const VehicleForm form = m_hooks.readForm ? m_hooks.readForm() : VehicleForm();
    reports::ReportContext ctx = m_hooks.reportContext ? m_hooks.reportContext()
                                                       : reports::ReportContext::station(&messages());
    if (!ctx.messages)
        ctx.messages = &messages();
    *page = reports::buildReportHtml(form, ctx);
    if (formOut)
        *formOut = form;
    if (!page->ok())
        return false;
    m_preview->showPage(page->html);
    return true;
}

void ReportPages::printHtml()
{
    reports::ReportPage page;
    // A failed build or a missing print dialog prints nothing. A good build has also refreshed the
    // preview.
    if (!buildPage(&page) || !m_printDialog)
        return;
    // The printer lays the page out on A4 itself; the preview keeps its own copy.
    reports::ReportDocument document;
    document.setReportHtml(page.html);
    reports::printReport(document, *m_printDialog);
}

// A destroyed panel is ignored, and a slidePanel hook replaces the animation. Otherwise the
// running animation is stopped and restarted from the panel's current geometry, so reversing in
// mid-slide continues from where the panel is. Only a panel sliding in is raised above its
// siblings.
void ReportPages::slide(QWidget *panel, QPropertyAnimation *animation, bool in)
{
    if (!panel)
        return;
    if (m_hooks.slidePanel) {
        m_hooks.slidePanel(panel, in ? shownGeometry() : hiddenGeometry());
        return;
    }
    animation->stop();
    animation->setStartValue(panel->geometry());
    animation->setEndValue(in ? shownGeometry() : hiddenGeometry());
    if (in)
        panel->raise();
    animation->start();
}

void ReportPages::widgetPrintPreviewInOut()
{
    reports::ReportPage page;
    buildPage(&page); // whatever the result, the panel toggles
    const bool in = !m_previewShown;
    m_previewShown = in;
    slide(m_previewPanel, m_previewAnimation, in);
}

void ReportPages::PreviewClose()
{
    // A panel counts as out when its flag says so or when its top is above y 200. The shown
    // geometry has y 20 and the hidden one y 719.
    if (!m_previewShown && !(m_previewPanel && m_previewPanel->y() < 200))
        return;
    m_previewShown = false;
    slide(m_previewPanel, m_previewAnimation, false);
}

void ReportPages::widgetReportQueryInOut()
{
    const bool in = !m_queryShown;
    m_queryShown = in;
    slide(m_queryPanel, m_queryAnimation, in);
}

void ReportPages::Query()
{
    m_query->Query();
}

void ReportPages::QueryReset()
{
    m_query->QueryReset();
}

void ReportPages::QueryReturn()
{
    m_queryShown = false;
    slide(m_queryPanel, m_queryAnimation, false);
}

void ReportPages::QuerySelect()
{
    // The row the operator picked, whatever the form shows; none picked: the newest number.
    const QString key = m_query->currentRecordId();
    QueryReturn();
    showRecord(reports::BrowseStep::Select, key);
}

void ReportPages::goback()
{
    const VehicleForm form = m_hooks.readForm ? m_hooks.readForm() : VehicleForm();
    showRecord(reports::BrowseStep::Back, form.le_Serialnumber.text);
}

void ReportPages::gonext()
{
    const VehicleForm form = m_hooks.readForm ? m_hooks.readForm() : VehicleForm();
    showRecord(reports::BrowseStep::Next, form.le_Serialnumber.text);
}

void ReportPages::showRecord(reports::BrowseStep step, const QString &key)
{
    // showStoredRecord fills the form. When no record is shown, nothing is written back and the
    // pictures stay as they were.
    VehicleForm form = m_hooks.readForm ? m_hooks.readForm() : VehicleForm();
    const reports::BrowseResult r = reports::showStoredRecord(form, step, key);
    if (!r.shown())
        return;
    if (m_hooks.writeForm)
        m_hooks.writeForm(form);
    showPicture(m_frontImage, form.SavedRecordImages[0]);
    showPicture(m_rearImage, form.SavedRecordImages[1]);
    // The stored recording reaches the 3D view only when the outline hook exists and returns true,
    // and a display hook is set.
    if (m_hooks.outline3D && m_hooks.outline3D() && m_hooks.showStoredRecording)
        m_hooks.showStoredRecording(r.scanPath);
    emit recordShown(form.le_Serialnumber.text);
}

void ReportPages::showPicture(QLabel *label, const QString &storedPath)
{
    if (!label)
        return;
    // The label is made visible even when the picture is missing, so it shows "图片丢失" rather than
    // staying hidden.
    label->setVisible(true);
    const QImage image = storedPath.isEmpty()
        ? QImage()
        : reports::readPicture(platform::DrivePathMap::toLocal(storedPath));
    if (image.isNull()) {
        label->clear();
        label->setText(QStringLiteral("图片丢失"));
        return;
    }
    // The picture is stretched to the label's size, ignoring its aspect ratio.
    label->setPixmap(QPixmap::fromImage(image.scaled(label->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
}

void ReportPages::exportPdf()
{
    reports::ReportPage page;
    VehicleForm form;
    // The page is built before asking for a file, so a failed build never opens the dialog. The
    // preview then also shows this page.
    if (!buildPage(&page, &form))
        return;
    const QString title = QStringLiteral("导出PDF");
    const QString file = m_hooks.saveFileName(title, suggestedPdfName(form), QStringLiteral("PDF (*.pdf)"));
    if (file.isEmpty())
        return;
    reports::ReportDocument document;
    document.setReportHtml(page.html);
    // The PDF's title is the serial and plate joined by a space. Write failures are reported only
    // outside NetworkControlMode.
    if (!document.writePdf(file, QStringLiteral("%1 %2").arg(form.le_Serialnumber.text, form.le_plateNo.text))
        && !NetworkControlMode)
        messages().warning(title, QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(file)));
}

void ReportPages::exportCsv()
{
    const QString title = QStringLiteral("导出CSV");
    const QString suggested = QStringLiteral("测量记录_%1.csv").arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QString file = m_hooks.saveFileName(title, suggested, QStringLiteral("CSV (*.csv)"));
    if (file.isEmpty())
        return;
    QString error;
    // Exports the rows matching the criteria the query page currently shows, read through the
    // default database connection.
    if (!reports::writeSearchCsvFile(m_query->shownCriteria(), file,
                                     QLatin1String(QSqlDatabase::defaultConnection), &error)
        && !NetworkControlMode)
        messages().warning(title, QStringLiteral("无法写入文件：%1").arg(QDir::toNativeSeparators(file)));
}

QString ReportPages::suggestedCloudName(const VehicleForm &form)
{
    QString name = suggestedPdfName(form);
    // Drops ".pdf", so "S01_AB_12.pdf" becomes "S01_AB_12.ply".
    name.chop(4);
    return name + QStringLiteral(".ply");
}

void ReportPages::exportPointCloud()
{
    const QString title = QStringLiteral("导出点云");
    // A second request while an export is still running only shows a notice.
    if (m_cloudExport) {
        if (!NetworkControlMode)
            messages().information(title, QStringLiteral("点云正在导出，请稍候"));
        return;
    }
    const QString key = m_query->currentRecordId();
    VehicleForm form;
    // The record is loaded into a local form, not the window's, so the form on screen is left
    // unchanged. No picked row counts as no record.
    const reports::BrowseResult record =
        key.isEmpty() ? reports::BrowseResult{} : reports::showStoredRecord(form, reports::BrowseStep::Select, key);
    if (!record.shown()) {
        if (!NetworkControlMode)
            messages().warning(title, QStringLiteral("请先选择一条测量记录"));
        return;
    }
    const QString file = m_hooks.saveFileName(title, suggestedCloudName(form), QStringLiteral("PLY (*.ply)"));
    if (file.isEmpty())
        return;
    // The category is the record folder the passage was recorded in.
    form.category = std::max(0, recordCategory(record.scanPath));
    const OverLimitRule rule = overLimitRule(form);
    const QString scans = platform::DrivePathMap::toLocal(record.scanPath);
    const int category = form.category;
    // The worker fills this shared result and the finished handler reads it; it lives as long as
    // either of them holds it.
    auto written = std::make_shared<PointCloudWrite>();
    // The worker gets copies of its inputs and no pointer to this object, so analysing and writing
    // do not touch the window.
    m_cloudExport = QThread::create([scans, category, rule, file, written] {
        const PassageResult passage = analyseRecording(scans, category);
        if (passage.complete())
            *written = writePassageCloud(file, passage, rule);
        else
            written->error = passage.failureText;
    });
    connect(m_cloudExport, &QThread::finished, m_cloudExport, &QObject::deleteLater);
    // finished is emitted on the worker thread, so this handler is queued and runs on this
    // object's thread, where the message boxes are shown.
    connect(m_cloudExport, &QThread::finished, this, [this, title, file, written] {
        if (!NetworkControlMode) {
            if (written->ok)
                messages().information(title, QStringLiteral("点云已导出：%1（%2 个点，其中 %3 个超限）")
                                                  .arg(QDir::toNativeSeparators(file))
                                                  .arg(written->points)
                                                  .arg(written->overLimit));
            else
                messages().warning(title, QStringLiteral("无法导出点云：%1").arg(written->error));
        }
        emit pointCloudExported(file, written->ok);
    });
    m_cloudExport->start();
}

void ReportPages::slideOutAll()
{
    // The same y < 200 test as in PreviewClose catches a panel that is up while its flag is false.
    if (m_previewShown || (m_previewPanel && m_previewPanel->y() < 200)) {
        m_previewShown = false;
        slide(m_previewPanel, m_previewAnimation, false);
    }
    if (m_queryShown || (m_queryPanel && m_queryPanel->y() < 200)) {
        m_queryShown = false;
        slide(m_queryPanel, m_queryAnimation, false);
    }
}
