/*
 * Implements "vmeasure report ID --pdf FILE [--png FILE]", which renders one stored record's
 * report without a window. It loads the record through openStoredRecord and builds the report HTML
 * with the station's context, sending messages to standard error. Then it writes the PDF and, if
 * asked, a PNG from the same document. The page's own status is the exit code when the build is
 * refused.
 */
#include "tools/vmeasure/ReportCommand.h"

#include "reports/RecordBrowser.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportDocument.h"
#include "station/form/OperatorMessages.h"
#include "tools/vmeasure/RecordsDatabase.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QStringList>
#include <cstdio>

namespace {

// Any other exit code comes from the report page's status.
enum ExitCode { Written = 0, BadUsage = 1, CannotRead = 2, NoSuchRecord = 4 };

void err(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
}

int usage()
{
    err(QStringLiteral("usage: vmeasure report ID --pdf FILE [--png FILE]\n"
                       "  run in the station's working directory (\"../database/database.db\",\n"
                       "  \"../html/printMeasureQB.htm\"); exit 0 written, 1 bad usage, 2 database\n"
                       "  or output unusable, 4 no such record, 5 record incomplete, 6 no template"));
    return BadUsage;
}

// The report's refusals on standard error, as the operator would read them.
class StderrMessages : public OperatorMessages
{
public:
    void information(const QString &title, const QString &text) override { err(title + QStringLiteral(": ") + text); }
    void warning(const QString &title, const QString &text) override { err(title + QStringLiteral(": ") + text); }
    // Every question is printed and answered no, so whatever the builder would ask the operator is
    // declined.
    bool question(const QString &title, const QString &text) override
    {
        err(title + QStringLiteral(": ") + text);
        return false;
    }
};

} // namespace

int runReport(int argc, char **argv)
{
    // Fonts need a GUI application; the tool never opens a window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Skips the program name and the subcommand word.
    QStringList args = app.arguments().mid(2);
    QString id, pdf, png;
    // There is one positional ID. A second positional argument, an unknown "--" option, or --pdf
    // or --png with no value after it gives usage.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--pdf") && i + 1 < args.size())
            pdf = args[++i];
        else if (a == QLatin1String("--png") && i + 1 < args.size())
            png = args[++i];
        else if (a.startsWith(QLatin1String("--")) || !id.isEmpty())
            return usage();
        else
            id = a;
    }
    if (id.isEmpty() || pdf.isEmpty())
        return usage();

    VehicleForm form;
    reports::BrowseResult found;
    // A refusal returns its exit code directly (2 or 4).
    if (const int refused = openStoredRecord(id, &form, &found))
        return refused;

    StderrMessages messages;
    reports::ReportContext ctx = reports::ReportContext::station(&messages);
    ctx.networkControlMode = false;
    const reports::ReportPage page = reports::buildReportHtml(form, ctx);
    // Closed once the HTML is built and before any file is written.
    closeRecordsDatabase();
    if (!page.ok())
        return int(page.status);

    reports::ReportDocument document;
    document.setReportHtml(page.html);
    // The PDF's title is the serial number and the plate, joined by a space.
    if (!document.writePdf(pdf, QStringLiteral("%1 %2").arg(form.le_Serialnumber.text, form.le_plateNo.text))) {
        err(QStringLiteral("cannot write %1").arg(pdf));
        return CannotRead;
    }
    // The PNG is written only after the PDF has succeeded, and from the same document.
    if (!png.isEmpty()) {
        QImageWriter writer(png, "png");
        if (!writer.write(document.pageImage(150))) {
            err(QStringLiteral("cannot write %1: %2").arg(png, writer.errorString()));
            return CannotRead;
        }
    }
    return Written;
}
