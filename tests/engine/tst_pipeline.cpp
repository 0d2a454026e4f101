// Presence tracking, frame collection and the end-of-vehicle pipeline with its signals,
// run on recordings of the shared vehicle model and on small hand-made files.
#include "EngineFixture.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include <QDir>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <utility>

namespace {

// Stands in for a scanner: the engine drives it through the recording interface.
struct RecordingLog : PassageRecorder
{
    // Each override appends its call here, so tests can compare the exact order of open, close and
    // stop.
    QStringList calls;
    // Where the next record ended is to be written; a path that cannot be created makes a
    // record that is not whole. Empty: no record.
    QString nextRecord;
    void openRecord(const std::string &base) override { calls << "open " + QString::fromStdString(base); }
    // nextRecord is taken and cleared, so a set path serves only the next close. The record gets a
    // header and one frame and is then ended; when its path cannot be created, the record that
    // comes back is not whole.
    std::shared_ptr<records::RecordStream> closeRecord() override
    {
        calls << "close";
        const QString path = std::exchange(nextRecord, QString());
        if (path.isEmpty())
            return nullptr;
        auto record = std::make_shared<records::RecordStream>(path, QByteArray("header\n"));
        record->append("frame\n");
        record->end();
        return record;
    }
    void stopMeasuring() override { calls << "stop"; }
};

QByteArray twoFrameFile(int side, int secondPosition)
{
    // The file holds a side header, with -1708 for side 1 and 1708 for side 0, then a line of 235
    // values of 4000, then two frames at 10000 and secondPosition. The drop between these two
    // frames is the speed the limit checks.
    QByteArray text = QByteArray::number(side) + (side ? "\t265\t500\t-1708\t3200\t0\n" : "\t265\t500\t1708\t3200\t0\n");
    text += tabList(repeated(235, 4000)) + "\n";
    text += frameLine(side, "10", 10000, repeated(235, 4000)) + "\n";
    text += frameLine(side, "11", secondPosition, repeated(235, 4000)) + "\n";
    return text;
}

} // namespace

class TestPipeline : public QObject
{
    Q_OBJECT
    EngineFixture *fx = nullptr;
    // Base path of a 9000 × 2500 × 3600 box-vehicle recording at speed 1000, written fresh in init
    // for each test.
    QString truckBase;

    QString writeTruck(const QString &name, double speed = 1000)
    {
        // The trailing "$" forms the record base; the side files follow it as 0.rec and 1.rec,
        // which is how tests name truckBase + "0.rec".
        const QString base = fx->path(name + "$");
        lanemodel::PassageOptions options;
        options.speed = speed;
        lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(),
                                    lanemodel::boxVehicle(9000, 2500, 3600), options);
        return base;
    }

    // Everything Dimensor's signals delivered, across one or more runs of a test.
    struct Run
    {
        QStringList processing;
        QList<QVariantList> complete;
        int readFailed = 0;
        int overSpeed = 0;
        int vehicleOut = 0;
        QList<PassageResult> results; // PassageFinished, in order
    };

    // An offline test as the window starts it: off this thread, its end delivered here.
    bool offline(Dimensor &d, Run &r, const QString &path)
    {
        // Counting results beforehand lets a second call on the same Run wait for its own result
        // and not an earlier one.
        const int before = r.results.size();
        if (!d.offlineTest(path))
            return false;
        // Queued after every other signal of the run, so they have all arrived with it.
        if (!QTest::qWaitFor([&] { return r.results.size() > before; }, 60000))
            return false;
        // True only for a complete result; failed runs still leave their result in r.results for
        // the test to inspect.
        return r.results.last().complete();
    }

    void watch(Dimensor &d, Run &r)
    {
        connect(&d, &Dimensor::Processing, this, [&r](const QString &t) { r.processing << t; });
        connect(&d, &Dimensor::FileReadFailed, this, [&r] { ++r.readFailed; });
        connect(&d, &Dimensor::VehicleSpeedIsOverSpeed, this, [&r] { ++r.overSpeed; });
        connect(&d, &Dimensor::VehicleOut, this, [&r] { ++r.vehicleOut; });
        // The values as the station shows them, for each completed passage.
        connect(&d, &Dimensor::PassageFinished, this, [&r](const PassageResult &p) {
            r.results << p;
            if (p.complete())
                r.complete << QVariantList{p.length,     p.width,         p.height,         p.leftBoard,
                                           p.rightBoard, p.cargoBoxWidth, p.cargoBoxLength, QString::fromStdString(p.imageName)};
        });
    }

private slots:
    void init()
    {
        fx = new EngineFixture;
        // Each test starts with a new fixture and its own truck recording.
        truckBase = writeTruck("truck");
    }
    void cleanup() { delete fx; }

    void presenceFromOneSide()
    {
        Dimensor d;
        RecordingLog left, right, front;
        d.setRecorders(&left, &right, &front);
        d.setCategory(4);
        QSignalSpy in(&d, &Dimensor::VehicleIn);
        // With both flags true this is the rising edge: one VehicleIn, a record base under
        // Datas//<category>//, and an open call on the recorders.
        QVERIFY(d.trackPresence(true, true, 30));
        QCOMPARE(in.count(), 1);
        // The base is "R", eight digits, "_", six digits and a final "$", under the category
        // folder set just before.
        QVERIFY(QString::fromStdString(d.recordBase()).contains(QRegularExpression("^Datas//4//R\\d{8}_\\d{6}\\$$")));
        QCOMPARE(left.calls, QStringList{"open " + QString::fromStdString(d.recordBase())});
        QCOMPARE(front.calls.size(), 1);
        // The right side alone, 29 frames without the vehicle, does not end it.
        for (int i = 0; i < 29; ++i)
            QVERIFY(d.trackPresence(false, false, 30));
        // The left history keeps its one true flag for 28 more frames.
        for (int i = 0; i < 28; ++i)
            QVERIFY(d.trackPresence(true, false, 30));
        // After 29 + 28 calls following the edge, the left recorder has still only been opened.
        QCOMPARE(left.calls.size(), 1);
        // The 58th call after the rising edge ends the presence: every recorder gets close and
        // then stop, and no second VehicleIn is sent.
        QVERIFY(!d.trackPresence(true, false, 30));
        // The state before this last call is still reported as present.
        QVERIFY(d.vehiclePresentBefore());
        QCOMPARE(left.calls, (QStringList{"open " + QString::fromStdString(d.recordBase()), "close", "stop"}));
        QCOMPARE(right.calls.mid(1), (QStringList{"close", "stop"}));
        QCOMPARE(in.count(), 1);
    }

    void finishVehicleRunsOnceAfterTheFallingEdge()
    {
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        Run r;
        watch(d, r);
        d.trackPresence(true, true, 30);
        d.setRecordBase(truckBase.toStdString());
        // Each round keeps the vehicle present, so finishVehicle returns at once without
        // VehicleOut; the 29th round below brings the falling edge.
        for (int i = 0; i < 28; ++i) {
            d.trackPresence(false, false, 30);
            d.trackPresence(true, false, 30);
            QVERIFY(d.finishVehicle()); // still present: returns at once
            QCOMPARE(r.vehicleOut, 0);
        }
        d.trackPresence(false, false, 30);
        d.trackPresence(true, false, 30); // the 29th frame without the vehicle on both sides
        QVERIFY(!d.vehiclePresent());
        QVERIFY(d.finishVehicle());
        QCOMPARE(r.vehicleOut, 1);
        QCOMPARE(r.complete.size(), 1);
        // Later calls after the end return true but send no second VehicleOut, even after one more
        // frame without the vehicle.
        QVERIFY(d.finishVehicle());
        d.trackPresence(false, false, 30);
        QVERIFY(d.finishVehicle());
        QCOMPARE(r.vehicleOut, 1);
    }

    // A passage driven through presence to its end, the analysis on this thread.
    PassageResult passage(Dimensor &d, Run &r, const std::function<void()> &during)
    {
        // The base is replaced after the rising edge so the analysis reads the truck recording.
        // during runs while the vehicle is present, and 29 frames of (true, false) then end the
        // presence. A default PassageResult comes back when no result arrived.
        d.trackPresence(true, true, 30);
        d.setRecordBase(truckBase.toStdString());
        during();
        for (int i = 0; i < 29; ++i)
            d.trackPresence(true, false, 30);
        d.finishVehicle();
        return r.results.isEmpty() ? PassageResult() : r.results.last();
    }

    // What went wrong while the passage was recorded ends it as that failure, with its own
    // text for the operator; nothing is measured, and the next passage starts clean.
    void faultsWhileRecording_data()
    {
        // fault selects which case runs inside the passage.
        QTest::addColumn<int>("fault");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("text");
        QTest::newRow("left record not whole")
            << 0 << int(PassageOutcome::RecordIncomplete) << QString("测量未完成（左侧雷达记录文件未能完整写入），请重新测量");
        QTest::newRow("front record not whole")
            << 1 << int(PassageOutcome::RecordIncomplete) << QString("测量未完成（前置雷达记录文件未能完整写入），请重新测量");
        QTest::newRow("right scans stopped")
            << 2 << int(PassageOutcome::ScanGap) << QString("测量未完成（右侧雷达3.2秒无扫描数据），请重新测量");
        QTest::newRow("left scans skipped")
            << 3 << int(PassageOutcome::ScanGap) << QString("测量未完成（左侧雷达缺失250帧扫描），请重新测量");
        // Gaps on both sides plus an unwritable left record: the left gap, noted first, decides
        // the outcome and the text, which joins its time and frame count.
        QTest::newRow("both, the first counts")
            << 4 << int(PassageOutcome::ScanGap)
            << QString("测量未完成（左侧雷达1.0秒无扫描数据，缺失25帧扫描），请重新测量");
    }
    void faultsWhileRecording()
    {
        QFETCH(int, fault);
        QFETCH(int, outcome);
        QFETCH(QString, text);
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        RecordingLog left, right, front;
        d.setRecorders(&left, &right, &front);
        Run r;
        watch(d, r);
        // In a folder that does not exist: the record cannot be created.
        const QString unwritable = fx->path("no such folder/1.rec");
        // Failing to create the record logs warnings; ignoring any warning keeps them from failing
        // the test.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(".*"));
        const PassageResult p = passage(d, r, [&] {
            switch (fault) {
            case 0: left.nextRecord = unwritable; break;
            case 1: front.nextRecord = unwritable; break;
            case 2: d.noteScanGap(false, 3.2, 0); break;
            case 3: d.noteScanGap(true, 0, 250); break;
            case 4:
                d.noteScanGap(true, 1.0, 25);
                d.noteScanGap(false, 2.0, 0);
                left.nextRecord = unwritable;
                break;
            }
        });
        QCOMPARE(int(p.outcome), outcome);
        QCOMPARE(p.failureText, text);
        QCOMPARE(p.recordBase, truckBase.toStdString());
        QCOMPARE(r.vehicleOut, 1);
        QVERIFY(r.complete.isEmpty());
        QCOMPARE(r.readFailed + r.overSpeed, 0);
        // A failed passage carries no frames.
        QVERIFY(!p.leftFrames);

        // The next passage of the same lane is measured.
        r.results.clear();
        // Results were cleared, so passage returns this passage's result and not the failed one.
        QVERIFY(passage(d, r, [] {}).complete());
    }

    void scanGapWithoutPassageIsOnlyLogged()
    {
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        Run r;
        watch(d, r);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("scan gap"));
        // A gap noted before any vehicle only logs a warning; the passage that follows still
        // completes.
        d.noteScanGap(true, 5, 0); // armed, no vehicle yet
        QVERIFY(passage(d, r, [] {}).complete());
    }

    void collectFrameCopiesTheLiveFrame()
    {
        Dimensor d;
        QMutex lock;
        ScanFrame live;
        live.side = true;
        live.time = 3.5;
        live.position = 12345;
        live.extremeX = 1250;
        live.points = {{1250.7, 3000.2}, {-3.9, 100.5}};
        // Only the left live frame and its lock are bound; the right side has none.
        d.setLiveProfile(true, {&live, &lock});
        d.trackPresence(true, true, 30); // rising edge: the first collected frame clears both lists
        d.collectFrame(true);
        d.trackPresence(false, false, 30);
        d.collectFrame(false); // no live frame bound on the right: nothing to copy
        d.trackPresence(true, true, 30);
        d.collectFrame(true);
        // Still the same passage: only the rising edge starts the lists afresh.
        QCOMPARE(d.liveFrames(true).size(), size_t(2));
        // 31 frames end the passage, so the next (true, true) call is a fresh rising edge that
        // clears the lists at the next collection.
        for (int i = 0; i < 31; ++i)
            d.trackPresence(true, false, 30);
        d.trackPresence(true, true, 30); // a new passage
        d.collectFrame(true);
        QCOMPARE(d.liveFrames(true).size(), size_t(1));
        QVERIFY(d.liveFrames(false).empty());
        const ScanFrame &f = d.liveFrames(true)[0];
        QCOMPARE(f.position, 12345);
        QCOMPARE(f.time, 3.5);
        QCOMPARE(f.extremeX, 1250);
        // Copied points keep whole millimetres, cut toward zero: 1250.7 becomes 1250, 3000.2
        // becomes 3000 and -3.9 becomes -3.
        QCOMPARE(f.points[0].x, 1250.0);
        QCOMPARE(f.points[0].height, 3000.0);
        QCOMPARE(f.points[1].x, -3.0);
    }

    void speedLimitIsStrict_data()
    {
        QTest::addColumn<int>("leftSecond");
        QTest::addColumn<bool>("over");
        // The left file drops from 10000 to leftSecond between its frames; the default limit
        // accepts 1389 mm/s and rejects 1390.
        QTest::newRow("1390 mm/s rejected") << 10000 - 1390 << true;
        QTest::newRow("1389 mm/s accepted") << 10000 - 1389 << false;
    }
    void speedLimitIsStrict()
    {
        QFETCH(int, leftSecond);
        QFETCH(bool, over);
        // The right file (side 0) shares the base "s$" with the left one; the offline test starts
        // from the left file s$1.rec.
        fx->write("s$0.rec", twoFrameFile(0, 9000));
        const QString one = fx->write("s$1.rec", twoFrameFile(1, leftSecond));
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        Run r;
        watch(d, r);
        QCOMPARE(offline(d, r, one), !over);
        QCOMPARE(r.overSpeed, over ? 1 : 0);
        QCOMPARE(r.complete.size(), over ? 0 : 1);
        QCOMPARE(r.processing.contains("车辆超过限定速度，测量不成功！"), over);
        // leftMaxSpeed is the drop between the two left frames, and it is reported even when the
        // passage is rejected.
        QCOMPARE(r.results.last().leftMaxSpeed, float(10000 - leftSecond));
    }

    void speedLimitFromSettings()
    {
        // With a limit of 800, the truck recorded at speed 1000 is rejected, and Processing holds
        // only the over-speed text.
        fx->setIni("LED", "LimitVelocity", "800");
        Dimensor d;
        d.setLiveWaits(false);
        QCOMPARE(d.speedLimit(), 800.f);
        Run r;
        watch(d, r);
        QVERIFY(!offline(d, r, truckBase + "0.rec"));
        QCOMPARE(r.overSpeed, 1);
        QCOMPARE(r.processing, QStringList{"车辆超过限定速度，测量不成功！"});
    }

    void missingRightFileStopsBeforeTheLeft()
    {
        // Only the left file exists, and its header gives 270 where the default start is 265.
        fx->write("m$1.rec", "1\t270\t490\t-1708\t3200\t0\n" + tabList(repeated(220, 4000)) + "\n");
        Dimensor d;
        d.setLiveWaits(false);
        Run r;
        watch(d, r);
        QVERIFY(!offline(d, r, fx->path("m$1.rec")));
        QCOMPARE(r.readFailed, 1);
        QCOMPARE(r.vehicleOut, 1);
        QCOMPARE(r.results.last().outcome, PassageOutcome::FileReadFailed);
        QCOMPARE(r.results.last().failureText, QStringLiteral("测量未完成（FE），请重新测量"));
        QVERIFY(r.processing.isEmpty());
        PassageAnalysis a;
        QCOMPARE(a.run(fx->path("m$").toStdString()).outcome, PassageOutcome::FileReadFailed);
        // The left start stays at 265 rather than the file's 270, so the missing right file
        // stopped the run before the left file was read.
        QCOMPARE(a.leftScanner().start, 265); // "1.rec" was never read
    }

    void emptyPathFailsToRead()
    {
        Dimensor d;
        d.setLiveWaits(false);
        Run r;
        watch(d, r);
        const QString cwd = QDir::currentPath();
        // The empty path is tried from inside the fixture folder; the working directory is
        // restored before any check, so a failure does not leave it changed.
        QDir::setCurrent(fx->dir.path());
        const bool ok = offline(d, r, QString());
        QDir::setCurrent(cwd);
        QVERIFY(!ok);
        QCOMPARE(r.readFailed, 1);
    }

    void bothSideFilesNameTheSameSet()
    {
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        Run r;
        watch(d, r);
        // Starting from either side file names the same record set, so the first seven shown
        // values match; only the image name may differ.
        QVERIFY(offline(d, r, truckBase + "0.rec"));
        QVERIFY(offline(d, r, truckBase + "1.rec"));
        QCOMPARE(r.complete.size(), 2);
        QCOMPARE(r.complete[0].mid(0, 7), r.complete[1].mid(0, 7));
        QCOMPARE(r.results[0].recordBase, truckBase.toStdString());
        QCOMPARE(r.results[1].recordBase, truckBase.toStdString());
        // Offline runs leave the live record base untouched.
        QCOMPARE(d.recordBase(), std::string()); // the live record base is not touched
    }

    void processingByCategory_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QStringList>("texts");
        const QStringList prep{"准备预处理数据", "预处理数据完成", "处理后视镜数据完成"};
        const QString done = "计算尺寸完成！";
        // Categories 0 and 8 add the board and floor steps; 1, 2 and 6 run only the common steps;
        // 3, 10, 4 and 15 each add their own trailer step.
        QTest::newRow("0") << 0 << prep + QStringList{"分析挡板数据", "分析货仓底板数据", done};
        QTest::newRow("8") << 8 << prep + QStringList{"分析挡板数据", "分析货仓底板数据", done};
        QTest::newRow("1") << 1 << prep + QStringList{done};
        QTest::newRow("2") << 2 << prep + QStringList{done};
        QTest::newRow("6") << 6 << prep + QStringList{done};
        QTest::newRow("3") << 3 << prep + QStringList{"计算箱式挂车完成", done};
        QTest::newRow("10") << 10 << prep + QStringList{"计算自卸平板挂车完成", done};
        QTest::newRow("4") << 4 << prep + QStringList{"计算平板挂车完成", done};
        QTest::newRow("15") << 15 << prep + QStringList{"计算集装箱半挂车完成", done};
    }
    void processingByCategory()
    {
        QFETCH(int, category);
        QFETCH(QStringList, texts);
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        d.setCategory(category);
        Run r;
        watch(d, r);
        QVERIFY(offline(d, r, truckBase + "0.rec"));
        QCOMPARE(r.processing, texts);
        QCOMPARE(r.complete.size(), 1);
        const QVariantList v = r.complete[0];
        const PassageResult &p = r.results.last();
        // For these trailer categories the shown length and width come from the cargo box and the
        // height from the higher board. Otherwise they come from the overall measures, with board
        // heights taken above the floor.
        const bool trailer = category == 3 || category == 10 || category == 4 || category == 15;
        if (trailer) {
            QCOMPARE(v[0].toInt(), p.cargoBoxLength);
            QCOMPARE(v[1].toInt(), p.cargoBoxWidth);
            QCOMPARE(v[2].toInt(), std::max(p.leftBoardHeight, p.rightBoardHeight));
            QCOMPARE(v[3].toInt(), p.leftBoardHeight);
            QCOMPARE(v[4].toInt(), p.rightBoardHeight);
        } else {
            QCOMPARE(v[0].toInt(), int(std::fabs(p.overallLength)));
            QCOMPARE(v[1].toInt(), int(p.overallWidth));
            QCOMPARE(v[2].toInt(), int(p.overallHeight));
            QCOMPARE(v[3].toInt(), p.leftBoardHeight - p.floorHeight);
            QCOMPARE(v[4].toInt(), p.rightBoardHeight - p.floorHeight);
        }
        QCOMPARE(p.outcome, PassageOutcome::Complete);
        QVERIFY(!p.imageName.empty());
        QCOMPARE(p.category, category);
        QVERIFY(p.leftFrames && p.leftFrames->size() > 200);
        // Category 6 shows zero for both boards and for the cargo-box width and length, indices 3
        // to 6.
        if (category == 6) {
            for (int i = 3; i < 7; ++i)
                QCOMPARE(v[i].toInt(), 0);
        }
    }

    void lightCurtainWithoutItsRecord()
    {
        Dimensor d;
        d.setLiveWaits(false);
        d.setSnapshotsEnabled(false);
        // The light curtain is on but no Pin.rec lies beside the truck recording; the passage
        // still completes with kingpin 0, and the first Processing text reports it.
        d.setLightCurtainEnabled(true);
        Run r;
        watch(d, r);
        QVERIFY(offline(d, r, truckBase + "0.rec"));
        QCOMPARE(r.processing.first(), QString("无法计算销轴位置！"));
        QCOMPARE(r.complete.size(), 1);
        QCOMPARE(r.results.last().kingpinPosition, 0);
    }

    void readLeavesScannersReady()
    {
        AnalysisConfig config;
        config.snapshots = false;
        PassageAnalysis a(config);
        QVERIFY(a.run(truckBase.toStdString()).complete());
        // After a complete run both scanners are in state 6 and keep their mounting height and
        // lateral offset.
        QCOMPARE(a.leftScanner().state, 6);
        QCOMPARE(a.rightScanner().state, 6);
        QCOMPARE(a.leftScanner().mountingHeight, 5000);
        QCOMPARE(a.rightScanner().lateralOffset, 1708);
    }

    void storedRecordingForDisplay()
    {
        // readForDisplay reads and analyses without rendering an image; a base with no files gives
        // FileReadFailed and no frames.
        const PassageResult shown = PassageAnalysis::readForDisplay(truckBase.toStdString(), AnalysisConfig());
        QVERIFY(shown.complete());
        QVERIFY(shown.leftFrames->size() > 200);
        QVERIFY(shown.overallLength > 8900);
        QVERIFY(shown.imageName.empty()); // nothing rendered
        const PassageResult none = PassageAnalysis::readForDisplay(fx->path("none$").toStdString(), AnalysisConfig());
        QCOMPARE(none.outcome, PassageOutcome::FileReadFailed);
        QVERIFY(!none.leftFrames);
    }
};

QTEST_GUILESS_MAIN(TestPipeline)
#include "tst_pipeline.moc"
