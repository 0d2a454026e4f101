/*
 * Turns a filled VehicleForm into the report's HTML. buildReportHtml checks that the form is
 * complete, reads the template and works out the printed time and the station name. reportValues
 * then computes every placeholder value, and fillTemplate substitutes those values in one pass.
 * Differences are measured minus declared and are judged by the limit rules below; items that are
 * not judged print as "/". Each refusal goes through refuse, which sets the process-wide
 * StationStatusCode and may show a warning.
 */
#include "reports/ReportBuilder.h"

#include "config/StationSettings.h"
#include "reports/ReportsLog.h"
#include "station/form/OperatorMessages.h"
#include "station/judgement/Judgement.h"
#include "station/state/StationState.h"

#include <QFile>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>
#include <cmath>

namespace reports {

MeasuringOptions MeasuringOptions::fromSettings()
{
    MeasuringOptions o;
    o.axleDistance = StationSettings::boolValue(keys::CheckAxisDisatnce);
    o.sideBoards = StationSettings::boolValue(keys::MeasureFender);
    o.cargoBox = StationSettings::boolValue(keys::MeasureCargobox);
    o.weight = StationSettings::boolValue(keys::MeasureWeight);
    return o;
}

// Takes the stored switches and the global network control mode once; templatePath, clock and
// connectionName keep their defaults.
ReportContext ReportContext::station(OperatorMessages *messages)
{
    ReportContext ctx;
    ctx.options = MeasuringOptions::fromSettings();
    ctx.messages = messages;
    ctx.networkControlMode = NetworkControlMode;
    return ctx;
}

QString reportTitle() { return QStringLiteral("打印"); }
QString incompleteText() { return QStringLiteral("检测信息不全，请检查！"); }
QString templateUnreadableText() { return QStringLiteral("无法读取打印模板"); }

namespace {

const QString pass = QStringLiteral("合格");
const QString fail = QStringLiteral("不合格");
const QString none = QStringLiteral("/");

// Form text as a 32-bit float; text that is not a finite number counts as 0.
float number(const FormField &f)
{
    // Example: "12.5" gives 12.5 and "abc" or an empty field gives 0, so an empty declared value
    // later divides by zero and its percentage prints as "/".
    bool ok = false;
    const float v = f.text.toFloat(&ok);
    return ok && std::isfinite(v) ? v : 0.0f;
}

// A value that is no number (a deviation in per cent of nothing declared, a difference
// beyond the float range) has nothing to say on a report: it prints as "/", never as
// "inf" or "nan".
// G: shortest general form, 6 significant digits.
QString g(float v) { return std::isfinite(v) ? QString::number(double(v), 'g', 6) : none; }
// F2: fixed, two decimals.
QString f2(float v) { return std::isfinite(v) ? QString::number(double(v), 'f', 2) : none; }
// I: truncated toward zero; a huge difference must not reach an integer conversion.
QString truncated(float v)
{
    if (!std::isfinite(v))
        return none;
    // Example: -12.7 gives -12. The 9.0e18 cut-off stays below the qint64 limit of about 9.22e18,
    // so larger values print in fixed notation with no decimals instead of being converted.
    const double t = std::trunc(double(v));
    if (std::fabs(t) < 9.0e18)
        return QString::number(qint64(t));
    return QString::number(t, 'f', 0);
}

QString verdict(bool ok) { return ok ? pass : fail; }

// Passes when either the percentage or the absolute difference is inside its limit. Example:
// declared 10000 and measured 10060 give a difference of 60 and 0.6 %, so a new vehicle passes on
// the percentage alone.
bool withinDimension(float percent, float delta, bool newVehicle)
{
    return newVehicle ? (std::fabs(percent) <= 1.0f || std::fabs(delta) <= 50.0f)
                      : (std::fabs(percent) <= 2.0f || std::fabs(delta) <= 100.0f);
}

// Same shape as withinDimension, but the absolute limit is 50 for both check types; only the
// percentage limit widens from 1 to 2.
bool withinSideBoard(float percent, float delta, bool newVehicle)
{
    return newVehicle ? (std::fabs(percent) <= 1.0f || std::fabs(delta) <= 50.0f)
                      : (std::fabs(percent) <= 2.0f || std::fabs(delta) <= 50.0f);
}

// The report's own weight rule: 3 %, or 500 kg for heavy classes, 100 kg for the rest.
bool withinWeight(float percent, float delta, const QString &vehicleClass)
{
    static const QStringList heavy{QStringLiteral("H1"), QStringLiteral("H2"), QStringLiteral("G1"),
                                   QStringLiteral("G2"), QStringLiteral("B1"), QStringLiteral("B2"),
                                   QStringLiteral("Z5")};
    // Example: class "H1" allows 500 kg, so a 450 kg difference passes whatever the percentage;
    // any class not in the list allows 100 kg.
    const float limit = heavy.contains(vehicleClass) ? 500.0f : 100.0f;
    return std::fabs(percent) <= 3.0f || std::fabs(delta) <= limit;
}

bool sideBoardType(const QString &code)
{
    static const QStringList types{QStringLiteral("H11"), QStringLiteral("H21"), QStringLiteral("H31"),
                                   QStringLiteral("H41"), QStringLiteral("H51"), QStringLiteral("H17"),
                                   QStringLiteral("H27"), QStringLiteral("H37"), QStringLiteral("H45")};
    return types.contains(code);
}

// Some codes, such as H11, are in both lists, so those types get side-board and cargo-box values
// together.
bool cargoBoxType(const QString &code)
{
    static const QStringList types{
        QStringLiteral("H12"), QStringLiteral("H22"), QStringLiteral("H32"), QStringLiteral("H42"),
        QStringLiteral("H52"), QStringLiteral("H11"), QStringLiteral("H21"), QStringLiteral("H31"),
        QStringLiteral("H41"), QStringLiteral("H13"), QStringLiteral("H23"), QStringLiteral("H33"),
        QStringLiteral("H43"), QStringLiteral("H16"), QStringLiteral("H26"), QStringLiteral("H17"),
        QStringLiteral("H27"), QStringLiteral("H37"), QStringLiteral("H47"), QStringLiteral("H19"),
        QStringLiteral("H29"), QStringLiteral("H39"), QStringLiteral("H49")};
    return types.contains(code);
}

bool complete(const VehicleForm &f)
{
    // Only emptiness is checked, not whether the text is a number; non-numeric dimensions pass
    // here and count as 0 later.
    for (const FormField *x : {&f.le_length_m, &f.le_width_m, &f.le_height_m, &f.le_length, &f.le_width,
                               &f.le_height, &f.le_plateNo, &f.le_VehicleOwner, &f.le_VIN})
        if (x->text.isEmpty())
            return false;
    return !f.cb_VehicleType.text.isEmpty();
}

QString escaped(const QString &value)
{
    QString out;
    out.reserve(value.size());
    // Escaping these five characters keeps form text from opening a tag, starting an entity or
    // ending a quoted attribute value.
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString stationName(const QString &connection)
{
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (!q.prepare(QStringLiteral("select * from SETTING where id = ?"))) {
        qCWarning(lcReport) << "station name query failed:" << q.lastError().text();
        return {};
    }
    // The key is bound as a value. The name is the row's second column, and a missing row gives an
    // empty name without a warning.
    q.addBindValue(QStringLiteral("2014"));
    if (!q.exec()) {
        qCWarning(lcReport) << "station name query failed:" << q.lastError().text();
        return {};
    }
    return q.next() ? q.value(1).toString() : QString();
}

ReportPage refuse(ReportStatus status, const QString &text, const ReportContext &ctx)
{
    // The status code is set even when no box is shown, so network control still sees why no page
    // came back; the page is always empty.
    StationStatusCode = int(status);
    if (!ctx.networkControlMode && ctx.messages)
        ctx.messages->warning(reportTitle(), text);
    return {status, {}};
}

} // namespace

QList<QPair<QString, QString>> reportValues(const VehicleForm &f, const MeasuringOptions &options,
                                            const QString &stationName, const QString &timeText)
{
    const float lm = number(f.le_length_m), wm = number(f.le_width_m), hm = number(f.le_height_m);
    const float ls = number(f.le_length), ws = number(f.le_width), hs = number(f.le_height);
    // A declared value of 0 (also an empty or unparsable field) makes the percentage infinite or
    // not a number, which f2 prints as "/".
    const float dL = lm - ls, dW = wm - ws, dH = hm - hs;
    const float pL = dL / ls * 100.0f, pW = dW / ws * 100.0f, pH = dH / hs * 100.0f;

    const float lfm = number(f.le_LeftFender_m), lfs = number(f.le_LeftFender);
    const float rfm = number(f.le_RightFender_m), rfs = number(f.le_RightFender);
    // Board and weight percentages are made positive here; dimension percentages keep their sign
    // and become positive only inside withinDimension.
    const float dLF = lfm - lfs, pLF = std::fabs(dLF / lfs * 100.0f);
    const float dRF = rfm - rfs, pRF = std::fabs(dRF / rfs * 100.0f);

    const float wtm = number(f.le_TotalWeight_m), wts = number(f.le_TotalWeight);
    const float dWt = wtm - wts, pWt = std::fabs(dWt / wts * 100.0f);

    const float cbl = number(f.le_CargoboxLength_m), cbw = number(f.le_CargoboxWidth_m);
    // CBHei prints the mean of the two measured boards, not the measured cargo-box height field.
    const float cbh = (lfm + rfm) / 2.0f;

    // Only the highest filled distance field counts: a fourth distance means five axles even if
    // earlier ones are empty, and no distance means two.
    int axles = 2;
    if (!f.le_AxisDis4_m.text.isEmpty())
        axles = 5;
    else if (!f.le_AxisDis3_m.text.isEmpty())
        axles = 4;
    else if (!f.le_AxisDis2_m.text.isEmpty())
        axles = 3;

    const QString type = f.cb_VehicleType.text;
    const QString code = type.left(3);
    // Compares the combo box index, not its text, with the new-vehicle value.
    const bool newVehicle = f.cb_CheckType.index == int(CheckType::NewVehicle);
    // An item with neither a declared nor a measured value is not judged: its block is "/".
    const bool boards = options.sideBoards && sideBoardType(code);
    const bool leftBoard = boards && judgement::itemEntered(f.le_LeftFender, f.le_LeftFender_m);
    const bool rightBoard = boards && judgement::itemEntered(f.le_RightFender, f.le_RightFender_m);
    const bool cargo = options.cargoBox && cargoBoxType(code);
    const bool axle = options.axleDistance;
    const bool weight = options.weight && judgement::itemEntered(f.le_TotalWeight, f.le_TotalWeight_m);
    // A cargo-box value the lane did not measure (it never measures the height) is none.
    auto cargoValue = [cargo](const FormField &measured) {
        // Example: a measured field holding only spaces prints "/", while "2.50" prints as "2.5"
        // through the G format.
        return cargo && !measured.text.trimmed().isEmpty() ? g(number(measured)) : none;
    };

    QList<QPair<QString, QString>> v;
    // Each name is wrapped in dollar signs, so "PlateNo" becomes the key "$PlateNo$" that
    // fillTemplate looks for; values keep the order in which they are added.
    auto put = [&v](const char *name, const QString &value) {
        v.append({QLatin1Char('$') + QLatin1String(name) + QLatin1Char('$'), value});
    };
    put("dept", stationName);
    put("serialnumber", f.le_Serialnumber.text);
    put("time", timeText);
    put("CheckNo", f.le_CheckNo.text);
    put("PlateNo", f.le_plateNo.text);
    put("Company", f.le_VehicleOwner.text);
    put("VehicleType", type);
    put("VehicleId", f.le_VIN.text);
    put("StL", f.le_length.text);
    put("StW", f.le_width.text);
    put("StH", f.le_height.text);
    put("length", f.le_length_m.text);
    put("width", f.le_width_m.text);
    put("height", f.le_height_m.text);
    put("DtL", truncated(dL));
    put("DtW", truncated(dW));
    put("DtH", truncated(dH));
    put("perL", f2(pL));
    put("perW", f2(pW));
    put("perH", f2(pH));
    put("X1", axle ? f.le_AxisDis1_m.text : none);
    put("X2", axle ? f.le_AxisDis2_m.text : none);
    put("X3", axle ? f.le_AxisDis3_m.text : none);
    put("X4", axle ? f.le_AxisDis4_m.text : none);
    put("XN", axle ? QString::number(axles) : none);
    put("StLF", leftBoard ? g(lfs) : none);
    put("LFender", leftBoard ? g(lfm) : none);
    put("DtLF", leftBoard ? g(dLF) : none);
    put("perLF", leftBoard ? f2(pLF) : none);
    put("OkLF", leftBoard ? verdict(withinSideBoard(pLF, dLF, newVehicle)) : none);
    put("StRF", rightBoard ? g(rfs) : none);
    put("RFender", rightBoard ? g(rfm) : none);
    put("DtRF", rightBoard ? g(dRF) : none);
    put("perRF", rightBoard ? f2(pRF) : none);
    put("OkRF", rightBoard ? verdict(withinSideBoard(pRF, dRF, newVehicle)) : none);
    // These twelve placeholders are "/" whatever the options, so a template that names them never
    // shows the raw placeholder.
    for (const char *name : {"StBL", "DtBL", "perBL", "OkBL", "StBW", "DtBW", "perBW", "OkBW", "StBH",
                             "DtBH", "perBH", "OkBH"})
        put(name, none);
    put("Blength", cargoValue(f.le_CargoboxLength_m));
    put("BWidth", cargoValue(f.le_CargoboxWidth_m));
    put("BHeight", cargoValue(f.le_CargoboxHeight_m));
    put("StWt", weight ? f.le_TotalWeight.text : none);
    put("weight", weight ? f.le_TotalWeight_m.text : none);
    put("DtWt", weight ? g(dWt) : none);
    put("perWt", weight ? f2(pWt) : none);
    // The weight class uses the first two characters of the type, while the board and cargo-box
    // codes use three.
    put("OkWt", weight ? verdict(withinWeight(pWt, dWt, type.left(2))) : none);
    // Dimensions are judged without any switch; complete() has already required all six dimension
    // fields.
    put("OkL", verdict(withinDimension(pL, dL, newVehicle)));
    put("OkW", verdict(withinDimension(pW, dW, newVehicle)));
    put("OkH", verdict(withinDimension(pH, dH, newVehicle)));
    // These print the measured boards regardless of the side-board switch; a field that is not a
    // number prints as 0.
    put("LeftFender", g(lfm));
    put("RightFender", g(rfm));
    put("CBLen", cbl > 0 ? g(cbl) : none);
    put("CBWid", cbw > 0 ? g(cbw) : none);
    put("CBHei", cbh > 0 ? g(cbh) : none);
    // A stored record uses its own four image paths; a live measurement uses fixed files, the last
    // two named after the form's imageName.
    if (f.SavedRecordShown) {
        put("CapImg1", f.SavedRecordImages[0]);
        put("CapImg2", f.SavedRecordImages[1]);
        put("CapImg3", f.SavedRecordImages[2]);
        put("CapImg4", f.SavedRecordImages[3]);
    } else {
        put("CapImg1", QStringLiteral("c:\\VMTemp\\1.jpg"));
        put("CapImg2", QStringLiteral("c:\\VMTemp\\2.jpg"));
        put("CapImg3", QStringLiteral("c:\\VMTemp\\%1_1.jpg").arg(f.imageName));
        put("CapImg4", QStringLiteral("c:\\VMTemp\\%1_2.jpg").arg(f.imageName));
    }
    return v;
}

QString fillTemplate(const QString &templateText, const QList<QPair<QString, QString>> &values)
{
    // Only the first value for a repeated name is kept. Keys are views into the strings of values,
    // which outlives this map.
    QHash<QStringView, const QString *> byName;
    for (const auto &p : values)
        if (!byName.contains(QStringView(p.first)))
            byName.insert(QStringView(p.first), &p.second);

    QString out;
    out.reserve(templateText.size() + templateText.size() / 4);
    const QStringView text(templateText);
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('$'), i);
        if (open < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        // Example: for "$$PlateNo$" the first pair "$$" names nothing, so one '$' is copied and
        // the scan restarts at the second '$', which then matches "$PlateNo$".
        const qsizetype close = text.indexOf(QLatin1Char('$'), open + 1);
        // With no closing '$' the lone '$' is copied and the rest of the text follows unchanged on
        // later passes.
        const QString *value = close < 0 ? nullptr : byName.value(text.mid(open, close - open + 1));
        if (value) {
            out += escaped(*value);
            i = close + 1;
        } else {
            // Not a placeholder: the next '$' may start one.
            out += QLatin1Char('$');
            i = open + 1;
        }
    }
    return out;
}

ReportPage buildReportHtml(const VehicleForm &form, const ReportContext &ctx)
{
    // Completeness is checked first, so an incomplete form never touches the template file.
    if (!complete(form))
        return refuse(ReportStatus::Incomplete, incompleteText(), ctx);

    QFile file(ctx.templatePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcReport) << "cannot open the report template" << ctx.templatePath << file.errorString();
        return refuse(ReportStatus::TemplateUnreadable, templateUnreadableText(), ctx);
    }
    const QByteArray bytes = file.readAll();
    // An empty result from readAll may mean an empty file or a failed read; the device error state
    // tells them apart.
    if (file.error() != QFileDevice::NoError) {
        qCWarning(lcReport) << "cannot read the report template" << ctx.templatePath << file.errorString();
        return refuse(ReportStatus::TemplateUnreadable, templateUnreadableText(), ctx);
    }
    // The template is the station's own file in the local code page; GB18030 reads every
    // GBK byte sequence and loses no character typed into the form.
    QTextCodec *codec = QTextCodec::codecForName("GB18030");
    // When the GB18030 codec is not available, the local 8-bit code page is used instead.
    const QString templateText = codec ? codec->toUnicode(bytes) : QString::fromLocal8Bit(bytes);

    // A stored record prints its saved time text unchanged; only a live form uses ctx.clock, which
    // a caller can replace to get a fixed time.
    const QString timeText = form.SavedRecordShown
        ? form.SavedRecordTime
        : ctx.clock().toString(QStringLiteral("yyyy年MM月dd日hh:mm"));
    // The station name is queried for each report; a failed query only logs and prints an empty
    // "dept".
    const auto values = reportValues(form, ctx.options, stationName(ctx.connectionName), timeText);
    return {ReportStatus::Built, fillTemplate(templateText, values)};
}

} // namespace reports
