/*
 * Draws the verification certificate as one A4 page with QPainter, in fixed page units of tenths
 * of a millimetre that are scaled onto whatever rectangle the caller passes, and writes that page
 * to a PDF. drawVerificationCertificate lays the page out from the top down: title, header pairs,
 * the passage table, three error plots, legend, verdict and signature line. drawTable returns its
 * bottom edge, and that value places the plots, whose height shrinks to fit above the legend.
 * Every font size and coordinate is in page units, so the same drawing fits a PDF page or an
 * image. writeVerificationCertificate commits the file only after the painter has finished.
 */
#include "reports/VerificationCertificate.h"

#include "station/judgement/Judgement.h"

#include <QFont>
#include <QPageLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace reports {

namespace {

// The page is drawn in tenths of a millimetre on a 210 × 297 mm sheet.
constexpr double kPageW = 2100, kPageH = 2970;
// Margins of 20 mm on both sides leave 1700 units (170 mm) of width for the title, table and
// plots.
constexpr double kLeft = 200, kRight = kPageW - 200;

// kInk is the default pen; kGrid draws the thin column rules and dashed tolerance lines; kBand
// fills the allowed range on each plot.
const QColor kInk(0, 0, 0);
const QColor kGrid(170, 170, 170);
const QColor kBand(214, 240, 214);
// kWithin draws plot points and lines inside tolerance; kOutside marks over-tolerance errors,
// failing verdicts and the failing overall conclusion.
const QColor kWithin(0, 51, 255);
const QColor kOutside(220, 0, 0);

// The pixel size is set in the painter's scaled units, so 38 gives a font about 3.8 mm high on the
// sheet at any output resolution.
void setFont(QPainter &p, int tenthsMm, bool bold = false)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(tenthsMm);
    f.setBold(bold);
    p.setFont(f);
}

// Only positive values get a '+'. Negatives already carry '-', and zero stays unsigned. The sign
// test uses the unrounded value, so 0.4 with no decimals prints "+0".
QString signedMm(double v, int decimals = 0)
{
    const QString t = QString::number(v, 'f', decimals);
    return v > 0 ? QLatin1Char('+') + t : t;
}

// Wraps drawText with a default of left-aligned and vertically centred text, which the header
// pairs rely on.
void text(QPainter &p, const QRectF &r, const QString &t, int flags = Qt::AlignLeft | Qt::AlignVCenter)
{
    p.drawText(r, flags, t);
}

// The table of passages and the summary rows; returns its bottom.
double drawTable(QPainter &p, double top, const VerificationRun &run)
{
    const VerificationSummary &s = run.summary;
    // Row height is 1000 / (n + 5), clamped to 34..55. With n = 10 the raw value is 66.7, so rows
    // are 55 units high. With n = 25 it is 33.3, raised to 34.
    const int n = int(s.passages.size());
    // Rows shrink so that up to the maximum number of passages still fit on the page.
    const double row = std::clamp(1000.0 / (n + 5), 34.0, 55.0);
    // The font is 62% of the row height: 55 gives 34 and 34 gives 21.
    const int fontSize = int(row * 0.62);
    // The order length, width, height matches the header's value/error column pairs.
    const DimensionCheck *dims[3] = {&s.length, &s.width, &s.height};
    const QStringList heads = {QStringLiteral("序号"), QStringLiteral("长度 (mm)"), QStringLiteral("误差 (mm)"),
                               QStringLiteral("宽度 (mm)"), QStringLiteral("误差 (mm)"), QStringLiteral("高度 (mm)"),
                               QStringLiteral("误差 (mm)")};
    // The index column is 200 units wide. The remaining 1500 are split into six columns of 250.
    const double first = 200;
    const double col = (kRight - kLeft - first) / 6;
    // Returns a cell at y = 0; the caller moves it down to the row's top. Column c from 1 begins
    // at 400 + (c − 1) × 250.
    auto cell = [&](int c) {
        return c == 0 ? QRectF(kLeft, 0, first, row) : QRectF(kLeft + first + (c - 1) * col, 0, col, row);
    };
    // colours.value falls back to kInk when the list is shorter or empty, as it is for the header
    // and summary rows.
    auto rowCells = [&](double y, const QStringList &cells, const QList<QColor> &colours = {}) {
        for (int c = 0; c < cells.size(); ++c) {
            QRectF r = cell(c);
            r.moveTop(y);
            p.setPen(colours.value(c, kInk));
            text(p, r, cells[c], Qt::AlignCenter);
        }
    };
    double y = top;
    p.setPen(kInk);
    setFont(p, fontSize, true);
    rowCells(y, heads);
    y += row;
    setFont(p, fontSize);
    // d->values.at(i) is indexed by passage number, so every dimension must hold at least as many
    // values as there are passages.
    for (int i = 0; i < n; ++i) {
        QStringList cells{QString::number(i + 1)};
        QList<QColor> colours{kInk};
        for (const DimensionCheck *d : dims) {
            const double e = d->error(i);
            cells << QString::number(d->values.at(i)) << signedMm(e);
            // An error exactly equal to the tolerance stays black; only a strictly larger
            // magnitude turns red, the same test the plots use.
            colours << kInk << (std::fabs(e) > d->tolerance ? kOutside : kInk);
        }
        rowCells(y, cells, colours);
        y += row;
    }
    // The top of the summary rows is kept so the rule above them can be drawn after the rows are
    // placed.
    const double summaryTop = y;
    // Fills each dimension's error column with value(d) and leaves its value column blank. `value`
    // is a generic lambda, so each summary row supplies its own formatting.
    auto summary = [&](const QString &label, auto value) {
        QStringList cells{label};
        for (const DimensionCheck *d : dims)
            cells << QString() << value(*d);
        rowCells(y, cells);
        y += row;
    };
    setFont(p, fontSize, true);
    summary(QStringLiteral("平均误差"), [](const DimensionCheck &d) { return signedMm(d.meanError, 1); });
    summary(QStringLiteral("标准差"), [](const DimensionCheck &d) { return QString::number(d.sd, 'f', 1); });
    summary(QStringLiteral("最大误差"), [](const DimensionCheck &d) { return signedMm(d.maxError); });
    // Tolerance prints as "±" followed by the tolerance rounded to whole millimetres.
    summary(QStringLiteral("允许误差"), [](const DimensionCheck &d) { return QStringLiteral("±%1").arg(d.tolerance, 0, 'f', 0); });
    {
        QStringList cells{QStringLiteral("结论")};
        QList<QColor> colours{kInk};
        for (const DimensionCheck *d : dims) {
            cells << QString() << judgement::verdictText(d->withinTolerance);
            colours << kInk << (d->withinTolerance ? kInk : kOutside);
        }
        rowCells(y, cells, colours);
        y += row;
    }

    // Rules: around the table, under the header and above the summary; columns.
    p.setPen(QPen(kInk, 3));
    // The rules come after the text because the outer frame needs the final y. The columns run the
    // table's full height, summary rows included.
    p.drawRect(QRectF(kLeft, top, kRight - kLeft, y - top));
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(kLeft, top + row), QPointF(kRight, top + row));
    p.drawLine(QPointF(kLeft, summaryTop), QPointF(kRight, summaryTop));
    // Boundaries c = 1, 3 and 5 sit in front of a value column, so they separate groups and are
    // heavy. Boundaries 2, 4 and 6 split a dimension's value from its error and are light grey.
    for (int c = 1; c < 7; ++c) {
        const double x = cell(c).left();
        // Value and error of one dimension share a group: a heavier rule between groups.
        p.setPen(QPen(c % 2 ? kInk : kGrid, c % 2 ? 2 : 1));
        p.drawLine(QPointF(x, top), QPointF(x, y));
    }
    // The caller places the plots below this returned bottom edge.
    return y;
}

// One dimension's errors against its tolerance band.
void drawPlot(QPainter &p, const QRectF &box, const QString &title, const DimensionCheck &d)
{
    // Passage count comes from this dimension's own values, so the points follow its list length.
    const int n = int(d.values.size());
    setFont(p, 34, true);
    p.setPen(kInk);
    text(p, QRectF(box.left(), box.top(), box.width(), 50), title, Qt::AlignCenter);
    // The plot keeps 110 units on the left for axis labels, 60 above for the title and 60 below
    // for passage numbers and the axis caption.
    const QRectF plot(box.left() + 110, box.top() + 60, box.width() - 130, box.height() - 120);

    // The half-range is at least 1.5 × tolerance and widens to 1.15 × the largest |error| so every
    // point stays inside. For example, tolerance 50 and worst error −80 give max(75, 92) = 92.
    double span = d.tolerance * 1.5;
    for (int i = 0; i < n; ++i)
        span = std::max(span, std::fabs(d.error(i)) * 1.15);
    // The negated comparison also catches NaN as well as zero, for example a zero tolerance with
    // all errors zero, and keeps yOf from dividing by zero.
    if (!(span > 0))
        span = 1;
    // Error 0 maps to the plot's vertical centre, and ±span map to its top and bottom edges.
    auto yOf = [&](double e) { return plot.center().y() - e / span * plot.height() / 2; };
    // Each passage sits in the middle of an equal-width slot. max(n, 1) only guards the division
    // when there are no values.
    auto xOf = [&](int i) { return plot.left() + (i + 0.5) * plot.width() / std::max(n, 1); };

    // The band spans ±tolerance; yOf(tolerance) is the upper edge because y grows downward.
    p.fillRect(QRectF(QPointF(plot.left(), yOf(d.tolerance)), QPointF(plot.right(), yOf(-d.tolerance))), kBand);
    p.setPen(QPen(kGrid, 2, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), yOf(d.tolerance)), QPointF(plot.right(), yOf(d.tolerance)));
    p.drawLine(QPointF(plot.left(), yOf(-d.tolerance)), QPointF(plot.right(), yOf(-d.tolerance)));
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(plot.left(), yOf(0)), QPointF(plot.right(), yOf(0)));
    p.drawRect(plot);

    setFont(p, 26);
    for (double e : {d.tolerance, 0.0, -d.tolerance})
        text(p, QRectF(box.left(), yOf(e) - 20, 100, 40), signedMm(e), Qt::AlignRight | Qt::AlignVCenter);
    // Up to 10 passages, every number is shown. Beyond that only 1, 5, 10, 15 and so on are shown
    // (i % 5 == 4), so the labels do not overlap.
    for (int i = 0; i < n; ++i)
        if (n <= 10 || i % 5 == 4 || i == 0)
            text(p, QRectF(xOf(i) - 40, plot.bottom() + 5, 80, 36), QString::number(i + 1), Qt::AlignCenter);
    text(p, QRectF(plot.left(), plot.bottom() + 40, plot.width(), 36), QStringLiteral("通过次序"), Qt::AlignCenter);

    // Antialiasing is enabled only for the error line and dots. It is turned off again, and the
    // brush cleared, so later rules and text are drawn as before.
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath line;
    for (int i = 0; i < n; ++i) {
        const QPointF at(xOf(i), yOf(d.error(i)));
        // The first point starts the path; each later point extends the line to it.
        i == 0 ? line.moveTo(at) : line.lineTo(at);
    }
    p.setPen(QPen(kWithin, 2));
    p.drawPath(line);
    for (int i = 0; i < n; ++i) {
        // Dot colour uses the same strict test as the table's red errors.
        const bool outside = std::fabs(d.error(i)) > d.tolerance;
        p.setPen(Qt::NoPen);
        p.setBrush(outside ? kOutside : kWithin);
        p.drawEllipse(QPointF(xOf(i), yOf(d.error(i))), 12, 12);
    }
    p.setBrush(Qt::NoBrush);
    p.setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

// The scale maps the 2100 × 2970 page onto `page`. If `page` does not have A4 proportions, the
// drawing stretches unevenly. save/restore leave the caller's painter as it was.
void drawVerificationCertificate(QPainter &p, const QRectF &page, const VerificationRun &run)
{
    const VerificationSummary &s = run.summary;
    p.save();
    p.translate(page.topLeft());
    p.scale(page.width() / kPageW, page.height() / kPageH);
    // The white fill covers the whole sheet so devices without a white background, such as images,
    // show the page on white.
    p.fillRect(QRectF(0, 0, kPageW, kPageH), Qt::white);
    p.setPen(kInk);

    setFont(p, 68, true);
    text(p, QRectF(kLeft, 140, kRight - kLeft, 100), QStringLiteral("机动车外廓尺寸测量系统校验证书"), Qt::AlignCenter);
    p.setPen(QPen(kInk, 4));
    p.drawLine(QPointF(kLeft, 260), QPointF(kRight, 260));

    setFont(p, 38);
    // Header lines are two half-width columns of 850 units each.
    const double half = (kRight - kLeft) / 2;
    const double line = 62;
    double y = 300;
    auto pair = [&](const QString &a, const QString &b) {
        text(p, QRectF(kLeft, y, half, line), a);
        text(p, QRectF(kLeft + half, y, half, line), b);
        y += line;
    };
    pair(QStringLiteral("检测站：%1").arg(run.dept), QStringLiteral("检测线：%1").arg(run.linecode));
    pair(QStringLiteral("校验日期：%1").arg(run.time.toString(QStringLiteral("yyyy年MM月dd日hh:mm"))),
         QStringLiteral("校验员：%1").arg(run.worker));
    pair(QStringLiteral("检测类别：%1").arg(CheckTypeEntries().value(int(s.check))),
         QStringLiteral("通过次数：%1").arg(s.passages.size()));
    text(p, QRectF(kLeft, y, kRight - kLeft, line),
         QStringLiteral("参考车辆尺寸：长 %1 mm，宽 %2 mm，高 %3 mm")
             .arg(s.length.declared, 0, 'f', 0)
             .arg(s.width.declared, 0, 'f', 0)
             .arg(s.height.declared, 0, 'f', 0));
    // The extra half line separates the header block from the table.
    y += line * 1.5;

    y = drawTable(p, y, run) + 60;

    // Plots are at most 760 units high, less when the table reaches lower, so they end by 2560 and
    // leave room for the legend and verdict above the signature line. For example, a table ending
    // at 1840 puts y at 1900 and gives plots 660 units.
    const double plotH = std::min(760.0, 2560 - y);
    // Three plots side by side, each a third of the 1700-unit width (about 567).
    const double plotW = (kRight - kLeft) / 3;
    drawPlot(p, QRectF(kLeft, y, plotW, plotH), QStringLiteral("长度误差 (mm)"), s.length);
    drawPlot(p, QRectF(kLeft + plotW, y, plotW, plotH), QStringLiteral("宽度误差 (mm)"), s.width);
    drawPlot(p, QRectF(kLeft + 2 * plotW, y, plotW, plotH), QStringLiteral("高度误差 (mm)"), s.height);
    y += plotH + 20;

    setFont(p, 26);
    p.setPen(kInk);
    text(p, QRectF(kLeft, y, kRight - kLeft, 40),
         QStringLiteral("绿色区域为允许误差范围（按%1的判定规则）；红色为超出允许误差的通过。")
             .arg(CheckTypeEntries().value(int(s.check))));
    // The gap leaves room between the legend and the verdict.
    y += 90;

    setFont(p, 48, true);
    // The overall conclusion turns red when the summary is not within tolerance.
    p.setPen(s.withinTolerance() ? kInk : kOutside);
    text(p, QRectF(kLeft, y, kRight - kLeft, 70),
         QStringLiteral("校验结论：%1").arg(judgement::verdictText(s.withinTolerance())));
    p.setPen(kInk);
    setFont(p, 36);
    // The signature line sits at a fixed height near the foot of the sheet, independent of where
    // the content ended.
    text(p, QRectF(kLeft, 2800, half, 60), QStringLiteral("校验员签字："));
    text(p, QRectF(kLeft + half, 2800, half, 60), QStringLiteral("日期："));
    p.restore();
}

// `error` is written without a null check on every failure path, so callers must pass a valid
// pointer.
bool writeVerificationCertificate(const QString &path, const VerificationRun &run, QString *error)
{
    // QSaveFile writes to a temporary file. Only commit() replaces `path`, and cancelWriting()
    // discards the output, so a failed run leaves nothing at `path`.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    bool drawn = false;
    {
        // The writer lives in this block so it is destroyed before the file is committed or
        // cancelled.
        QPdfWriter writer(&file);
        // Zero margins make the device rectangle the whole sheet, matching the certificate's
        // full-page coordinates.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        // At 600 dpi the A4 width is about 4961 device pixels, so page units are scaled by roughly
        // 2.36.
        writer.setResolution(600);
        writer.setTitle(QStringLiteral("校验证书 %1").arg(run.time.toString(Qt::ISODate)));
        writer.setCreator(QStringLiteral("机动车外廓尺寸测量系统"));
        QPainter painter;
        if (painter.begin(&writer)) {
            // The painter's origin here is the sheet's top-left corner, so the page rectangle
            // starts at (0, 0).
            drawVerificationCertificate(painter, QRectF(0, 0, writer.width(), writer.height()), run);
            // `drawn` stays false if begin() fails, and it also reflects whether end() succeeded.
            drawn = painter.end();
        }
    }
    if (!drawn) {
        *error = QStringLiteral("the page could not be drawn");
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace reports
