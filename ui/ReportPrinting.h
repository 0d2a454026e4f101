#pragma once
// Printing the report page (Qt Print Support, and so widgets: kept out of the headless
// report library): the operator picks the printer in a dialog that the window
// supplies (tests supply one that prints to a PDF file), then only the first page goes
// to the printer, on A4 with the report's margins.
#include <QString>

class QPrinter;

namespace reports {

class ReportDocument;

class PrintDialogPresenter
{
public:
    virtual ~PrintDialogPresenter() = default;
    // Shows the print dialog for `printer` with `title`; true when the operator accepts.
    virtual bool choosePrinter(QPrinter &printer, const QString &title) = 0;
};

QString printDialogTitle(); // "打印测量结果"

enum class PrintOutcome { Printed, Cancelled, Failed };

// Opens the dialog on a screen-resolution printer; when accepted, sets A4, the margins
// and the page range 1 to 1, and prints the first page of `page`.
PrintOutcome printReport(ReportDocument &page, PrintDialogPresenter &dialog);

// A4, the report's margins, page range 1–1.
void preparePrinter(QPrinter &printer);

} // namespace reports
