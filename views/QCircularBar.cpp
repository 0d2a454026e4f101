/*
 * Paints a round gauge in three passes. A cached under-layer holds the background disc and track,
 * the value arc is drawn live, and a cached over-layer holds the tick cuts, cover glass, label,
 * rim and threshold arc. Setters store their value and call invalidateLayers; paintEvent rebuilds
 * the two pixmaps only then or when the widget's pixel size has changed. setValue clamps to the
 * range, updates the numeric child read-out and its colour through style sheets, and repaints only
 * when the stored value moved. All drawing maps a 100-unit square centred on 0,0 onto the largest
 * centred square of the widget.
 */
#include "views/QCircularBar.h"

#include <QEvent>
#include <QLCDNumber>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <cmath>

namespace {

QString readOutStyle(int r, int g, int b)
{
    // The read-out's colour is applied through a style sheet with a transparent background, so the
    // gauge shows through the number.
    return QStringLiteral("background-color: transparent; color: rgb(%1,%2,%3);").arg(r).arg(g).arg(b);
}

// Digits of the integer part, one more for a minus sign; 0 has one digit.
int integerDigits(double v)
{
    // Truncates toward zero. For example, -123.7 gives n = -123, one digit for the sign plus three
    // gives 4. Both 0.5 and -0.5 give n = 0, so they return 1 and 2.
    long long n = static_cast<long long>(v);
    int digits = v < 0 ? 1 : 0;
    if (n == 0)
        return digits + 1;
    for (n = n < 0 ? -n : n; n > 0; n /= 10)
        ++digits;
    return digits;
}

// QPainter's arcs take 1/16 degree; the integer part of the angle is what counts.
int arc16(double degrees)
{
    // Truncates before scaling, so 9.7 and 9.2 both give 144. A negative angle such as -54.0 gives
    // -864.
    return static_cast<int>(degrees) * 16;
}

} // namespace

QCircularBar::QCircularBar(QWidget *parent) : QWidget(parent)
{
    // The read-out is a child widget, so Qt deletes it with the gauge. resizeEvent keeps it in the
    // middle third.
    m_lcd = new QLCDNumber(this);
    m_precision = 0;
    m_steps = 20;
    m_barSize = 5;
    setMinimumSize(80, 80);
    m_startAngle = 225;
    m_endAngle = -45;
    m_foreground = QColor(0, 166, 8, 255);
    m_background = Qt::black;
    m_thresholdEnabled = false;
    m_numericIndicator = true;
    applyForegroundStyle();
    m_lcd->setSegmentStyle(QLCDNumber::Flat);
    m_autoDigits = false;
    m_min = 0;
    m_max = 100;
    m_lcd->setDigitCount(5);
    m_value = 0;
    m_label = QStringLiteral("Label");
    // Called after the range is set, so 80 lies inside 0..100. This turns the threshold on,
    // overriding the false set just above.
    setThreshold(80);
    m_circularBar = true;
    m_coverGlass = true;
    setEnabled(true);
}

double QCircularBar::angleOf(double v) const
{
    // Linear from start angle at m_min to end angle at m_max. With the defaults, angleOf(80) = 225
    // + (-270 / 100) * 80 = 9 degrees. The result is undefined when m_max equals m_min, which is
    // why the drawing paths test m_max > m_min first.
    return m_startAngle + (m_endAngle - m_startAngle) / (m_max - m_min) * (v - m_min);
}

void QCircularBar::setReadOutStyle(const QString &style)
{
    // Setting a style sheet polishes the read-out anew even when nothing changed.
    if (m_lcd->styleSheet() != style)
        m_lcd->setStyleSheet(style);
}

void QCircularBar::applyForegroundStyle()
{
    // Only the RGB part of the foreground is used; its alpha is not passed to the style.
    setReadOutStyle(readOutStyle(m_foreground.red(), m_foreground.green(), m_foreground.blue()));
}

void QCircularBar::invalidateLayers()
{
    // Marks both pixmaps stale. Nothing is drawn until the next paintEvent, so a burst of setters
    // costs one rebuild.
    m_layersValid = false;
    update();
}

void QCircularBar::applyReadOutColour(double asked)
{
    if (m_thresholdEnabled) {
        // The alarm compares the clamped stored value: true above the threshold, false below, no
        // signal when they are equal. It is sent again on every setValue, not only when the state
        // changes.
        if (m_threshold < m_value)
            emit thresholdAlarm(true);
        else if (m_threshold > m_value)
            emit thresholdAlarm(false);
        // The colour follows the asked value, so an asked 120 on a 0..100 scale turns the read-out
        // red even though 100 is stored.
        if (asked >= m_threshold)
            setReadOutStyle(readOutStyle(200, 0, 0));
        else
            applyForegroundStyle();
    } else {
        applyForegroundStyle();
    }
}

void QCircularBar::setValue(double value)
{
    // Values set while the gauge is disabled are dropped. Re-enabling re-applies the last stored
    // one through changeEvent.
    if (!isEnabled())
        return;
    const double before = m_value;
    // An out-of-range value is clamped and reported with errorSignal(ValueOutOfRange). The
    // read-out text is updated only in the in-range branch.
    if (value > m_max) {
        m_value = m_max;
        emit errorSignal(ValueOutOfRange);
    } else if (value < m_min) {
        m_value = m_min;
        emit errorSignal(ValueOutOfRange);
    } else {
        m_value = value;
        if (m_autoDigits)
            m_lcd->setDigitCount(integerDigits(value));
        // A negative precision is shown with no decimals.
        m_lcd->display(QString::number(value, 'f', qMax(0, m_precision)));
    }
    applyReadOutColour(value);
    // The progress is set on every scan; an unchanged bar is not drawn again.
    if (m_value != before)
        update();
}

void QCircularBar::setValue(int value)
{
    setValue(double(value));
}

void QCircularBar::setMinValue(double value)
{
    m_min = value;
    invalidateLayers();
}

void QCircularBar::setMinValue(int value)
{
    setMinValue(double(value));
}

void QCircularBar::setMaxValue(double value)
{
    // A maximum not above the current minimum is rejected and m_max keeps its value. The layers
    // are redrawn either way.
    if (value > m_min)
        m_max = value;
    else
        emit errorSignal(MaxNotAboveMin);
    invalidateLayers();
}

void QCircularBar::setMaxValue(int value)
{
    setMaxValue(double(value));
}

void QCircularBar::setThreshold(double value)
{
    // The threshold must lie strictly inside the range. A valid one also turns the threshold on;
    // an invalid one leaves both the old threshold and the on/off state as they were.
    if (value > m_min && value < m_max) {
        m_threshold = value;
        m_thresholdEnabled = true;
    } else {
        emit errorSignal(ThresholdOutOfRange);
    }
    invalidateLayers();
}

void QCircularBar::setThreshold(int value)
{
    setThreshold(double(value));
}

void QCircularBar::setPrecision(int precision)
{
    m_precision = precision;
    invalidateLayers();
}

void QCircularBar::setLabel(const QString &label)
{
    m_label = label;
    invalidateLayers();
}

void QCircularBar::setSteps(int steps)
{
    // Fewer than two steps are ignored and the old count stays.
    if (steps > 1)
        m_steps = steps;
    invalidateLayers();
}

void QCircularBar::setStartAngle(int degrees)
{
    m_startAngle = degrees;
    invalidateLayers();
}

void QCircularBar::setEndAngle(int degrees)
{
    m_endAngle = degrees;
    invalidateLayers();
}

void QCircularBar::setForeground(const QColor &colour)
{
    m_foreground = colour;
    applyForegroundStyle();
    invalidateLayers();
}

void QCircularBar::setBackground(const QColor &colour)
{
    m_background = colour;
    // Only the read-out's colour is refreshed here, from the foreground. The new background
    // reaches the disc and tick cuts when the layers are redrawn.
    applyForegroundStyle();
    invalidateLayers();
}

void QCircularBar::setThresholdEnabled(bool on)
{
    m_thresholdEnabled = on;
    invalidateLayers();
}

void QCircularBar::setNumericIndicatorEnabled(bool on)
{
    m_numericIndicator = on;
    // The read-out is hidden or shown as a widget. Its style and value keep being updated either
    // way.
    m_lcd->setVisible(on);
    invalidateLayers();
}

void QCircularBar::setCircularBarEnabled(bool on)
{
    m_circularBar = on;
    invalidateLayers();
}

void QCircularBar::setCoverGlassEnabled(bool on)
{
    m_coverGlass = on;
    invalidateLayers();
}

void QCircularBar::setDigitCount(int n_digits)
{
    // Zero or a negative count switches to automatic digit counts in setValue. A positive count is
    // set on the read-out directly.
    if (n_digits <= 0)
        m_autoDigits = true;
    else
        m_lcd->setDigitCount(n_digits);
    invalidateLayers();
}

void QCircularBar::setBarSize(int barSize)
{
    m_barSize = barSize;
    invalidateLayers();
}

void QCircularBar::changeEvent(QEvent *event)
{
    // The label and threshold colours depend on the enabled state and the label uses the widget
    // font, so both events redraw the layers.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange)
        invalidateLayers();
    if (event->type() == QEvent::EnabledChange) {
        // Re-enabling runs setValue again to restore the value's read-out colour; disabling greys
        // the read-out.
        if (isEnabled())
            setValue(m_value);
        else
            setReadOutStyle(readOutStyle(200, 200, 200));
    }
    QWidget::changeEvent(event);
}

void QCircularBar::resizeEvent(QResizeEvent *event)
{
    const int w = width();
    const int h = height();
    // The read-out takes the middle half of the width and third of the height. For example,
    // 200×120 gives x 50, y 40, size 100×40.
    m_lcd->setGeometry(w / 2 - w / 4, h / 2 - h / 6, w / 2, h / 3);
    // Setting the flag directly is enough, because Qt repaints after a resize anyway.
    m_layersValid = false;
    QWidget::resizeEvent(event);
}

void QCircularBar::setUpPainter(QPainter &p, const QSize &size) const
{
    p.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(size.width(), size.height());
    // For example, a 200×120 widget gets a 120-pixel square viewport starting at x 40, y 0. The
    // window then maps -50..50 on both axes onto it.
    p.setViewport((size.width() - side) / 2, (size.height() - side) / 2, side, side);
    p.setWindow(-50, -50, 100, 100);
}

// Everything but the value bar changes only with a setting, the size or the enabled state:
// it is drawn once into two layers, the one under the bar and the one over it. On a
// software renderer drawing the gradients and the antialiased arcs anew for every progress
// step held up the window for tens of milliseconds.
void QCircularBar::renderLayers()
{
    // The pixmaps are made at device-pixel size and tagged with the ratio, so they stay sharp on
    // scaled screens. paintEvent compares against the same size to notice a ratio change.
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = size() * dpr;
    for (QPixmap *layer : {&m_under, &m_over}) {
        *layer = QPixmap(pixels);
        layer->setDevicePixelRatio(dpr);
        layer->fill(Qt::transparent);
    }
    // The threshold arc is skipped on an empty range, because angleOf would divide by zero there.
    const bool scaled = m_max > m_min;
    const int start16 = m_startAngle * 16;
    // Negative with the default angles (-270 × 16), so the arc runs clockwise from the start angle
    // towards the end angle.
    const int span16 = (m_endAngle - m_startAngle) * 16;
    {
        QPainter p(&m_under);
        setUpPainter(p, size());
        // 1. background
        p.setPen(Qt::NoPen);
        p.setBrush(m_background);
        p.drawEllipse(QRectF(-45, -45, 90, 90));
        p.setBrush(Qt::NoBrush);

        // 2. scale track
        QRadialGradient g(0, 0, 49);
        // Dark grey at 70 % of radius 49 fading to black at 90 %. This gives the track a shaded
        // edge; the live bar uses the same ramp.
        g.setColorAt(0.7, Qt::darkGray);
        g.setColorAt(0.9, Qt::black);
        QPen pen(QBrush(g), m_barSize);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawArc(QRectF(-40, -40, 80, 80), start16, span16);
    }
    QPainter p(&m_over);
    setUpPainter(p, size());

    // 4. scale: ticks in the background colour cut the track and the bar into segments
    {
        // One-unit lines in the background colour are drawn over the track and, being in the
        // over-layer, over the live bar as well, cutting both into segments.
        p.setPen(QPen(m_background, 1));
        p.save();
        // A negative rotation turns counter-clockwise on screen here, so the first tick lands at
        // the start angle. Each later tick turns clockwise by `step` towards the end angle.
        p.rotate(-m_startAngle);
        // Whole degrees only, by integer division. With the defaults, 270 / 20 gives 13.
        const int step = (m_startAngle - m_endAngle) / m_steps;
        for (int i = 0; i <= m_steps; ++i) {
            p.drawLine(30, 0, 40, 0);
            p.rotate(step);
        }
        p.restore();
        // A thin ring inside the tick lines, along the same span as the track.
        p.drawArc(QRectF(-28, -28, 56, 56), start16, span16);
    }

    // 5. cover glass
    if (m_coverGlass) {
        QLinearGradient g(-15, -45, 90, 75);
        g.setColorAt(0, QColor(255, 255, 255, 30));
        g.setColorAt(0.3, QColor(120, 120, 120, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(QRectF(-45, -45, 90, 90));
        p.setBrush(Qt::NoBrush);
    }

    // 6. label
    {
        QFont f = font();
        // A fixed 7-unit pixel size in the 100-unit window, so the label scales with the gauge
        // rather than with the font's own size.
        f.setPixelSize(7);
        p.setFont(f);
        p.setPen(isEnabled() ? m_foreground : QColor(Qt::gray));
        p.drawText(QRectF(-15, 20, 30, 20), Qt::AlignCenter, m_label);
    }

    // 7. rim
    {
        QLinearGradient g(-47, -47, 94, 94);
        g.setColorAt(0, Qt::darkGray);
        g.setColorAt(0.3, QColor(60, 60, 60, 250));
        p.setPen(QPen(QBrush(g), 5));
        p.drawArc(QRectF(-47, -47, 94, 94), 480, 6240);
    }

    // 8. threshold
    if (m_thresholdEnabled && scaled) {
        // With the defaults, angleOf(80) = 9 gives arc16(9) = 144 and a span of arc16(-45 - 9) =
        // -864. The red arc therefore runs clockwise from the threshold to the end angle.
        p.setPen(QPen(isEnabled() ? QColor(Qt::red) : QColor(Qt::darkGray), 2));
        const double t = angleOf(m_threshold);
        p.drawArc(QRectF(-42, -42, 84, 84), arc16(t), arc16(m_endAngle - t));
    }
    m_layersValid = true;
}

void QCircularBar::paintEvent(QPaintEvent *)
{
    // The size test also catches a changed device pixel ratio, which does not raise a resize
    // event.
    if (!m_layersValid || m_under.size() != size() * devicePixelRatioF())
        renderLayers();
    QPainter p(this);
    p.drawPixmap(0, 0, m_under);

    // 3. value bar (a scale without extent has no angle for a value: no bar)
    if (m_circularBar && m_max > m_min) {
        // save/restore keeps the window mapping from affecting the pixmap drawn after it, which is
        // placed in widget pixels.
        p.save();
        setUpPainter(p, size());
        QRadialGradient g(0, 0, 49);
        // Same ramp as the track in the under-layer, with the foreground colour (light grey when
        // disabled) in place of dark grey.
        g.setColorAt(0.7, isEnabled() ? m_foreground : QColor(Qt::lightGray));
        g.setColorAt(0.9, Qt::black);
        QPen pen(QBrush(g), m_barSize);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        // For example, a value of 50 on the defaults gives angleOf = 90, so the span is arc16(90 -
        // 225) = -2160: a clockwise arc from 225 degrees up to the top.
        p.drawArc(QRectF(-40, -40, 80, 80), m_startAngle * 16, arc16(angleOf(m_value) - m_startAngle));
        p.restore();
    }
    // The over-layer goes last so that the tick cuts, glass and threshold lie on top of the value
    // bar.
    p.drawPixmap(0, 0, m_over);
}
