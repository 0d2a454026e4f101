#pragma once
// The measurement report as an HTML page: the station's template with every placeholder
// ("$PlateNo$") replaced by a value of the form, the derived deviations and the report's
// own verdicts. Works on a VehicleForm only; the caller shows the page (preview), prints
// it or writes it to a PDF (ReportDocument).
#include "station/form/VehicleForm.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <functional>

class OperatorMessages;

namespace reports {

// The main window's four measuring switches as the report reads them.
struct MeasuringOptions
{
    bool axleDistance = false; // "V1.0/CheckAxisDisatnce"
    bool sideBoards = false;   // "V1.0/MeasureFender"
    bool cargoBox = false;     // "V1.0/MeasureCargobox"
    bool weight = false;       // "V1.0/MeasureWeight"

    static MeasuringOptions fromSettings();
};

struct ReportContext
{
    MeasuringOptions options;
    // "../html/printMeasureQB.htm" relative to the working directory unless a caller names
    // another.
    QString templatePath = defaultTemplatePath();
    // The time printed for a form that does not show a stored record.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Refusals ("打印") go here unless networkControlMode; may be null (no boxes).
    OperatorMessages *messages = nullptr;
    bool networkControlMode = false;
    // The station database (SETTING); the default connection unless named.
    QString connectionName = QLatin1String(QSqlDatabase::defaultConnection);

    static QString defaultTemplatePath() { return QStringLiteral("../html/printMeasureQB.htm"); }
    // Options from the settings, the process-wide network control mode, the default clock.
    static ReportContext station(OperatorMessages *messages);
};

// Status codes of a refusal; the same numbers go to StationStatusCode.
enum class ReportStatus : int { Built = 0, Incomplete = 5, TemplateUnreadable = 6 };

struct ReportPage
{
    ReportStatus status = ReportStatus::Built;
    QString html; // empty unless Built
    bool ok() const { return status == ReportStatus::Built; }
};

// Title and texts of the two refusals.
QString reportTitle();            // "打印"
QString incompleteText();         // "检测信息不全，请检查！"
QString templateUnreadableText(); // "无法读取打印模板"

// Builds the page. A refusal sets StationStatusCode to 5 or 6 and shows its warning
// through ctx.messages unless ctx.networkControlMode.
ReportPage buildReportHtml(const VehicleForm &form, const ReportContext &ctx);

// Every placeholder with its value, in the order the template has always been filled.
// Values are plain text (not yet escaped). Exposed for tests and the preview's checks.
QList<QPair<QString, QString>> reportValues(const VehicleForm &form, const MeasuringOptions &options,
                                            const QString &stationName, const QString &timeText);

// Replaces each "$name$" of `values` in the template, in one pass over the template text:
// a value is HTML-escaped and never searched again, so text typed into the form can
// neither add markup nor produce another placeholder.
QString fillTemplate(const QString &templateText, const QList<QPair<QString, QString>> &values);

} // namespace reports
