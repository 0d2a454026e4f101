#pragma once
// The print-preview page ("报表打印预览"): the report page as it will be printed, with
// print, PDF export and close buttons. The page slides in and out of the main window
// (ReportPages); it holds no logic of its own.
#include <QWidget>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace reports {
class ReportDocument;
}

class PrintPreviewPage : public QWidget
{
    Q_OBJECT
public:
    explicit PrintPreviewPage(QWidget *parent = nullptr);

    // Shows the page; it stays until the next one.
    void showPage(const QString &html);
    QString pageHtml() const { return m_html; }

    QTextBrowser *webView4Print() const { return m_view; }
    QPushButton *printButton() const { return m_print; }
    QPushButton *exportPdfButton() const { return m_exportPdf; }
    QPushButton *closeButton() const { return m_close; }

signals:
    void printRequested();
    void exportPdfRequested();
    void closeRequested();

private:
    QLabel *m_title = nullptr;
    QTextBrowser *m_view = nullptr;
    reports::ReportDocument *m_document = nullptr;
    QPushButton *m_print = nullptr;
    QPushButton *m_exportPdf = nullptr;
    QPushButton *m_close = nullptr;
    QString m_html;
};
