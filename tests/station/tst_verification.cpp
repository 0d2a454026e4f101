// A verification run summed up against the reference vehicle with the judgement's own
// tolerance, and kept in a table of its own in the station's database.
#include "StationSandbox.h"
#include "station/database/StationDatabase.h"
#include "station/database/VerificationRuns.h"
#include "station/evidence/Verification.h"

#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <cmath>

class TestVerification : public QObject
{
    Q_OBJECT

    static QVector<VerificationPassage> lengths(const QVector<int> &values)
    {
        // Each passage keeps the declared width 2500 and height 3600, so only length varies and
        // the width and height errors stay zero whenever there are passages.
        QVector<VerificationPassage> p;
        for (int v : values)
            p.append({v, 2500, 3600});
        return p;
    }

private slots:
    void summary_data()
    {
        QTest::addColumn<QVector<int>>("values");
        QTest::addColumn<int>("check");
        QTest::addColumn<double>("meanError");
        QTest::addColumn<double>("sd");
        QTest::addColumn<double>("maxError");
        QTest::addColumn<bool>("within");
        // The check type goes into the data table as an int and is turned back into CheckType in
        // summary().
        const int inUse = int(CheckType::InUse), newVehicle = int(CheckType::NewVehicle);
        // Declared length 9000: 2 % (180 mm) in use, 1 % (90 mm) for a new vehicle.
        QTest::newRow("exact") << QVector<int>{9000, 9000, 9000} << inUse << 0.0 << 0.0 << 0.0 << true;
        // The errors are 10, -10 and 30, so the mean is 10; the deviations 0, -20 and 20 square to
        // 800, and 800 / (3 - 1) = 400 gives an sd of 20, which is the sample (n - 1) form.
        QTest::newRow("spread") << QVector<int>{9010, 8990, 9030} << inUse << 10.0 << 20.0 << 30.0 << true;
        // The largest error keeps its sign.
        QTest::newRow("under") << QVector<int>{8950, 9020} << inUse << -15.0 << std::sqrt(2450.0) << -50.0 << true;
        // An error equal to the tolerance still passes, so the limit is inclusive.
        QTest::newRow("on the in-use limit") << QVector<int>{9180} << inUse << 180.0 << 0.0 << 180.0 << true;
        // The errors are 0 and 181, so the mean is 90.5; each deviation is ±90.5, and 2 × 8190.25
        // / 1 = 16380.5 is the variance; 181 > 180 fails.
        QTest::newRow("past the in-use limit") << QVector<int>{9000, 9181} << inUse << 90.5 << std::sqrt(16380.5)
                                               << 181.0 << false;
        QTest::newRow("on the new-vehicle limit") << QVector<int>{8910} << newVehicle << -90.0 << 0.0 << -90.0 << true;
        QTest::newRow("past the new-vehicle limit") << QVector<int>{9091} << newVehicle << 91.0 << 0.0 << 91.0 << false;
        // With no passages every figure is zero, yet the run does not pass.
        QTest::newRow("no passage") << QVector<int>{} << inUse << 0.0 << 0.0 << 0.0 << false;
    }

    void summary()
    {
        QFETCH(QVector<int>, values);
        QFETCH(int, check);
        // sd is compared with a margin rather than QTEST because the expected square roots are not
        // exact in double.
        QFETCH(double, sd);
        // The declared length, width and height are 9000, 2500 and 3600 mm, the same values the
        // rows' limits are worked from.
        const VerificationSummary s = summariseVerification(9000, 2500, 3600, CheckType(check), lengths(values));
        QCOMPARE(s.length.values, values);
        QTEST(s.length.meanError, "meanError");
        QVERIFY2(std::fabs(s.length.sd - sd) < 1e-9, qPrintable(QString::number(s.length.sd)));
        QTEST(s.length.maxError, "maxError");
        QTEST(s.length.withinTolerance, "within");
        QCOMPARE(s.length.tolerance, check == int(CheckType::NewVehicle) ? 90.0 : 180.0);
        // Width and height are exact whenever there are passages.
        QCOMPARE(s.width.withinTolerance, !values.isEmpty());
        // The whole run passes only when length is within tolerance and there is at least one
        // passage, because width and height always pass here.
        QCOMPARE(s.withinTolerance(), s.length.withinTolerance && !values.isEmpty());
    }

    // Below 5000 mm the absolute tolerance is the larger one: 100 mm in use on 2500.
    void absoluteToleranceForSmallValues()
    {
        // The width errors are 100 and 101; 2 % of 2500 is only 50, so the 100 mm floor applies
        // and 101 fails it.
        const VerificationSummary s =
            summariseVerification(9000, 2500, 3600, CheckType::InUse, {{9000, 2600, 3600}, {9000, 2601, 3600}});
        QCOMPARE(s.width.tolerance, 100.0);
        QVERIFY(!s.width.withinTolerance);
        QCOMPARE(s.width.maxError, 101.0);
    }

    void json()
    {
        const VerificationSummary s =
            summariseVerification(9000, 2500, 3600, CheckType::InUse, {{9010, 2490, 3750}, {8990, 2510, 3740}});
        const QJsonObject o = verificationJson(s);
        const QJsonArray passages = o.value("passages").toArray();
        QCOMPARE(passages.size(), 2);
        QCOMPARE(passages[1].toObject(), (QJsonObject{{"length", 8990}, {"width", 2510}, {"height", 3740}}));
        const QJsonObject h = o.value("height").toObject();
        QCOMPARE(h.value("mean_error").toDouble(), 145.0);
        QCOMPARE(h.value("max_error").toDouble(), 150.0);
        QCOMPARE(h.value("within_tolerance").toBool(), false);
        QCOMPARE(o.value("length").toObject().value("within_tolerance").toBool(), true);
        // QJsonObject::keys() comes back sorted, so the per-dimension object holds exactly these
        // four fields.
        QCOMPARE(o.value("width").toObject().keys(), (QStringList{"max_error", "mean_error", "sd", "within_tolerance"}));
    }

    // An existing station database gains the table at the first run; the others stay.
    void storedBesideTheOtherTables()
    {
        StationSandbox sandbox;
        QVERIFY(StationDatabase::open());
        QStringList before = QSqlDatabase::database().tables();
        QVERIFY(!before.contains("VERIFICATION"));

        VerificationRun run;
        run.time = QDateTime(QDate(2026, 1, 2), QTime(9, 30, 5));
        run.worker = QStringLiteral("张工");
        run.dept = QStringLiteral("XX检测站");
        run.linecode = QStringLiteral("01");
        run.category = 0;
        // NewVehicle is stored as IsNewVehicle 1, and the height failure from the json case makes
        // passed 0.
        run.summary = summariseVerification(9000, 2500, 3600, CheckType::NewVehicle, {{9010, 2490, 3750}, {8990, 2510, 3740}});
        QString error;
        const qint64 first = storeVerificationRun(run, &error);
        QVERIFY2(first > 0, qPrintable(error));
        const qint64 second = storeVerificationRun(run, &error);
        // Storing the same run twice is not refused; it gets the next id.
        QCOMPARE(second, first + 1);

        QStringList after = QSqlDatabase::database().tables();
        // removeAll returns how many entries it removed, so this checks the table was added
        // exactly once.
        QVERIFY(after.removeAll("VERIFICATION") == 1);
        after.removeAll("sqlite_sequence"); // SQLite's own, for the autoincrement
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        QCOMPARE(after, before);
        QSqlQuery count("select count(*) from MEASURE");
        QVERIFY(count.next());
        // The count of two shows that storing verification runs writes nothing into MEASURE.
        QCOMPARE(count.value(0).toInt(), 2); // the first-run rows, untouched

        QSqlQuery q;
        QVERIFY(q.exec(QStringLiteral("select * from VERIFICATION where id = %1").arg(first)) && q.next());
        const QSqlRecord r = q.record();
        // The time is stored as text in "yyyy-MM-dd HH:mm:ss" form.
        QCOMPARE(r.value("time").toString(), QStringLiteral("2026-01-02 09:30:05"));
        QCOMPARE(r.value("worker").toString(), QStringLiteral("张工"));
        QCOMPARE(r.value("dept").toString(), QStringLiteral("XX检测站"));
        QCOMPARE(r.value("IsNewVehicle").toInt(), 1);
        QCOMPARE(r.value("passages").toInt(), 2);
        QCOMPARE(r.value("height_man").toDouble(), 3600.0);
        // The passage values are joined with ';' in passage order.
        QCOMPARE(r.value("lengths").toString(), QStringLiteral("9010;8990"));
        QCOMPARE(r.value("heights").toString(), QStringLiteral("3750;3740"));
        QCOMPARE(r.value("height_mean").toDouble(), 145.0);
        QCOMPARE(r.value("height_max").toDouble(), 150.0);
        QCOMPARE(r.value("height_ok").toInt(), 0);
        QCOMPARE(r.value("length_ok").toInt(), 1);
        QCOMPARE(r.value("passed").toInt(), 0);
        StationDatabase::close();
    }
};

// The test runs under a QCoreApplication, so it needs no display.
QTEST_GUILESS_MAIN(TestVerification)
#include "tst_verification.moc"
