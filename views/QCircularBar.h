/*
 * Declares the gauge widget: each setting is stored in a member, changed through a slot and read
 * back through a getter and a read-only property. Setters that change the look invalidate two
 * cached pixmaps, which the next paint rebuilds, while the value itself is drawn live.
 * Out-of-range settings are reported through errorSignal with an Error code, and a crossed
 * threshold through thresholdAlarm.
 */
#pragma once
// A round gauge: a coloured arc growing from a start angle towards an end angle with the
// value, a scale, an optional threshold arc, a label and a numeric read-out in its middle.
// Angles are degrees counter-clockwise from the positive x axis, as QPainter measures arcs.
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLCDNumber;
class QPainter;

// The properties have READ accessors only, so they can be read through the meta-object system but
// are set only through the slots.
class QCircularBar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(double value READ value)
    Q_PROPERTY(double minValue READ minValue)
    Q_PROPERTY(double maxValue READ maxValue)
    Q_PROPERTY(double threshold READ threshold)
    Q_PROPERTY(int precision READ precision)
    Q_PROPERTY(QString label READ label)
    Q_PROPERTY(int steps READ steps)
    Q_PROPERTY(int startAngle READ startAngle)
    Q_PROPERTY(int endAngle READ endAngle)
    Q_PROPERTY(QColor foreground READ foreground)
    Q_PROPERTY(QColor background READ background)
    Q_PROPERTY(bool thresholdEnabled READ isThresholdEnabled)
    Q_PROPERTY(bool numericIndicatorEnabled READ isNumericIndicatorEnabled)
    Q_PROPERTY(bool circularBarEnabled READ isCircularBarEnabled)
    Q_PROPERTY(bool coverGlassEnabled READ isCoverGlassEnabled)

public:
    // Codes of errorSignal.
    enum Error { MaxNotAboveMin = 1, ThresholdOutOfRange = 3, ValueOutOfRange = 8 };

    // The gauge starts at a minimum size of 80×80 with the threshold on at 80.
    explicit QCircularBar(QWidget *parent = nullptr);

    double value() const { return m_value; }
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    double threshold() const { return m_threshold; }
    int precision() const { return m_precision; }
    QString label() const { return m_label; }
    int steps() const { return m_steps; }
    int startAngle() const { return m_startAngle; }
    int endAngle() const { return m_endAngle; }
    QColor foreground() const { return m_foreground; }
    QColor background() const { return m_background; }
    bool isThresholdEnabled() const { return m_thresholdEnabled; }
    bool isNumericIndicatorEnabled() const { return m_numericIndicator; }
    bool isCircularBarEnabled() const { return m_circularBar; }
    bool isCoverGlassEnabled() const { return m_coverGlass; }
    // True once setDigitCount got zero or less. setValue then sizes the read-out to each value's
    // integer digits.
    bool isDigitCountAutomatic() const { return m_autoDigits; }
    int barSize() const { return m_barSize; }
    // The child read-out itself, owned by the gauge; callers may restyle it, though setValue sets
    // its style sheet again.
    QLCDNumber *readOut() const { return m_lcd; }

    // The angle of a value on the scale (degrees).
    double angleOf(double v) const;

signals:
    // Carries one of the Error codes as an int. The rejected setting leaves the old value in
    // place, and an out-of-range value is stored clamped.
    void errorSignal(int code);
    // Sent by every setValue while the threshold is on, except when the value equals the
    // threshold.
    void thresholdAlarm(bool over);

public slots:
    // The int overloads only convert to double and call these.
    void setValue(double value);
    void setValue(int value);
    void setMinValue(double value);
    void setMinValue(int value);
    void setMaxValue(double value);
    void setMaxValue(int value);
    void setThreshold(double value);
    void setThreshold(int value);
    void setPrecision(int precision);
    void setLabel(const QString &label);
    void setSteps(int steps);
    void setStartAngle(int degrees);
    void setEndAngle(int degrees);
    void setForeground(const QColor &colour);
    void setBackground(const QColor &colour);
    void setThresholdEnabled(bool on);
    void setNumericIndicatorEnabled(bool on);
    void setCircularBarEnabled(bool on);
    void setCoverGlassEnabled(bool on);
    void setDigitCount(int n_digits);
    void setBarSize(int barSize);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setReadOutStyle(const QString &style);
    void applyForegroundStyle();
    void applyReadOutColour(double asked);
    void invalidateLayers();
    void setUpPainter(QPainter &p, const QSize &size) const;
    void renderLayers();

    // These defaults are set again by the constructor.
    double m_value = 0;
    double m_min = 0;
    double m_max = 100;
    double m_threshold = 80;
    int m_precision = 0;
    QString m_label;
    int m_steps = 20;
    // With 225 and -45 the scale sweeps 270 degrees clockwise over the top, leaving the bottom
    // quarter open.
    int m_startAngle = 225;
    int m_endAngle = -45;
    QColor m_foreground;
    QColor m_background;
    int m_barSize = 5;
    bool m_thresholdEnabled = false;
    bool m_numericIndicator = true;
    bool m_circularBar = true;
    bool m_coverGlass = true;
    bool m_autoDigits = false;
    // Created in the constructor as a child, so it is never null afterwards.
    QLCDNumber *m_lcd = nullptr;
    // What does not move with the value, drawn once (see renderLayers).
    QPixmap m_under, m_over;
    // Cleared by invalidateLayers and resizeEvent, set at the end of renderLayers.
    bool m_layersValid = false;
};
