// The calibration page on a running simulated lane: the lane simulator plays the scanners
// on loopback, the station's engine and devices run in this process, and the page with its
// view is shown on Xvfb. Changes typed into the page reach the live scans.
#include "GlTestSupport.h"
#include "TestPaths.h"

#include "../ui/RecordingPresenter.h"

#include "acquisition/LaneDevices.h"
#include "config/StationSettings.h"
#include "devices/StationClock.h"
#include "engine/Dimensor.h"
#include "platform/DrivePathMap.h"
#include "platform/ProfileIni.h"
#include "support/InProcessStation.h"
#include "support/LaneSimulator.h"
#include "ui/CalibrationPage.h"
#include "views/GLWidgetCalibration.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

namespace {

// Addresses of our own, so that other lanes simulated on this machine do not answer.
const char *const kLeft = "127.0.101.3";
const char *const kRight = "127.0.101.4";
const char *const kFront = "127.0.101.5";
const char *const kLocal = "127.0.101.1";

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void typeInto(QSpinBox *sb, const QString &text)
{
    sb->setFocus();
    QTest::keyClick(sb, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sb, text);
    QTest::keyClick(sb, Qt::Key_Return);
}

// Every point of `after` lies within 1 mm of a point of `before` (x, y pairs).
bool allHaveTwins(const std::vector<float> &after, const std::vector<float> &before)
{
    for (size_t i = 0; i + 1 < after.size(); i += 2) {
        bool twin = false;
        for (size_t j = 0; j + 1 < before.size() && !twin; j += 2)
            twin = std::fabs(after[i] - before[j]) <= 1 && std::fabs(after[i + 1] - before[j + 1]) <= 1;
        if (!twin)
            return false;
    }
    return true;
}

} // namespace

class TstCalibrationLive : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_dir;
    QString m_startDir;
    std::unique_ptr<LaneSimulator> m_sim;
    std::unique_ptr<Dimensor> m_engine;
    LaneDevices *m_lane = nullptr;
    std::unique_ptr<CalibrationPage> m_page;
    RecordingPresenter *m_messages = nullptr;

    QString ini() const { return m_dir + QStringLiteral("/station/DIR4azezAduzed.ini"); }

    // The next scan the view shows from the left scanner after everything asked so far.
    bool nextLeftScan()
    {
        const qint64 published = m_lane->left().latestScan().published();
        return QTest::qWaitFor([&] { return m_page->view()->shownSequence(0) > published + 1; }, 10000);
    }

    // The running scanner's own configuration (the engine's copy is the last record read).
    SideScannerConfig leftConfig() { return m_lane->left().config(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("devices.*.debug=false\nengine.*.debug=false\nviews.info=false"));
        QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/lanesim")));
        m_startDir = QDir::currentPath();
        m_dir = m_root.filePath(QStringLiteral("rt"));
        m_messages = RecordingPresenter::install();
        m_sim = std::make_unique<LaneSimulator>(m_dir);
        QVERIFY(m_sim->prepare({QLatin1String(kLocal), QLatin1String(kLeft), QLatin1String(kRight), QLatin1String(kFront)}));
        QVERIFY(inprocess::enterStation(m_dir));
        QVERIFY(m_sim->start());
        StationClock::start();
        m_engine = std::make_unique<Dimensor>();
        m_lane = LaneDevices::install(*m_engine);
        m_lane->setShutdownPause(0);
        QVERIFY(m_engine->startSystem());
        // The lane's own geometry as background, at once.
        platform::ProfileIni::writeString("Calibration", "HaveBK", "1", ini());
        m_engine->buildBackground(0);
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->state(), 6, 10000);

        m_page = std::make_unique<CalibrationPage>();
        m_page->setLane(m_engine.get());
        m_page->setGeometry(50, 50, 1280, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        QTest::mouseClick(m_page->findChild<QToolButton *>("tb_StartCalibration"), Qt::LeftButton);
        QVERIFY(m_page->view()->isLive());
        QTRY_VERIFY_WITH_TIMEOUT(m_page->view()->shownSequence(0) > 0 && m_page->view()->shownSequence(1) > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->view()->shownSequence(2) > 0, 10000);
    }

    void cleanupTestCase()
    {
        m_page.reset();
        if (m_engine) {
            m_engine->shutDown();
            QVERIFY(m_lane->lastStopClean());
            m_engine.reset();
        }
        m_sim.reset();
        inprocess::leaveStation(m_startDir);
        MessagePresenter::install(nullptr);
    }

    void liveScansDrawn()
    {
        GLWidgetCalibration *view = m_page->view();
        // The empty lane: the left scanner (lane x = +1708, drawn at -1708) sees the road
        // at height 0 and the far gantry leg, the whole range, with its background under it.
        QVERIFY(nextLeftScan());
        QCOMPARE(view->shownStart(0), 265);
        QCOMPARE(view->shownCount(0), 235);
        const std::vector<float> &p = view->scanPoints(0);
        QVERIFY(p.size() > 400);
        int road = 0;
        for (size_t i = 0; i + 1 < p.size(); i += 2)
            road += std::fabs(p[i + 1]) <= 5;
        QVERIFY2(road > 50, qPrintable(QString::number(road)));
        QVERIFY(allHaveTwins(view->backgroundPoints(0), view->scanPoints(0)));
        gltest::keep(view->grabFramebuffer(), QStringLiteral("calibration-live-side"));
        gltest::keepScreen(QStringLiteral("calibration-page"));
    }

    void heightMovesTheRoad()
    {
        GLWidgetCalibration *view = m_page->view();
        QVERIFY(nextLeftScan());
        const std::vector<float> before = view->scanPoints(0);
        typeInto(m_page->spinBox(CalibrationPage::HeightLeft), QStringLiteral("3300"));
        // In the file at once.
        QSettings s(ini(), QSettings::IniFormat);
        QCOMPARE(s.value("Calibration/HeightLeft").toString(), QStringLiteral("3300"));
        QCOMPARE(leftConfig().mountingHeight, 3300);
        QVERIFY(nextLeftScan());
        const std::vector<float> &after = view->scanPoints(0);
        QCOMPARE(after.size(), before.size());
        // The lane stands still: every point moves straight down by the difference.
        for (size_t i = 0; i + 1 < after.size(); i += 2) {
            QCOMPARE(after[i], before[i]);
            QVERIFY(std::fabs(after[i + 1] - (before[i + 1] - 1700)) <= 0.5f);
        }
        typeInto(m_page->spinBox(CalibrationPage::HeightLeft), QStringLiteral("5000"));
        QCOMPARE(leftConfig().mountingHeight, 5000);
    }

    void rangeChangeKeepsTheLaneInPlace()
    {
        GLWidgetCalibration *view = m_page->view();
        QVERIFY(nextLeftScan());
        const std::vector<float> before = view->scanPoints(0);
        const std::vector<float> backgroundBefore = view->backgroundPoints(0);
        const long long telegrams = m_lane->left().telegramCount();
        typeInto(m_page->spinBox(CalibrationPage::LeftStart), QStringLiteral("300"));
        auto *info = m_page->findChild<QLabel *>("lb_CalibrationInfo");
        QTRY_COMPARE_WITH_TIMEOUT(info->text(), CalibrationPage::rangeChangedText(), 10000);
        QVERIFY(!m_lane->left().rangeChangePending());
        QCOMPARE(leftConfig().start, 300);
        QCOMPARE(leftConfig().count, 200);
        QCOMPARE(int(leftConfig().background.size()), 200);
        QVERIFY(nextLeftScan());
        QCOMPARE(view->shownStart(0), 300);
        QCOMPARE(view->shownCount(0), 200);
        QVERIFY(m_lane->left().telegramCount() > telegrams);
        // The same road and leg, from the remaining beams, with their background.
        const std::vector<float> &after = view->scanPoints(0);
        QVERIFY(after.size() > 300 && after.size() < before.size());
        QVERIFY(allHaveTwins(after, before));
        QVERIFY(view->backgroundPoints(0).size() > 300);
        QVERIFY(allHaveTwins(view->backgroundPoints(0), backgroundBefore));
        gltest::keep(view->grabFramebuffer(), QStringLiteral("calibration-live-range"));
    }

    void refusedValueLeavesFileAndDevices()
    {
        const QByteArray before = fileBytes(ini());
        const SideScannerConfig c = leftConfig();
        m_messages->shown.clear();
        typeInto(m_page->spinBox(CalibrationPage::LeftEnd), QStringLiteral("200"));
        QCOMPARE(m_messages->shown.size(), 1);
        QCOMPARE(m_messages->shown[0].text, QStringLiteral("扫描起始点数必须小于扫描结束点数"));
        QCOMPARE(fileBytes(ini()), before);
        QVERIFY(!m_lane->left().rangeChangePending());
        QCOMPARE(leftConfig().start, c.start);
        QCOMPARE(leftConfig().end, c.end);
        QCOMPARE(m_page->spinBox(CalibrationPage::LeftEnd)->value(), c.end);
    }

    void frontScanDrawnAlongTheLane()
    {
        auto *front = m_page->findChild<QRadioButton *>("rb_FrontScanner");
        QTest::mouseClick(front, Qt::LeftButton);
        GLWidgetCalibration *view = m_page->view();
        const qint64 seen = view->shownSequence(2);
        QTRY_VERIFY_WITH_TIMEOUT(view->shownSequence(2) > seen, 10000);
        // Front ROD4 on the centre line, beams [390, 528): points from the scanner back
        // along the lane, drawn at Front2Start less their distance.
        const std::vector<float> &p = view->scanPoints(2);
        QVERIFY(p.size() > 100);
        const float f2s = float(m_page->value(CalibrationPage::Front2Start));
        for (size_t i = 0; i + 1 < p.size(); i += 2)
            QVERIFY(p[i] <= f2s);
        gltest::keep(view->grabFramebuffer(), QStringLiteral("calibration-live-front"));
        gltest::keepScreen(QStringLiteral("calibration-page-front"));
    }
};

LANE_GL_TEST_MAIN(TstCalibrationLive)
#include "tst_calibration_live.moc"
