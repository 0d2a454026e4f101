#pragma once
// The report and record-browsing side of the main window: the slots behind the print,
// preview, query and browse buttons (and UDP commands 9 and 10), working on the window's
// form through its VehicleForm and sliding the two pages in and out.
#include "reports/RecordBrowser.h"
#include "reports/ReportBuilder.h"
#include "ui/ReportPrinting.h"
#include "station/form/VehicleForm.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

class OperatorMessages;
class PrintPreviewPage;
class QLabel;
class QPropertyAnimation;
class QWidget;
class ReportQueryPage;

class ReportPages : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        // The window's form as it stands, and showing a changed one.
        std::function<VehicleForm()> readForm;
        std::function<void(const VehicleForm &)> writeForm;
        // cb_3d2d ("三维轮廓") ticked, and the stored-recording display of the 3D view.
        std::function<bool()> outline3D;
        std::function<void(const QString &scanPath)> showStoredRecording;
        // A file to save to, offered `suggested`; empty when the operator cancels.
        std::function<QString(const QString &title, const QString &suggested, const QString &filter)> saveFileName;
        // The report's context (settings, template, clock, messages); the station's unless set.
        std::function<reports::ReportContext()> reportContext;
        // Slides a panel to `to` with the window's page animation; the pages' own 300 ms
        // in-out sine animation unless set.
        std::function<void(QWidget *panel, const QRect &to)> slidePanel;
    };

    // `queryPanel` and `previewPanel` are what slides (the window's page places holding the
    // pages, or the pages themselves).
    ReportPages(ReportQueryPage *query, QWidget *queryPanel, PrintPreviewPage *preview,
                QWidget *previewPanel, Hooks hooks, QObject *parent = nullptr);
    ~ReportPages() override;

    // widget_FrontImage and widget_RearImage: the stored camera pictures of a browsed record.
    void setPictureLabels(QLabel *front, QLabel *rear);
    void setPrintDialog(std::unique_ptr<reports::PrintDialogPresenter> dialog);
    // Boxes of the report and the exports; the window's PresenterMessages unless set.
    void setMessages(OperatorMessages *messages);

    bool previewShown() const { return m_previewShown; }
    bool queryShown() const { return m_queryShown; }

    static QRect shownGeometry() { return {0, 20, 1280, 700}; }
    static QRect hiddenGeometry() { return {0, 719, 1280, 720}; }
    // "<serial>_<plate>.pdf" with what a file name cannot hold replaced.
    static QString suggestedPdfName(const VehicleForm &form);

public slots:
    void printHtml();
    void widgetPrintPreviewInOut();
    void PreviewClose();
    void widgetReportQueryInOut();
    void Query();
    void QueryReset();
    void QuerySelect();
    void QueryReturn();
    void goback();
    void gonext();
    void exportPdf();
    void exportCsv();
    // Escape: every page of this side slides out.
    void slideOutAll();

signals:
    // A stored record is now in the form.
    void recordShown(const QString &recordNumber);

private:
    bool buildPage(reports::ReportPage *page, VehicleForm *form = nullptr);
    void showRecord(reports::BrowseStep step, const QString &key);
    void showPicture(QLabel *label, const QString &storedPath);
    void slide(QWidget *panel, QPropertyAnimation *animation, bool in);
    OperatorMessages &messages();

    ReportQueryPage *m_query;
    QPointer<QWidget> m_queryPanel;
    PrintPreviewPage *m_preview;
    QPointer<QWidget> m_previewPanel;
    Hooks m_hooks;
    QPropertyAnimation *m_queryAnimation = nullptr;
    QPropertyAnimation *m_previewAnimation = nullptr;
    bool m_queryShown = false;
    bool m_previewShown = false;
    QPointer<QLabel> m_frontImage, m_rearImage;
    std::unique_ptr<reports::PrintDialogPresenter> m_printDialog;
    std::unique_ptr<OperatorMessages> m_ownMessages;
    OperatorMessages *m_messages = nullptr;
};
