/*
 * Prints a report's first page through a printer the operator picks in a dialog, and returns
 * Printed, Cancelled or Failed; a render failure is also logged with the printer's name.
 */
#include "ui/ReportPrinting.h"

#include "reports/ReportDocument.h"
#include "reports/ReportsLog.h"

#include <QPageRanges>
#include <QPrinter>

namespace reports {

QString printDialogTitle() { return QStringLiteral("打印测量结果"); }

void preparePrinter(QPrinter &printer)
{
    printer.setPageLayout(ReportDocument::pageLayout());
    printer.setPrintRange(QPrinter::PageRange);
    printer.setFromTo(1, 1);
}

PrintOutcome printReport(ReportDocument &page, PrintDialogPresenter &dialog)
{
    QPrinter printer(QPrinter::ScreenResolution);
    // This is set before the dialog as well, so the dialog opens already showing this layout and
    // page range.
    preparePrinter(printer);
    if (!dialog.choosePrinter(printer, printDialogTitle()))
        return PrintOutcome::Cancelled;
    // Whatever the dialog left, the report goes out on A4 with its margins, page 1 only.
    preparePrinter(printer);
    if (!page.renderFirstPage(printer)) {
        qCWarning(lcReport) << "printing failed on" << printer.printerName();
        return PrintOutcome::Failed;
    }
    return PrintOutcome::Printed;
}

} // namespace reports
