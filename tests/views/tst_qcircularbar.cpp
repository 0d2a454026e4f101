// The round gauge: its setter rules and error codes, the read-out's number and colour,
// and what it draws, probed on rendered pixels.
#include "views/QCircularBar.h"

#include <QLCDNumber>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>

namespace {

// The gauge as the main window sets it up.
void windowSettings(QCircularBar &g)
{
    // A 240° sweep from 210° down to −30° over 0 to 100 puts 2.4° on each unit, so 50 lands at
    // 90°, and 20 steps put a tick every 12°. With the threshold and the number display off, the
    // arc probes see only the bar and its track.
    g.setStartAngle(210);
    g.setEndAngle(-30);
    g.setBarSize(6);
    g.setMinValue(0);
    g.setMaxValue(100);
    g.setPrecision(1);
    g.setSteps(20);
    g.setForeground(QColor(0, 240, 0, 255));
    g.setThresholdEnabled(false);
    g.setNumericIndicatorEnabled(false);
}

// The colour on the bar's radius (40 of ±50) at `degrees`, counter-clockwise from +x.
QColor onArc(const QImage &img, double degrees)
{
    // The bar's radius is 40 on a 100-wide scale, so a 200-pixel image gives r = 80. y is
    // subtracted because image rows grow downward: 90° lands on (100, 20).
    const double r = 40.0 * img.width() / 100.0;
    const double a = qDegreesToRadians(degrees);
    const int x = int(std::lround(img.width() / 2.0 + r * std::cos(a)));
    const int y = int(std::lround(img.height() / 2.0 - r * std::sin(a)));
    return img.pixelColor(x, y);
}

bool isBar(const QColor &c)
{
    // The bar colour is (0, 240, 0). A pixel counts as bar only if its green beats its red by more
    // than 40, so black, grey and red pixels do not count.
    return c.green() > c.red() + 40;
}

QImage render(QCircularBar &g)
{
    // The fixed 200 × 200 size keeps the centre at (100, 100), which the probes in thresholdArc
    // hard-code.
    g.resize(200, 200);
    return g.grab().toImage();
}

QString readOutStyle(const QCircularBar &g)
{
    return g.readOut()->styleSheet();
}

} // namespace

class TestQCircularBar : public QObject
{
    Q_OBJECT
private slots:
    void constructorDefaults()
    {
        QCircularBar g;
        QCOMPARE(g.startAngle(), 225);
        QCOMPARE(g.endAngle(), -45);
        QCOMPARE(g.steps(), 20);
        QCOMPARE(g.barSize(), 5);
        QCOMPARE(g.minimumSize(), QSize(80, 80));
        QCOMPARE(g.foreground(), QColor(0, 166, 8, 255));
        QCOMPARE(g.background(), QColor(Qt::black));
        QCOMPARE(g.maxValue(), 100.0);
        QCOMPARE(g.readOut()->digitCount(), 5);
        QCOMPARE(g.label(), QString("Label"));
        // setThreshold(80) at the end of the constructor switches the threshold on.
        QCOMPARE(g.threshold(), 80.0);
        QVERIFY(g.isThresholdEnabled());
        // Below the threshold, the read-out's style sheet carries the default foreground green.
        QCOMPARE(readOutStyle(g), QString("background-color: transparent; color: rgb(0,166,8);"));
        QCOMPARE(g.readOut()->segmentStyle(), QLCDNumber::Flat);
    }

    // Each row is "setter argument", parsed by setterRules, with the expected errorSignal code.
    // Code 0 means no signal at all. Both threshold bounds fail, so a threshold must lie strictly
    // inside the range.
    void setterRules_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("error");
        QTest::newRow("value above maximum") << "value 150" << 8;
        QTest::newRow("value below minimum") << "value -1" << 8;
        QTest::newRow("maximum not above minimum") << "max 0" << 1;
        QTest::newRow("threshold at maximum") << "threshold 100" << 3;
        QTest::newRow("threshold at minimum") << "threshold 0" << 3;
        QTest::newRow("threshold inside") << "threshold 50" << 0;
        QTest::newRow("one step") << "steps 1" << 0;
        QTest::newRow("value inside") << "value 40" << 0;
    }
    void setterRules()
    {
        QFETCH(QString, call);
        QFETCH(int, error);
        QCircularBar g;
        windowSettings(g);
        // The starting value of 30 gives the rejected rows a read-out number to find unchanged.
        g.setValue(30);
        QSignalSpy errors(&g, &QCircularBar::errorSignal);
        const QStringList parts = call.split(' ');
        const double v = parts[1].toDouble();
        if (parts[0] == "value")
            g.setValue(v);
        else if (parts[0] == "max")
            g.setMaxValue(v);
        else if (parts[0] == "threshold")
            g.setThreshold(v);
        else if (parts[0] == "steps")
            g.setSteps(int(v));
        // A failing row sends exactly one errorSignal, whose first argument is the code; a passing
        // row sends none.
        QCOMPARE(errors.size(), error ? 1 : 0);
        if (error)
            QCOMPARE(errors.first().first().toInt(), error);

        // An out-of-range value is clamped to the nearer bound: 150 gives 100 and −1 gives 0.
        if (call == "value 150") {
            QCOMPARE(g.value(), 100.0);
            QCOMPARE(g.readOut()->value(), 30.0); // the read-out keeps its number
        } else if (call == "value -1") {
            QCOMPARE(g.value(), 0.0);
        } else if (call == "max 0") {
            QCOMPARE(g.maxValue(), 100.0);
        } else if (call.startsWith("threshold 100") || call == "threshold 0") {
            // A rejected threshold keeps the constructor's 80, and the check stays off as
            // windowSettings left it.
            QCOMPARE(g.threshold(), 80.0);
            QVERIFY(!g.isThresholdEnabled());
        } else if (call == "threshold 50") {
            // An accepted threshold switches the check on again.
            QCOMPARE(g.threshold(), 50.0);
            QVERIFY(g.isThresholdEnabled());
        } else if (call == "steps 1") {
            // A single step is taken without an error signal, yet the count stays at 20.
            QCOMPARE(g.steps(), 20);
        } else if (call == "value 40") {
            QCOMPARE(g.readOut()->value(), 40.0);
        }
    }

    // setMinValue takes 500, above the maximum of 100, with no rejection.
    void minimumHasNoCheck()
    {
        QCircularBar g;
        g.setMinValue(500);
        QCOMPARE(g.minValue(), 500.0);
    }

    // In automatic mode the read-out shows only as many digits as the whole part needs. 0.5 needs
    // 1, 99.5 needs 2 and 100 needs 3. The minus sign of −5 takes one place, so −5 needs 2.
    void automaticDigitCount_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("fraction") << 0.5 << 1;
        QTest::newRow("two digits") << 99.5 << 2;
        QTest::newRow("negative") << -5.0 << 2;
        QTest::newRow("maximum") << 100.0 << 3;
    }
    void automaticDigitCount()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QCircularBar g;
        // A minimum of −10 lets the negative row pass the range check.
        g.setMinValue(-10);
        // A count of 0 selects automatic counting.
        g.setDigitCount(0);
        QVERIFY(g.isDigitCountAutomatic());
        g.setValue(value);
        QCOMPARE(g.readOut()->digitCount(), digits);
        // A fixed count while automatic stays automatic for the next value.
        g.setDigitCount(7);
        QCOMPARE(g.readOut()->digitCount(), 7);
        g.setValue(value);
        QCOMPARE(g.readOut()->digitCount(), digits);
    }

    void thresholdColoursTheReadOut()
    {
        const QString red = "background-color: transparent; color: rgb(200,0,0);";
        const QString green = "background-color: transparent; color: rgb(0,166,8);";
        QCircularBar g;
        QSignalSpy alarm(&g, &QCircularBar::thresholdAlarm);
        // An alarm goes out only when the value changes side: true above 80, false when it falls
        // back to 70. 80 itself sends nothing.
        g.setValue(90);
        QCOMPARE(alarm.takeFirst().first().toBool(), true);
        QCOMPARE(readOutStyle(g), red);
        g.setValue(80); // equal: no alarm, but already red
        QVERIFY(alarm.isEmpty());
        QCOMPARE(readOutStyle(g), red);
        g.setValue(70);
        QCOMPARE(alarm.takeFirst().first().toBool(), false);
        QCOMPARE(readOutStyle(g), green);
        // Clamped to the maximum, the asked value decides the colour.
        g.setValue(150);
        QCOMPARE(alarm.takeFirst().first().toBool(), true);
        QCOMPARE(readOutStyle(g), red);
        // With the threshold off, 95 neither alarms nor turns the read-out red.
        g.setThresholdEnabled(false);
        g.setValue(95);
        QVERIFY(alarm.isEmpty());
        QCOMPARE(readOutStyle(g), green);
    }

    // A disabled gauge greys its read-out and drops new values. Enabling it again restores the
    // green.
    void disabledIgnoresValues()
    {
        QCircularBar g;
        g.setValue(10);
        g.setEnabled(false);
        QCOMPARE(readOutStyle(g), QString("background-color: transparent; color: rgb(200,200,200);"));
        g.setValue(60);
        QCOMPARE(g.value(), 10.0);
        g.setEnabled(true);
        QCOMPARE(readOutStyle(g), QString("background-color: transparent; color: rgb(0,166,8);"));
    }

    void readOutFollowsTheSize()
    {
        QCircularBar g;
        g.setNumericIndicatorEnabled(true);
        g.resize(240, 180);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // The read-out sits in the middle third: 60 + 120 + 60 = 240 across, and 60 + 60 + 60 =
        // 180 down.
        QCOMPARE(g.readOut()->geometry(), QRect(60, 60, 120, 60));
        g.setNumericIndicatorEnabled(false);
        QVERIFY(g.readOut()->isHidden());
    }

    // Every barAt angle must show bar green and every trackAt angle must not. All probes sit in
    // the gaps between ticks.
    void drawnBar_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<QList<double>>("barAt");
        QTest::addColumn<QList<double>>("trackAt");
        // Angles between the ticks (every 12° from 210°).
        QTest::newRow("half: 210° to 90°") << 50.0 << 0.0 << QList<double>{204, 156, 96} << QList<double>{84, 0, -24};
        QTest::newRow("full") << 100.0 << 0.0 << QList<double>{204, 96, -24} << QList<double>{};
        QTest::newRow("empty") << 0.0 << 0.0 << QList<double>{} << QList<double>{204, 96, -24};
        QTest::newRow("no extent: no bar") << 100.0 << 100.0 << QList<double>{} << QList<double>{204, 96, -24};
    }
    void drawnBar()
    {
        QFETCH(double, value);
        QFETCH(double, minimum);
        QFETCH(QList<double>, barAt);
        QFETCH(QList<double>, trackAt);
        QCircularBar g;
        windowSettings(g);
        // The value is set before the minimum. In "no extent", 100 is accepted against a minimum
        // of 0, and only then does the range collapse to nothing.
        g.setValue(value);
        g.setMinValue(minimum);
        const QImage img = render(g);
        for (double a : barAt)
            QVERIFY2(isBar(onArc(img, a)), qPrintable(QString("no bar at %1°: %2").arg(a).arg(onArc(img, a).name())));
        for (double a : trackAt)
            QVERIFY2(!isBar(onArc(img, a)), qPrintable(QString("bar at %1°: %2").arg(a).arg(onArc(img, a).name())));
    }

    void overMaximumDrawsTheFullBar()
    {
        QCircularBar g;
        windowSettings(g);
        g.setValue(150);
        // 150 clamps to 100, so the bar reaches −24°, the last gap before the end at −30°.
        QVERIFY(isBar(onArc(render(g), -24)));
    }

    void thresholdArc()
    {
        QCircularBar g;
        windowSettings(g);
        g.setValue(0);
        g.setThreshold(75); // 210 − 2.4 × 75 = 30°
        const QImage img = render(g);
        auto onThreshold = [&](double degrees) {
            // The threshold arc is probed at radius 42 (84 pixels here), outside the bar's 40.
            const double r = 42.0 * img.width() / 100.0;
            const double a = qDegreesToRadians(degrees);
            return img.pixelColor(int(std::lround(100 + r * std::cos(a))), int(std::lround(100 - r * std::sin(a))));
        };
        // 0° lies between the threshold at 30° and the end, so it is drawn red; 60° lies before
        // the threshold.
        const QColor beyond = onThreshold(0);
        const QColor before = onThreshold(60);
        QVERIFY2(beyond.red() > 150 && beyond.green() < 80, qPrintable(beyond.name()));
        QVERIFY2(before.red() < 100, qPrintable(before.name()));
    }

    // What does not move with the value is drawn once and kept: a changed setting, size or
    // state must still show.
    void keptLayersFollowTheSettings()
    {
        QCircularBar g;
        windowSettings(g);
        g.setValue(50);
        g.resize(200, 200);
        g.show(); // a hidden widget is laid out anew for each grab
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        // 0° is past the value's end at 90°, so only track shows there.
        QVERIFY(!isBar(onArc(g.grab().toImage(), 0)));
        g.setThreshold(75);
        QImage img = g.grab().toImage();
        // (184, 100) is 0° at radius 84, inside the new threshold arc. It must appear without any
        // value change.
        const QColor threshold = img.pixelColor(int(std::lround(100 + 42.0 * 2)), 100);
        QVERIFY2(threshold.red() > 150 && threshold.green() < 80, qPrintable(threshold.name()));
        g.setValue(100);
        // The new value must redraw the bar down to −24°.
        QVERIFY(isBar(onArc(g.grab().toImage(), -24)));
        g.setEnabled(false); // grey bar and threshold
        img = g.grab().toImage();
        QVERIFY(!isBar(onArc(img, 204)));
        const QColor greyThreshold = img.pixelColor(int(std::lround(100 + 42.0 * 2)), 100);
        QVERIFY2(greyThreshold.red() < 150, qPrintable(greyThreshold.name()));
        g.resize(300, 300);
        QTRY_COMPARE(g.grab().width(), 300);
        // At 300 pixels the probe radius grows to 120, and the enlarged, still-disabled bar must
        // show no green.
        QVERIFY(!isBar(onArc(g.grab().toImage(), 204)));
    }
};

QTEST_MAIN(TestQCircularBar)
#include "tst_qcircularbar.moc"
