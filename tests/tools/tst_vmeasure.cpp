// vmeasure end to end: synthetic passages written by the shared vehicle model, measured
// by the command-line tool as the station's offline test would.
#include "TestPaths.h"
#include "config/StationSettings.h"
#include "platform/ProfileIni.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

// Each test writes a synthetic recording into the shared temporary directory, runs the vmeasure
// binary as a child process and checks its exit code and its JSON or text output.
class TestVmeasure : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // Path of the lane settings file that initTestCase writes once; every test passing --ini
    // shares its calibration heights and speed limit.
    QString ini;

    // exitCode stays -1 after a timeout or a crash, and json is an empty object whenever stdout is
    // not one JSON object, as in text mode.
    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QJsonObject json;
    };

    // LANE_DATA_ROOT points the tool at the temporary directory, so its mapped paths such as
    // C/VMTemp resolve inside it; the working directory defaults to that directory too.
    Result run(const QStringList &args, const QString &workDir = QString())
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANE_DATA_ROOT", dir.path());
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(workDir.isEmpty() ? dir.path() : workDir);
        p.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"), args);
        Result r;
        // After 120 s the child is killed and reaped so it cannot outlive the test; the returned
        // Result then has exit code -1 and no output, so the caller's comparisons fail.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // A crashed child reports -1 rather than whatever exitCode() happens to hold.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = p.readAllStandardOutput();
        r.json = QJsonDocument::fromJson(r.out).object();
        return r;
    }

    // Writes both side recordings under the base name dir/name$ (the tool later reads base+"0.rec"
    // and base+"1.rec"). The fixed seed makes noisy passages repeat from run to run, and an empty
    // string reports a failed write.
    QString passage(const QString &name, const lanemodel::Vehicle &vehicle, double speed, double noise = 0)
    {
        const QString base = dir.filePath(name + "$");
        lanemodel::PassageOptions o;
        o.speed = speed;
        o.noiseSigma = noise;
        o.seed = 3;
        if (!lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(), vehicle, o))
            return QString();
        return base;
    }

    // Passes when the error is within 50 mm or 1 % of the truth, whichever is larger: for 9000 the
    // bound is 90 mm (8910 to 9090), while for 2500 the 1 % is only 25 mm, so 50 mm applies.
    static bool withinNewVehicleTolerance(double measured, double truth)
    {
        const double d = std::fabs(measured - truth);
        return d <= 50 || d <= truth * 0.01;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // The snapshot folder has to exist before any measurement, because boxTruckAccuracy looks
        // for both pictures there.
        QDir(dir.path()).mkpath("C/VMTemp");
        // The generator's lane: side scanners 5000 mm high, so a 3600 mm roof is seen.
        ini = dir.filePath("lane.ini");
        const lanemodel::LaneGeometry lane;
        // The heights come from the same default LaneGeometry that the generator uses, so the
        // measurement's calibration matches the generated data.
        platform::ProfileIni::writeString("Calibration", "HeightLeft", QString::number(lane.heightLeft), ini);
        platform::ProfileIni::writeString("Calibration", "HeightRight", QString::number(lane.heightRight), ini);
        platform::ProfileIni::writeString("Calibration", "MeasureStr", "1", ini);
        // A limit of 1389: passages at 1000 stay under it, and overSpeed's 1600 exceeds it.
        platform::ProfileIni::writeString("LED", "LimitVelocity", "1389", ini);
    }

    void boxTruckAccuracy_data()
    {
        QTest::addColumn<double>("noise");
        QTest::newRow("exact ranges") << 0.0;
        QTest::newRow("10 mm range noise") << 10.0;
    }
    void boxTruckAccuracy()
    {
        QFETCH(double, noise);
        const lanemodel::Vehicle truck = lanemodel::boxVehicle(9000, 2500, 3600, true);
        // The noise is part of the name ("truck0", "truck10"), so each data row writes its own
        // files.
        const QString base = passage(QString("truck%1").arg(noise), truck, 1000, noise);
        QVERIFY(!base.isEmpty());
        // Only the 0.rec file is named, yet the frame counts checked below show that both sides
        // are read.
        const Result r = run({"measure", base + "0.rec", "--ini", ini, "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json["result"].toString(), QString("complete"));
        const QJsonObject sc = r.json["scanComplete"].toObject();
        const QJsonObject dims = r.json["dimensions"].toObject();
        const int length = sc["length"].toInt();
        const int width = sc["width"].toInt();
        const int height = sc["height"].toInt();
        QVERIFY2(withinNewVehicleTolerance(length, 9000), QByteArray::number(length));
        QVERIFY2(withinNewVehicleTolerance(width, 2500), QByteArray::number(width));
        QVERIFY2(withinNewVehicleTolerance(height, 3600), QByteArray::number(height));
        // The mirrors stand 250 mm out on each side: they must not widen the vehicle.
        QVERIFY2(width <= 2550, QByteArray::number(width));
        // The dimensions block must agree with scanComplete; length is compared by absolute value,
        // so its sign may differ.
        QCOMPARE(dims["width"].toDouble(), double(width));
        QCOMPARE(std::fabs(dims["length"].toDouble()), double(length));
        QVERIFY(r.json["frames"].toObject()["left"].toInt() > 200);
        QVERIFY(r.json["frames"].toObject()["right"].toInt() > 200);
        // The left side's top speed, rounded, must be the generator's 1000.
        QCOMPARE(qRound(r.json["maxSpeed"].toObject()["left"].toDouble()), 1000);
        QVERIFY(r.json.contains("frontReferencedLength"));
        QCOMPARE(r.json["processing"].toArray().last().toString(), QString("计算尺寸完成！"));
        // Both snapshots land in the mapped "C:\VMTemp\".
        const QString image = sc["imagename"].toString();
        // The snapshot name always has 38 characters; the two pictures are that name plus _1.jpg
        // and _2.jpg.
        QCOMPARE(image.size(), 38);
        QVERIFY(QFile::exists(dir.filePath("C/VMTemp/" + image + "_1.jpg")));
        QVERIFY(QFile::exists(dir.filePath("C/VMTemp/" + image + "_2.jpg")));
    }

    void categoryChangesTheSteps()
    {
        const QString base = passage("car", lanemodel::catalogueVehicle("car"), 1000);
        // Category 1 on the 1.rec side of the catalogue car gives a four-step processing list and
        // a length within tolerance of 4500.
        const Result r = run({"measure", base + "1.rec", "--ini", ini, "--json", "--category", "1"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json["processing"].toArray().size(), 4);
        QVERIFY(withinNewVehicleTolerance(r.json["scanComplete"].toObject()["length"].toInt(), 4500));
    }

    void overSpeed()
    {
        const QString base = passage("fast", lanemodel::boxVehicle(6000, 2400, 3000), 1600);
        const Result r = run({"measure", base + "0.rec", "--ini", ini, "--json"});
        // Over the limit: exit 3, no scanComplete, and the reported speed exceeds 1389.
        QCOMPARE(r.exitCode, 3);
        QCOMPARE(r.json["result"].toString(), QString("over-speed"));
        QVERIFY(r.json["scanComplete"].isNull());
        QVERIFY(r.json["maxSpeed"].toObject()["left"].toDouble() > 1389);
        QCOMPARE(r.json["processing"].toArray().first().toString(), QString("车辆超过限定速度，测量不成功！"));
        // The same recording without --json must give the same exit code and print the over-speed
        // message.
        const Result text = run({"measure", base + "0.rec", "--ini", ini});
        QCOMPARE(text.exitCode, 3);
        QVERIFY(QString::fromUtf8(text.out).contains("测量未完成（超过限定车速），请重新测量"));
    }

    void settingsFromTheWorkingDirectory()
    {
        // Without --ini the tool reads "DIR4azezAduzed.ini" where it runs.
        QTemporaryDir work;
        // Only the speed limit is set here, at 500, so a 1000 passage that passes elsewhere exits
        // 3; that shows this file, and not the shared ini, was read.
        platform::ProfileIni::writeString("LED", "LimitVelocity", "500", work.filePath("DIR4azezAduzed.ini"));
        const QString base = passage("slow", lanemodel::boxVehicle(6000, 2400, 3000), 1000);
        const Result r = run({"measure", base + "0.rec", "--json"}, work.path());
        QCOMPARE(r.exitCode, 3);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << "nothing$0.rec";
        QTest::newRow("too short a name") << "x";
    }
    void unreadable()
    {
        QFETCH(QString, file);
        // No --ini is given; both rows must fail with exit 2 in JSON and in text mode alike.
        const Result r = run({"measure", dir.filePath(file), "--json"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.json["result"].toString(), QString("file-read-failed"));
        const Result text = run({"measure", dir.filePath(file)});
        QCOMPARE(text.exitCode, 2);
        QVERIFY(QString::fromUtf8(text.out).contains("测量未完成（FE），请重新测量"));
    }

    void humanOutput()
    {
        const QString base = passage("human", lanemodel::boxVehicle(6000, 2400, 3000), 1000);
        const Result r = run({"measure", base + "0.rec", "--ini", ini});
        QCOMPARE(r.exitCode, 0);
        const QString out = QString::fromUtf8(r.out);
        QVERIFY(out.contains("准备预处理数据"));
        QVERIFY(out.contains("测量完成"));
        // Text mode prints the width as an exact "宽度: 2400 mm" line for the 2400 box.
        QVERIFY(out.contains("宽度: 2400 mm"));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{"weigh"};
        QTest::newRow("no path") << QStringList{"measure", "--json"};
        QTest::newRow("bad category") << QStringList{"measure", "a0.rec", "--category", "x"};
        QTest::newRow("unknown option") << QStringList{"measure", "a0.rec", "--fast"};
        QTest::newRow("two paths") << QStringList{"measure", "a0.rec", "b0.rec"};
        QTest::newRow("generate unknown vehicle") << QStringList{"generate", "zeppelin", "z$"};
        QTest::newRow("generate box without size") << QStringList{"generate", "box", "z$"};
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        // Every malformed command line, including a non-numeric category and a second path, must
        // end with exit 1.
        QCOMPARE(run(args).exitCode, 1);
    }

    void generateWritesBothSides()
    {
        const QString base = dir.filePath("gen$");
        // generate takes the size as LxWxH plus a speed, and writes calibration to gen.ini, which
        // the measurement below then uses.
        const Result r = run({"generate", "box", base, "--size", "5000x2000x2500", "--speed", "1000",
                              "--ini", dir.filePath("gen.ini")});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json["length"].toInt(), 5000);
        QVERIFY(QFile::exists(base + "0.rec"));
        QVERIFY(QFile::exists(base + "1.rec"));
        // The generator records a scanner height of 5000 in the ini it writes.
        QCOMPARE(platform::ProfileIni::getInt("Calibration", "HeightLeft", 0, dir.filePath("gen.ini")), 5000);
        // Measured from the 1.rec side this time, so a recording named by its right-side file also
        // works.
        const Result m = run({"measure", base + "1.rec", "--ini", dir.filePath("gen.ini"), "--json"});
        QCOMPARE(m.exitCode, 0);
        // Frames 40 mm apart: the travel between the first and last frame is within two steps.
        QVERIFY(std::abs(m.json["scanComplete"].toObject()["length"].toInt() - 5000) <= 80);
    }
};

QTEST_GUILESS_MAIN(TestVmeasure)
#include "tst_vmeasure.moc"
