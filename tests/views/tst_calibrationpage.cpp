// The calibration page and its view in a real window on Xvfb: values typed with real key
// clicks are checked, written and shown; refused ones leave the file as it was; the view's
// keys, modes and formulas; the repaint stops while the page is out of sight.
#include "GlTestSupport.h"

#include "../station/StationSandbox.h"
#include "../ui/RecordingPresenter.h"

#include "config/StationSettings.h"
#include "platform/ProfileIni.h"
#include "station/database/StationDatabase.h"
#include "ui/CalibrationPage.h"
#include "views/GLWidgetCalibration.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSqlQuery>
#include <QToolButton>

namespace {

// Whole file content, or an empty array when it can't be opened; the tests compare these bytes
// before and after typing to prove that a refused or unasked value changed nothing in the file,
// not even spacing or key order.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reads one "Group/Key" entry through QSettings in INI format; a missing key gives an empty
// string, so a comparison with a written number fails instead of matching by default.
QString iniValue(const QString &path, const QString &key)
{
    QSettings s(path, QSettings::IniFormat);
    return s.value(key).toString();
}

// Types a whole value into a spin box as an installer does: select, type, Enter.
void typeInto(QSpinBox *sb, const QString &text)
{
    // Focus first, so the Ctrl+A and digits below go to this spin box and not to whatever held
    // focus before.
    sb->setFocus();
    // Ctrl+A selects the current text, so the typed digits replace the old value instead of being
    // inserted into it.
    QTest::keyClick(sb, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sb, text);
    // Return commits the text; with keyboard tracking off, this is the only point where
    // valueChanged fires.
    QTest::keyClick(sb, Qt::Key_Return);
}

// Centre column of the blue pixels in an image row band.
double blueCentreX(const QImage &img)
{
    // Each blue pixel counts at its centre (x + 0.5), so pixels in columns 10 and 11 give 11.0,
    // which can be compared with a continuous projected coordinate; -1 when no blue pixel exists,
    // which fails any later one-pixel check.
    double sum = 0;
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            // Saturated blue only: antialiased edges and other colours stay out of the average.
            if (qBlue(c) > 200 && qRed(c) < 30 && qGreen(c) < 30) {
                sum += x + 0.5;
                ++n;
            }
        }
    return n ? sum / n : -1;
}

} // namespace

class TstCalibrationPage : public QObject
{
    Q_OBJECT

    std::unique_ptr<StationSandbox> m_box;
    // Collects the messages the page would have shown; installed fresh in init and uninstalled in
    // cleanup, so each test sees only its own.
    RecordingPresenter *m_messages = nullptr;

    // Returns null when the window is never exposed; callers QVERIFY the result before typing into
    // it.
    std::unique_ptr<CalibrationPage> shownPage()
    {
        auto page = std::make_unique<CalibrationPage>();
        page->setGeometry(50, 50, 1280, 700);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return nullptr;
        // The window must be active for QTest key clicks to reach the focused spin box.
        page->activateWindow();
        return page;
    }

private slots:
    void init()
    {
        // A new sandbox for every test function, so values one test writes to its ini never reach
        // the next.
        m_box = std::make_unique<StationSandbox>();
        QVERIFY(m_box->isValid());
        m_messages = RecordingPresenter::install();
        // Silences the page's warning category; the refused-value tests trigger those warnings on
        // purpose.
        QLoggingCategory::setFilterRules(QStringLiteral("ui.calibration.warning=false"));
    }

    void cleanup()
    {
        // The database opened by parameterStore is closed before the sandbox is destroyed.
        StationDatabase::close();
        MessagePresenter::install(nullptr);
        m_box.reset();
    }

    // Reads three file entries: HeightLeft 4100 is taken as it is, LeftX "abc" is flagged and
    // shown as 6000, and LeftY 9000 is flagged and shown as the spin box maximum 8000; every other
    // row expects its page default and no flag.
    void filledFromFileWithPageDefaults()
    {
        using P = CalibrationPage;
        platform::ProfileIni::writeString("Calibration", "HeightLeft", "4100", m_box->ini());
        platform::ProfileIni::writeString("Calibration", "LeftX", "abc", m_box->ini());
        platform::ProfileIni::writeString("Calibration", "LeftY", "9000", m_box->ini());
        const QByteArray before = fileBytes(m_box->ini());
        CalibrationPage page;
        // One row per spin box: its Param, object name, value shown after loading, range, and
        // whether the stored value was flagged.
        struct Expect { P::Param p; const char *name; int value; int min, max; bool flagged; };
        const Expect expect[] = {
            {P::HeightLeft, "sb_LeftScannerHeight", 4100, 1000, 8000, false},
            {P::OffsetLeft, "sb_LeftScannerOffsetX", -1700, -8000, 0, false},
            {P::LeftStart, "sb_LeftScannerStart", 265, 0, 528, false},
            {P::LeftX, "sb_LeftX", 6000, 0, 31000, true},
            {P::LeftY, "sb_LeftY", 8000, 0, 8000, true},
            {P::OffsetRight, "sb_RightScannerOffsetX", 1700, 0, 8000, false},
            {P::HeightFront, "sb_FronttScannerHeight", 4600, 1000, 8000, false},
            {P::FrontStart, "sb_FrontScannerStart", 320, 0, 528, false},
            {P::FrontEnd, "sb_FrontScannerEnd", 497, 0, 528, false},
            {P::FrontX, "sb_FrontX", 6000, 0, 31000, false},
            {P::FrontY, "sb_FrontY", 1700, 0, 8000, false},
            {P::Front2Start, "sb_Front2Start", 5400, 0, 30000, false},
            {P::FrontFilterNum, "sb_FrontFilterNum", 3, 1, 20, false},
        };
        for (const Expect &e : expect) {
            // Each spin box must exist under its object name and be the same object the
            // spinBox(Param) accessor returns.
            QSpinBox *sb = page.findChild<QSpinBox *>(QLatin1String(e.name));
            QVERIFY2(sb, e.name);
            QCOMPARE(sb, page.spinBox(e.p));
            QCOMPARE(sb->value(), e.value);
            QCOMPARE(sb->minimum(), e.min);
            QCOMPARE(sb->maximum(), e.max);
            QCOMPARE(page.storedValueFlagged(e.p), e.flagged);
            // Keyboard tracking off is what makes typedValueWrittenAtOnce see one valueChanged
            // instead of one per digit.
            QVERIFY(!sb->keyboardTracking());
        }
        // Flagged, shown, never written back unasked.
        QCOMPARE(fileBytes(m_box->ini()), before);
        // Side mode is the starting mode, and the start button shows the same label it returns to
        // after a pause in modesAndFrontFormulas.
        QVERIFY(page.findChild<QRadioButton *>("rb_SideScanner")->isChecked());
        QCOMPARE(page.findChild<QToolButton *>("tb_StartCalibration")->text(), QStringLiteral("启动雷达"));
    }

    // Front lidar type 3 gives FrontEnd a range up to 899, so 885 is accepted without a flag;
    // LeftEnd keeps its 528 limit.
    void rsl430FrontTakesItsOwnBeams()
    {
        platform::ProfileIni::writeString("LidarType", "Front", "3", m_box->ini());
        platform::ProfileIni::writeString("Calibration", "FrontEnd", "885", m_box->ini());
        CalibrationPage page;
        QCOMPARE(page.spinBox(CalibrationPage::FrontEnd)->maximum(), 899);
        QCOMPARE(page.spinBox(CalibrationPage::FrontEnd)->value(), 885);
        QVERIFY(!page.storedValueFlagged(CalibrationPage::FrontEnd));
        QCOMPARE(page.spinBox(CalibrationPage::LeftEnd)->maximum(), 528);
    }

    void typedValueWrittenAtOnce()
    {
        auto page = shownPage();
        QVERIFY(page);
        QSpinBox *sb = page->spinBox(CalibrationPage::HeightLeft);
        QSignalSpy spy(sb, &QSpinBox::valueChanged);
        typeInto(sb, "3300");
        // Only the finished value: no 3, 33, 330 on the way.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(iniValue(m_box->ini(), "Calibration/HeightLeft"), QStringLiteral("3300"));
        // The view takes the typed height at once, with no separate apply step.
        QCOMPARE(page->view()->leftHeight(), 3300.0f);
        QVERIFY(m_messages->shown.isEmpty());

        // A flagged value is written once the installer sets one.
        typeInto(page->spinBox(CalibrationPage::LeftX), "4308");
        QCOMPARE(iniValue(m_box->ini(), "Calibration/LeftX"), QStringLiteral("4308"));
        // Once written, the value is no longer flagged.
        QVERIFY(!page->storedValueFlagged(CalibrationPage::LeftX));
    }

    void refusedRanges_data()
    {
        // The Param enum travels as an int and is cast back in refusedRanges.
        QTest::addColumn<int>("param");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        const QString order = QStringLiteral("扫描起始点数必须小于扫描结束点数");
        const QString outside = QStringLiteral("扫描点超出雷达范围");
        QTest::newRow("left start after end") << int(CalibrationPage::LeftStart) << "521" << order;
        // Equal start and end is refused too: the start must be strictly below the end.
        QTest::newRow("left start at end") << int(CalibrationPage::LeftStart) << "520" << order;
        QTest::newRow("right end before start") << int(CalibrationPage::RightEnd) << "100" << order;
        QTest::newRow("left rotate past beam 528") << int(CalibrationPage::LeftRotate) << "20" << outside;
        // FrontStart 497 equals the FrontEnd 497 written in refusedRanges, so it fails the order
        // check.
        QTest::newRow("front start after end") << int(CalibrationPage::FrontStart) << "497" << order;
        QTest::newRow("front rotate below beam 0") << int(CalibrationPage::FrontRotate) << "-20" << outside;
    }

    // A refused value gives exactly one warning with the fixed title and the row's text, puts the
    // spin box and the page's value back to the old number, and leaves the file unchanged.
    void refusedRanges()
    {
        QFETCH(int, param);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        // Ranges that touch the tables' ends, so a rotation can push them out.
        platform::ProfileIni::writeString("Calibration", "LeftEnd", "520", m_box->ini());
        platform::ProfileIni::writeString("Calibration", "FrontStart", "10", m_box->ini());
        platform::ProfileIni::writeString("Calibration", "FrontEnd", "497", m_box->ini());
        auto page = shownPage();
        QVERIFY(page);
        const auto p = CalibrationPage::Param(param);
        // The old value is taken after the page has loaded the three entries written above.
        const int old = page->spinBox(p)->value();
        const QByteArray before = fileBytes(m_box->ini());
        typeInto(page->spinBox(p), typed);
        QCOMPARE(m_messages->shown.size(), 1);
        QCOMPARE(m_messages->shown[0].kind, QStringLiteral("warning"));
        QCOMPARE(m_messages->shown[0].title, QStringLiteral("警告"));
        QCOMPARE(m_messages->shown[0].text, text);
        // The spin box and the page's own value are both reverted, so a later read through value()
        // can't pick up the refused number.
        QCOMPARE(page->spinBox(p)->value(), old);
        QCOMPARE(page->value(p), old);
        QCOMPARE(fileBytes(m_box->ini()), before);
    }

    void offsetMovesTheBox()
    {
        auto page = shownPage();
        QVERIFY(page);
        GLWidgetCalibration *view = page->view();
        // Typing is in the order the test needs: the red box is moved off first, so the only blue
        // left is the left box that the offset moves.
        typeInto(page->spinBox(CalibrationPage::HeightRight), "8000"); // the red box out of the way
        typeInto(page->spinBox(CalibrationPage::OffsetLeft), "-1500");
        QCOMPARE(view->leftOffset(), -1500.0f);
        QCOMPARE(iniValue(m_box->ini(), "Calibration/OffsetLeft"), QStringLiteral("-1500"));
        const QImage img = view->grabFramebuffer();
        gltest::keep(img, QStringLiteral("calibration-side"));
        // x maps linearly from pan - 500 zoom to pan + 500 zoom across the width.
        const double z = view->zoom();
        // At the default zoom 10 and pan 0, the view spans x from -5000 to 5000, so -1500 lands at
        // 3500 / 10000 = 0.35 of the image width.
        const double expected = (-1500 - (view->panX() - 500 * z)) / (1000 * z) * img.width();
        const double found = blueCentreX(img);
        // One pixel of tolerance covers rounding in the rasteriser.
        QVERIFY2(std::fabs(found - expected) <= 1.0, qPrintable(QStringLiteral("%1 vs %2").arg(found).arg(expected)));
    }

    void viewKeys_data()
    {
        // Each row starts from zoom 10 and zero pan: arrow keys pan by 100 (Up towards positive
        // y), Plus and Comma zoom in to 9, Minus and Slash zoom out to 11.
        QTest::addColumn<int>("key");
        QTest::addColumn<float>("zoom");
        QTest::addColumn<double>("panX");
        QTest::addColumn<double>("panY");
        QTest::newRow("left") << int(Qt::Key_Left) << 10.0f << -100.0 << 0.0;
        QTest::newRow("right") << int(Qt::Key_Right) << 10.0f << 100.0 << 0.0;
        QTest::newRow("up") << int(Qt::Key_Up) << 10.0f << 0.0 << 100.0;
        QTest::newRow("down") << int(Qt::Key_Down) << 10.0f << 0.0 << -100.0;
        QTest::newRow("plus") << int(Qt::Key_Plus) << 9.0f << 0.0 << 0.0;
        QTest::newRow("comma") << int(Qt::Key_Comma) << 9.0f << 0.0 << 0.0;
        QTest::newRow("minus") << int(Qt::Key_Minus) << 11.0f << 0.0 << 0.0;
        QTest::newRow("slash") << int(Qt::Key_Slash) << 11.0f << 0.0 << 0.0;
    }

    void viewKeys()
    {
        QFETCH(int, key);
        QFETCH(float, zoom);
        QFETCH(double, panX);
        QFETCH(double, panY);
        auto page = shownPage();
        QVERIFY(page);
        GLWidgetCalibration *view = page->view();
        view->setFocus();
        // Focus arrives through the event loop, so the check retries until it has.
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(view->zoom(), 10.0f);
        QTest::keyClick(view, Qt::Key(key));
        QCOMPARE(view->zoom(), zoom);
        QCOMPARE(view->panX(), panX);
        QCOMPARE(view->panY(), panY);
    }

    // Zoom 1 is the lower end: Plus doesn't go below it, and a wheel notch and a left drag change
    // neither zoom nor pan in this view.
    void zoomOneStaysOneAndThePointerDoesNothing()
    {
        auto page = shownPage();
        QVERIFY(page);
        GLWidgetCalibration *view = page->view();
        view->setZoom(1);
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_Plus);
        QCOMPARE(view->zoom(), 1.0f);
        const QPoint g = view->mapToGlobal(view->rect().center());
        QVERIFY(gltest::moveTo(g));
        // X button 4 is one wheel notch up.
        QVERIFY(gltest::xdotool({"click", "4"}));
        QVERIFY(gltest::xdotool({"mousedown", "1"}));
        QVERIFY(gltest::moveTo(QPoint(g.x() + 40, g.y() + 30)));
        QVERIFY(gltest::xdotool({"mouseup", "1"}));
        // The round trip to the server delivers every event xdotool sent before it ended.
        QGuiApplication::sync();
        QCOMPARE(view->zoom(), 1.0f);
        QCOMPARE(view->panX(), 0.0);
        QCOMPARE(view->panY(), 0.0);
    }

    void modesAndFrontFormulas()
    {
        // A front height other than the default 4600, so the front view can't be passing on
        // defaults alone.
        platform::ProfileIni::writeString("Calibration", "HeightFront", "2000", m_box->ini());
        auto page = shownPage();
        QVERIFY(page);
        GLWidgetCalibration *view = page->view();
        auto *side = page->findChild<QRadioButton *>("rb_SideScanner");
        auto *front = page->findChild<QRadioButton *>("rb_FrontScanner");
        QTest::mouseClick(front, Qt::LeftButton);
        QVERIFY(!view->sideMode());
        // Front2Start 5400: zoom 5400 / 1000 + 1, pan (5400 / 1000 + 1) x 500 - 500.
        QCOMPARE(view->zoom(), 6.4f);
        QCOMPARE(view->panX(), 2700.0);
        const QImage img = view->grabFramebuffer();
        gltest::keep(img, QStringLiteral("calibration-front"));
        const double z = view->zoom();
        // Worked out: (5400 + 500) / 6400 = 0.92 of the width for the blue marker at Front2Start.
        const double expected = (5400 - (view->panX() - 500 * z)) / (1000 * z) * img.width();
        QVERIFY(std::fabs(blueCentreX(img) - expected) <= 1.0);

        view->setFocus();
        // The pan from Up must be cleared by the switch back to side mode.
        QTest::keyClick(view, Qt::Key_Up);
        QTest::mouseClick(side, Qt::LeftButton);
        QVERIFY(view->sideMode());
        // Side mode returns with zoom 6 and zero pan, not with the 10 the page opens with.
        QCOMPARE(view->zoom(), 6.0f);
        QCOMPARE(view->panX(), 0.0);
        QCOMPARE(view->panY(), 0.0);
        // The side button's own slot, for the front view: zoom 80.
        {
            // Blocking the front button's signals leaves only the side button's slot to run as it
            // is unchecked, so the zoom 80 it sets for the front view isn't overwritten.
            const QSignalBlocker block(front);
            front->setChecked(true);
        }
        QVERIFY(!side->isChecked());
        QCOMPARE(view->zoom(), 80.0f);

        auto *start = page->findChild<QToolButton *>("tb_StartCalibration");
        // The start button toggles between live and paused, and its label follows each state.
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(view->isLive());
        QCOMPARE(start->text(), QStringLiteral("暂停雷达"));
        QTest::mouseClick(start, Qt::LeftButton);
        QVERIFY(!view->isLive());
        QCOMPARE(start->text(), QStringLiteral("启动雷达"));
    }

    void noRepaintOutOfSight()
    {
        // The window slides the page out to its last row.
        QWidget window;
        window.setGeometry(50, 50, 1280, 720);
        // The page is a child of the window, so moving it within the window puts it out of sight
        // without hiding it.
        auto *page = new CalibrationPage(&window);
        page->setGeometry(0, 20, 1280, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        GLWidgetCalibration *view = page->view();
        // More than two paints shows the view keeps repainting, not just the paint that comes with
        // exposure.
        QTRY_VERIFY(view->paintCount() > 2);
        page->setGeometry(0, 719, 1280, 720);
        // The first wait lets any paint already queued before the move finish before the count is
        // taken.
        QTest::qWait(200);
        const long long out = view->paintCount();
        QTest::qWait(400);
        // Over 400 ms the count must not move while the page sits at the window's last row.
        QCOMPARE(view->paintCount(), out);
        page->hide();
        QTest::qWait(200);
        // Hiding also keeps the count still.
        QCOMPARE(view->paintCount(), out);
        page->show();
        page->setGeometry(0, 20, 1280, 700);
        // Showing and moving back must start the repaint again.
        QTRY_VERIFY(view->paintCount() > out + 2);
    }

    void parameterStore()
    {
        QVERIFY(StationDatabase::open());
        CalibrationPage page;
        // With no row yet, the default is both returned and stored: the query below finds "12" in
        // CaliParameter.
        QCOMPARE(page.getParameterDB("FrontGain", "12"), QStringLiteral("12"));
        QSqlQuery q("select paravalue from CaliParameter where paraname = 'FrontGain'");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("12"));
        page.setParameterDB("FrontGain", "13");
        // After a set, the stored value wins over the default given to the get.
        QCOMPARE(page.getParameterDB("FrontGain", "12"), QStringLiteral("13"));
    }
};

LANE_GL_TEST_MAIN(TstCalibrationPage)
#include "tst_calibrationpage.moc"
