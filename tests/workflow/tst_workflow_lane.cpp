// The measuring workflow on the simulated lane, in this process and without a window: the
// lane simulator plays the scanners, the light curtain and the axle treadle, and is the
// station host of network control mode. The host starts the lane, has the background
// learnt and orders a semi-trailer inspection with its start axle over the command channel;
// the combination drives through, and the axle distances the workflow shows are checked
// against what the simulator drove: from the kingpin to the start axle, then from axle to
// axle behind it.
#include "TestPaths.h"
#include "config/StationSettings.h"
#include "integration/command/CommandChannel.h"
#include "station/RecordingMessages.h"
#include "station/database/StationDatabase.h"
#include "station/form/VehicleForm.h"
#include "station/state/StationState.h"
#include "tools/lanemodel/Vehicle.h"
#include "workflow/MeasuringWorkflow.h"

#include "support/InProcessStation.h"
#include "support/LaneSimulator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Addresses of our own, so that other simulated lanes on this machine do not answer.
const char *const kLeft = "127.0.95.3";
const char *const kRight = "127.0.95.4";
const char *const kFront = "127.0.95.5";
const char *const kLocal = "127.0.95.1";
// The tolerance of the axle distances on the lane (the treadle's positions come from the
// front scanner's).
constexpr int kAxleTolerance = 100;

} // namespace

class TestWorkflowLane : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_dir;
    QString m_startDir;
    std::unique_ptr<LaneSimulator> m_sim;
    std::unique_ptr<MeasuringWorkflow> m_flow;
    std::unique_ptr<CommandChannel> m_channel;

    void host(const QString &line) { QVERIFY(m_sim->send(line)); }
    QString status() const { return m_flow->form().lb_InfoLabel.text; }

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("devices.*.debug=false\nengine.*.debug=false\nworkflow.debug=false\n"
                                         "workflow.status.info=false\nintegration.*.debug=false");
        QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/lanesim")));
        m_startDir = QDir::currentPath();
        qRegisterMetaType<std::string>("std::string");
    }
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_dir = m_root->filePath("rt");
        m_sim = std::make_unique<LaneSimulator>(m_dir);
    }
    void cleanup()
    {
        m_channel.reset();
        m_flow.reset();
        m_sim.reset();
        StationDatabase::close();
        NetworkControlMode = false;
        inprocess::leaveStation(m_startDir);
        m_root.reset();
    }

    // The start axle comes from the host's command 7; with the kingpin measured by the
    // light curtain the first distance runs from the kingpin to that axle.
    void hostOrderedSemiTrailer_data()
    {
        QTest::addColumn<int>("startAxisIndex");
        QTest::addColumn<int>("startAxle"); // 1-based, of the combination
        // StartAxisEntries: "2", "2.5", "3", "3.5", "4", "5".
        QTest::newRow("start axle 3") << 2 << 3;
        QTest::newRow("start axle 4") << 4 << 4;
    }
    void hostOrderedSemiTrailer()
    {
        QFETCH(int, startAxisIndex);
        QFETCH(int, startAxle);
        QVERIFY(m_sim->prepare({QLatin1String(kLocal), QLatin1String(kLeft), QLatin1String(kRight), QLatin1String(kFront)}));
        // Axle distances with the kingpin (the prepared lane's default), no weighing.
        for (const char *key : {"MeasureWeight", "CheckWeight"})
            m_sim->setStation(QLatin1String(key), "0");
        // The lane's calibration between the kingpin and the wheel: the simulated treadle
        // is pressed from 100 mm before to 100 mm past the axle, so the wheel the station
        // places between "axle above" and "tyre off" lies 50 mm past the axle.
        m_sim->setStation("OffsetWheelPin", "-50");
        QVERIFY(inprocess::enterStation(m_dir));
        QVERIFY(m_sim->start());

        StationDatabase::open();
        CurrentUser = {1001, "admin", AdministratorPermission};
        station::loadModeMirrors();
        NetworkControlMode = true;
        MeasuringWorkflowOptions options;
        options.shutdownWaitMs = 10;
        options.engineShutdownPauseMs = 0;
        m_flow = std::make_unique<MeasuringWorkflow>(StationServices{}, std::make_unique<RecordingMessages>(), options);
        QVERIFY(m_flow->items().measureAxisDistance());
        QVERIFY(m_flow->items().measurePinPos());
        m_channel = std::make_unique<CommandChannel>(m_flow.get(), CommandChannel::Endpoints::fromStation());
        m_channel->start();
        QVERIFY2(m_channel->isBound(), qPrintable(m_channel->bindError()));

        host("host send 3");
        QTRY_VERIFY_WITH_TIMEOUT(m_flow->scannersStarted() && !m_flow->waiting(), 30000);
        host("host send 5");
        QTRY_VERIFY_WITH_TIMEOUT(m_flow->backgroundReady(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->engineState(), 6, 5000);
        // A new measurement configures the curtain; the order waits for it and then arms.
        host("host send 6");
        host(QStringLiteral("host send 7 B11 0 %1").arg(startAxisIndex));
        QTRY_COMPARE_WITH_TIMEOUT(m_flow->engineState(), 9, 30000);
        QCOMPARE(m_flow->form().cb_StartAxis.index, startAxisIndex);
        const int before = m_flow->lastPassage().count;
        QVERIFY(m_sim->drive(QStringLiteral("boxsemi"), 1000));
        QTRY_VERIFY_WITH_TIMEOUT(m_flow->lastPassage().count > before, 180000);
        QCOMPARE(m_flow->lastPassage().outcome, QString("complete"));
        const QJsonObject truth = m_sim->newTruth();
        QVERIFY(!truth.isEmpty());

        // What the simulator drove: axle positions from the catalogue, checked against the
        // truth it wrote for this passage.
        const lanemodel::Vehicle semi = lanemodel::catalogueVehicle(QStringLiteral("boxsemi"));
        const QJsonArray gaps = truth.value("axleDistances").toArray();
        QCOMPARE(int(gaps.size()), int(semi.axles.size()) - 1);
        QCOMPARE(truth.value("kingpin").toInt(), int(semi.kingpinS));
        std::vector<int> expected{int(std::lround(semi.axles[size_t(startAxle - 1)].s - semi.kingpinS))};
        for (int n = startAxle; n < int(semi.axles.size()) && expected.size() < 4; ++n)
            expected.push_back(gaps[n - 1].toInt());

        const VehicleForm &f = m_flow->form();
        const FormField *shown[4] = {&f.le_AxisDis1_m, &f.le_AxisDis2_m, &f.le_AxisDis3_m, &f.le_AxisDis4_m};
        QStringList seen;
        for (const FormField *s : shown)
            seen << s->text;
        QStringList driven;
        for (int e : expected)
            driven << QString::number(e);
        qInfo().noquote() << "start axle" << startAxle << "axle distances" << seen.join(' ') << "driven"
                          << driven.join(' ');
        // The completion's text, and nothing the axle evaluation would have to say.
        QVERIFY2(status().startsWith("测量完成，请打印报表"), qPrintable(status()));
        for (const QString &line : status().split('\n').mid(1))
            QVERIFY2(line.startsWith("测量值无效"), qPrintable(status()));
        for (int n = 0; n < 4; ++n) {
            if (n >= int(expected.size())) {
                QVERIFY2(shown[n]->text.isEmpty(), qPrintable(shown[n]->text));
                continue;
            }
            bool ok = false;
            const int measured = shown[n]->text.toInt(&ok);
            QVERIFY2(ok && std::abs(measured - expected[size_t(n)]) <= kAxleTolerance,
                     qPrintable(QStringLiteral("axle distance %1: %2, driven %3")
                                    .arg(n + 1)
                                    .arg(shown[n]->text)
                                    .arg(expected[size_t(n)])));
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkflowLane)
#include "tst_workflow_lane.moc"
