// vmeasure verify on the simulated lane: the box truck driven again and again at varied
// speeds with range noise ("series"), measured within tolerance on a calibrated lane; on a
// lane whose side scanners are set 150 mm higher in the INI than they stand, the height
// is flagged outside tolerance while length and width stay within.
#include "TestPaths.h"
#include "support/LaneSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Addresses of our own, so that other simulated lanes on this machine do not answer.
const char *const kLeft = "127.0.94.3";
const char *const kRight = "127.0.94.4";
const char *const kFront = "127.0.94.5";
const char *const kLocal = "127.0.94.1";

} // namespace

class TestVerifyLane : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_dir;
    std::unique_ptr<LaneSimulator> m_sim;

    struct Run
    {
        int exitCode = -1;
        QJsonObject json;
        QList<QJsonObject> truths;
    };

    // "vmeasure verify" in the station's folder; once it is armed for the first passage the
    // simulator drives the box truck `count` times from 800 to 1200 mm/s.
    bool verify(int count, Run *run)
    {
        QProcess vm;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANE_DATA_ROOT", m_dir);
        env.insert("XDG_CONFIG_HOME", m_dir + "/config");
        vm.setProcessEnvironment(env);
        vm.setWorkingDirectory(m_dir + "/station");
        vm.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"),
                 {"verify", "--declared", "9000,2500,3600", "--count", QString::number(count), "--check", "inuse",
                  "--operator", "张工", "--json", "--pdf", m_dir + "/certificate.pdf", "--timeout", "120"});
        if (!vm.waitForStarted(10000))
            return false;
        QByteArray err;
        const bool armed = QTest::qWaitFor([&] {
            err += vm.readAllStandardError();
            return err.contains("vmeasure verify: armed\n") || vm.state() == QProcess::NotRunning;
        }, 120000);
        if (!armed || vm.state() == QProcess::NotRunning) {
            qWarning().noquote() << err;
            return false;
        }
        m_sim->send("noise 5");
        m_sim->send(QStringLiteral("series boxtruck %1 800:1200 gap=6").arg(count));
        if (!vm.waitForFinished(count * 90000)) {
            vm.kill();
            vm.waitForFinished();
            qWarning().noquote() << err + vm.readAllStandardError();
            return false;
        }
        err += vm.readAllStandardError();
        qInfo().noquote() << err.trimmed();
        run->exitCode = vm.exitStatus() == QProcess::NormalExit ? vm.exitCode() : -1;
        run->json = QJsonDocument::fromJson(vm.readAllStandardOutput()).object();
        // The last vehicle reaches the lane's end (and its truth line is written) a moment
        // after the station has measured it.
        QList<QByteArray> lines;
        (void)QTest::qWaitFor([&] {
            QFile f(m_sim->truthFile());
            lines = f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n') : QList<QByteArray>();
            return lines.size() >= count;
        }, 30000);
        for (const QByteArray &line : lines)
            run->truths << QJsonDocument::fromJson(line).object();
        return true;
    }

    // The runs stored in the station's database, as (passages, passed).
    QList<QPair<int, bool>> storedRuns()
    {
        QList<QPair<int, bool>> runs;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(m_dir + "/database/database.db");
            QSqlQuery q(db);
            if (db.open() && q.exec("select passages, passed from VERIFICATION order by id"))
                while (q.next())
                    runs.append({q.value(0).toInt(), q.value(1).toBool()});
        }
        QSqlDatabase::removeDatabase("check");
        return runs;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/lanesim")));
        QVERIFY(QFile::exists(QStringLiteral(LANE_BIN_DIR "/vmeasure")));
    }
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        m_dir = m_root->filePath("rt");
        m_sim = std::make_unique<LaneSimulator>(m_dir);
        QVERIFY(m_sim->prepare({QLatin1String(kLocal), QLatin1String(kLeft), QLatin1String(kRight), QLatin1String(kFront)}));
        QVERIFY(m_sim->start());
    }
    void cleanup()
    {
        m_sim.reset();
        m_root.reset();
    }

    void calibratedLaneWithinTolerance()
    {
        Run run;
        QVERIFY(verify(3, &run));
        QCOMPARE(run.exitCode, 0);
        // The simulator drove the same vehicle at three different speeds.
        QCOMPARE(run.truths.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(run.truths[i].value("vehicle").toString(), QStringLiteral("boxtruck"));
            QCOMPARE(run.truths[i].value("speed").toDouble(), 800.0 + 200 * i);
        }
        const QJsonArray passages = run.json.value("passages").toArray();
        QCOMPARE(passages.size(), 3);
        for (const char *dim : {"length", "width", "height"}) {
            const QJsonObject d = run.json.value(dim).toObject();
            QVERIFY2(d.value("within_tolerance").toBool(), qPrintable(QJsonDocument(run.json).toJson()));
            QVERIFY(d.contains("mean_error") && d.contains("sd") && d.contains("max_error"));
        }
        QCOMPARE(storedRuns(), (QList<QPair<int, bool>>{{3, true}}));
        QVERIFY(QFileInfo(m_dir + "/certificate.pdf").size() > 1000);
    }

    // A lane out of calibration: the INI says the side scanners stand 150 mm higher than
    // they do, so every height comes out 150 mm too tall.
    void raisedScannersFlagTheHeight()
    {
        const QString ini = m_sim->ini();
        for (const char *key : {"HeightLeft", "HeightRight"}) {
            const int h = platform::ProfileIni::getInt(QStringLiteral("Calibration"), QLatin1String(key), 0, ini);
            QVERIFY(h > 0);
            QVERIFY(platform::ProfileIni::writeString(QStringLiteral("Calibration"), QLatin1String(key),
                                                      QString::number(h + 150), ini));
        }
        Run run;
        QVERIFY(verify(2, &run));
        QCOMPARE(run.exitCode, 8);
        const QJsonObject height = run.json.value("height").toObject();
        QVERIFY2(!height.value("within_tolerance").toBool(), qPrintable(QJsonDocument(run.json).toJson()));
        QVERIFY(height.value("mean_error").toDouble() > 100);
        QVERIFY(run.json.value("length").toObject().value("within_tolerance").toBool());
        QVERIFY(run.json.value("width").toObject().value("within_tolerance").toBool());
        QCOMPARE(storedRuns(), (QList<QPair<int, bool>>{{2, false}}));
    }
};

QTEST_GUILESS_MAIN(TestVerifyLane)
#include "tst_verify_lane.moc"
