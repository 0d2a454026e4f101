// Axle distances and curb mass end to end: the lane simulator plays the scanners, the
// axle treadle and the weighing unit; "vmeasure live --store" measures each passage as
// the station does, evaluates the axle letters, takes the curb mass from the weighing
// unit (or from the weighing program's file) and stores the record.
#include "TestPaths.h"
#include "support/LaneSimulator.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// Addresses of our own, so that other simulated lanes on this machine do not answer.
const char *const kLeft = "127.0.88.3";
const char *const kRight = "127.0.88.4";
const char *const kFront = "127.0.88.5";
const char *const kLocal = "127.0.88.1";
// Every passage in these tests is driven at this one speed, handed to the simulator's drive call.
constexpr int kSpeed = 1000;

} // namespace

// Each test gets a fresh temporary root with a lane simulator prepared and started in it.
// measure() runs the station program against that lane, and the helpers check what it returned and
// stored.
class TestStoreLane : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_root;
    // The "rt" folder under the temporary root. It is the data root, holds the config folder and
    // the station working directory, and receives the simulator's truth.jsonl.
    QString m_dir;
    std::unique_ptr<LaneSimulator> m_sim;

    QString writeForm()
    {
        // There is no serial and no measured values here. Only this plate is counted by
        // storedRows, so the form must keep it.
        const QJsonObject o{{"le_plateNo", "粤B00001"}, {"cb_VehicleType", "X99 其他"}, {"le_VIN", "LTEST000000000001"},
                            {"le_VehicleOwner", "测试"}, {"cb_CheckType", 0}, {"le_surveyor", "admin"},
                            {"le_length", "10000"}, {"le_width", "2500"}, {"le_height", "3500"},
                            {"le_TotalWeight", "10000"}};
        // Every call rewrites the same file, so each measure() run reads a fresh copy.
        const QString path = m_dir + "/form.json";
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(o).toJson());
        return path;
    }

    // Runs "vmeasure live --store" for the vehicles, driving each once the station is
    // armed; returns one JSON object per passage and the truth lines the simulator wrote.
    bool measure(const QStringList &vehicles, QList<QJsonObject> *results, QList<QJsonObject> *truths)
    {
        QProcess vm;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The data root and XDG_CONFIG_HOME both point into m_dir, so vmeasure reads the settings
        // and database prepared there instead of the user's own.
        env.insert("LANE_DATA_ROOT", m_dir);
        env.insert("XDG_CONFIG_HOME", m_dir + "/config");
        vm.setProcessEnvironment(env);
        vm.setWorkingDirectory(m_dir + "/station");
        vm.start(QStringLiteral(LANE_BIN_DIR "/vmeasure"),
                 {"live", "--count", QString::number(vehicles.size()), "--json", "--timeout", "180", "--form",
                  writeForm(), "--store"});
        if (!vm.waitForStarted(10000))
            return false;
        QByteArray err;
        for (int i = 0; i < vehicles.size(); ++i) {
            // err accumulates across passages, so vehicle i is driven only once i+1 arming lines
            // have appeared. For example, the second vehicle waits for the second "armed" line. An
            // exited process also ends the wait, and that case is rejected below.
            const bool armed = QTest::qWaitFor([&] {
                err += vm.readAllStandardError();
                // Exactly the arming line ("armed idle: …" reports the passage before).
                return err.count("vmeasure live: armed\n") > i || vm.state() == QProcess::NotRunning;
            }, 120000);
            if (!armed || vm.state() == QProcess::NotRunning) {
                qWarning().noquote() << err;
                return false;
            }
            m_sim->drive(vehicles[i], kSpeed);
        }
        // This is a single overall limit for all passages. On timeout the process is killed and
        // the run fails.
        if (!vm.waitForFinished(300000)) {
            vm.kill();
            vm.waitForFinished();
            return false;
        }
        err += vm.readAllStandardError();
        // A nonzero exit is only logged here. The return value below turns it into a failure.
        if (vm.exitCode() != 0)
            qWarning().noquote() << err;
        // Standard output holds one JSON object per line, one per passage. Blank lines are
        // skipped.
        for (const QByteArray &line : vm.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                results->append(QJsonDocument::fromJson(line).object());
        (void)QTest::qWaitFor([&] {
            QFile t(m_dir + "/truth.jsonl");
            return t.open(QIODevice::ReadOnly) && t.readAll().count('\n') >= truths->size() + vehicles.size();
        }, 60000);
        QFile t(m_dir + "/truth.jsonl");
        if (!t.open(QIODevice::ReadOnly))
            return false;
        const QList<QByteArray> lines = t.readAll().trimmed().split('\n');
        // The whole file replaces truths, so truths[i] lines up with the i-th passage of this run.
        truths->clear();
        for (const QByteArray &l : lines)
            truths->append(QJsonDocument::fromJson(l).object());
        // Success needs exit code 0 and exactly one result per vehicle.
        return vm.exitCode() == 0 && results->size() == vehicles.size();
    }

    int storedRows()
    {
        // The value stays -1 when the database cannot be opened or the query fails, which sets
        // that apart from zero stored rows.
        int n = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
            db.setDatabaseName(m_dir + "/database/database.db");
            QSqlQuery q(db);
            if (db.open() && q.exec("select count(*) from MEASURE where carnumber = '粤B00001'") && q.next())
                n = q.value(0).toInt();
        }
        // This runs after the block so the QSqlDatabase handle is gone first. Otherwise Qt reports
        // the connection as still in use.
        QSqlDatabase::removeDatabase("check");
        return n;
    }

    // The record must be stored. Each of the four le_AxisDisN_m fields must lie within 100 of the
    // matching truth gap, and fields beyond the truth's gap count must be empty. For example,
    // truth [5000, 1300] needs fields 1 and 2 within ±100 and fields 3 and 4 empty.
    void checkAxles(const QJsonObject &result, const QJsonObject &truth)
    {
        const QJsonObject store = result.value("store").toObject();
        QVERIFY2(store.value("stored").toBool(), qPrintable(QJsonDocument(store).toJson()));
        const QJsonObject form = store.value("form").toObject();
        const QJsonArray axles = truth.value("axleDistances").toArray();
        QVERIFY(!axles.isEmpty());
        QStringList seen;
        // These values are collected only for the log line below.
        for (int n = 0; n < 4; ++n)
            seen << form.value(QStringLiteral("le_AxisDis%1_m").arg(n + 1)).toString();
        qInfo().noquote() << truth.value("vehicle").toString() << "axle distances" << seen.join(' ') << "truth"
                          << QJsonDocument(axles).toJson(QJsonDocument::Compact) << "curb mass"
                          << form.value("le_TotalWeight_m").toString() << "truth" << truth.value("curbMass").toInt();
        for (int n = 0; n < 4; ++n) {
            const QString field = form.value(QStringLiteral("le_AxisDis%1_m").arg(n + 1)).toString();
            if (n >= axles.size()) {
                QVERIFY2(field.isEmpty(), qPrintable(field));
                continue;
            }
            bool ok = false;
            const int measured = field.toInt(&ok);
            const int trueGap = axles[n].toInt();
            // A non-numeric field fails through ok even when its value happens to be close.
            QVERIFY2(ok && std::abs(measured - trueGap) <= 100,
                     qPrintable(QStringLiteral("%1 axle distance %2: %3, truth %4")
                                    .arg(truth.value("vehicle").toString()).arg(n + 1).arg(field).arg(trueGap)));
        }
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
        // The station's own address comes first, then the left, right and front scanner addresses.
        QVERIFY(m_sim->prepare({QLatin1String(kLocal), QLatin1String(kLeft), QLatin1String(kRight), QLatin1String(kFront)}));
        QVERIFY(m_sim->start());
    }
    void cleanup()
    {
        // The simulator is destroyed before the temporary root that holds its folder.
        m_sim.reset();
        m_root.reset();
    }

    // Three vehicles as "X99 其他" (a plain vehicle: every gap is an axle distance), the
    // curb mass from the weighing unit.
    void axleDistancesAndUnitWeight()
    {
        QList<QJsonObject> results, truths;
        // Results and truths pair up by passage order.
        QVERIFY(measure({"boxtruck", "bus", "boxsemi"}, &results, &truths));
        QCOMPARE(truths.size(), 3);
        for (int i = 0; i < 3; ++i) {
            checkAxles(results[i], truths[i]);
            const QJsonObject form = results[i].value("store").toObject().value("form").toObject();
            QCOMPARE(form.value("le_TotalWeight_m").toString(), QString::number(truths[i].value("curbMass").toInt()));
        }
        // One stored row per driven vehicle, counted by this test's plate.
        QCOMPARE(storedRows(), 3);
    }

    // Without automatic reading the curb mass comes from the weighing program's file.
    void weightFromFile()
    {
        // This turns off reading from the weighing unit, so the curb mass must come from the
        // weighing program's file.
        m_sim->setStation("CheckWeight", "0");
        QList<QJsonObject> results, truths;
        QVERIFY(measure({"bus"}, &results, &truths));
        const QJsonObject form = results[0].value("store").toObject().value("form").toObject();
        // With one vehicle, the last truth line is this passage.
        QCOMPARE(form.value("le_TotalWeight_m").toString(), QString::number(truths.last().value("curbMass").toInt()));
        checkAxles(results[0], truths.last());
    }
};

QTEST_GUILESS_MAIN(TestStoreLane)
#include "tst_store_lane.moc"
