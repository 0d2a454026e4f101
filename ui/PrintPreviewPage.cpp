/*
 * Builds the print-preview page: a fixed-width text browser showing a ReportDocument, plus print,
 * PDF and close buttons that only re-emit as the page's signals. The browser's width comes from
 * the report's printable size plus margins, so lines wrap where the paper would. showPage loads
 * new report HTML, keeps a copy for pageHtml and scrolls back to the top.
 */
#include "ui/PrintPreviewPage.h"

#include "reports/ReportDocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Used both as the document margin and in the page width below. The two must stay equal, or the
// margins eat into the paper width.
constexpr int previewMargin = 24;
}

PrintPreviewPage::PrintPreviewPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrintPreviewPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "PrintPreviewPage { background-color: #5d6d7e; }"
        "QLabel#label_8 { color: white; font-size: 18px; font-weight: bold; }"
        "QTextBrowser#webView4Print { background-color: white; border: 1px solid #34495e; }"
        "QPushButton { min-width: 96px; min-height: 30px; }"));

    m_title = new QLabel(QStringLiteral("报表打印预览"), this);
    m_title->setObjectName(QStringLiteral("label_8"));

    // The browser shows the same document type the printer gets, broken into lines at the
    // printable width of A4, so the preview is the paper.
    m_view = new QTextBrowser(this);
    m_view->setObjectName(QStringLiteral("webView4Print"));
    m_view->setOpenLinks(false);
    m_view->setOpenExternalLinks(false);
    m_view->setUndoRedoEnabled(false);
    m_document = new reports::ReportDocument(m_view);
    m_view->setDocument(m_document);
    // The paper's margins as white space around the printable width.
    const int pageWidth = int(std::ceil(reports::ReportDocument::printableSize().width())) + 2 * previewMargin;
    m_document->setDocumentMargin(previewMargin);
    m_view->setLineWrapMode(QTextEdit::FixedPixelWidth);
    m_view->setLineWrapColumnOrWidth(pageWidth);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The width adds both frame edges, the always-on scroll bar and 4 pixels of slack, so the
    // whole page stays visible without horizontal scrolling.
    m_view->setFixedWidth(pageWidth + 2 * m_view->frameWidth() + m_view->verticalScrollBar()->sizeHint().width() + 4);

    m_print = new QPushButton(QStringLiteral("打印&P"), this);
    m_print->setObjectName(QStringLiteral("pb_PreviewPrint"));
    m_exportPdf = new QPushButton(QStringLiteral("导出PDF"), this);
    m_exportPdf->setObjectName(QStringLiteral("pb_PreviewExportPdf"));
    m_close = new QPushButton(QStringLiteral("关闭预览&C"), this);
    m_close->setObjectName(QStringLiteral("pb_PreviewClose"));

    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_print);
    buttons->addWidget(m_exportPdf);
    buttons->addWidget(m_close);
    buttons->addStretch();

    auto *body = new QHBoxLayout;
    body->addStretch();
    body->addWidget(m_view);
    body->addSpacing(24);
    body->addLayout(buttons);
    body->addStretch();

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_title, 0, Qt::AlignHCenter);
    layout->addLayout(body, 1);

    connect(m_print, &QPushButton::clicked, this, &PrintPreviewPage::printRequested);
    connect(m_exportPdf, &QPushButton::clicked, this, &PrintPreviewPage::exportPdfRequested);
    connect(m_close, &QPushButton::clicked, this, &PrintPreviewPage::closeRequested);
}

void PrintPreviewPage::showPage(const QString &html)
{
    m_html = html;
    m_document->setReportHtml(html);
    // One long sheet at the width of the paper, its margins white.
    m_document->setDocumentMargin(previewMargin);
    m_document->setTextWidth(m_view->lineWrapColumnOrWidth());
    m_view->verticalScrollBar()->setValue(0);
}
