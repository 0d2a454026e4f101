// The sensor geometry and kinematics the simulator adds to the lane model.
#include "tools/lanemodel/Sensors.h"
#include "tools/lanemodel/VehicleFile.h"

#include <QJsonDocument>

#include <QtTest>
#include <cmath>

using namespace lanemodel;

class TestSimModel : public QObject
{
    Q_OBJECT

private slots:
    void stopAndGoKinematics_data()
    {
        QTest::addColumn<double>("rollback");
        QTest::newRow("stop and go") << 0.0;
        QTest::newRow("stop, roll back 400 mm") << 400.0;
    }
    void stopAndGoKinematics()
    {
        QFETCH(double, rollback);
        const LaneGeometry lane;
        const Vehicle car = catalogueVehicle(QStringLiteral("car"));
        PassageOptions o;
        o.speed = 1200;
        // stopAndGo builds a motion at 1200 mm/s over the whole travel. It has one stop after 5000
        // mm, lasting 2 s, with the row's rollback.
        const double travel = passageTravel(car, o);
        o.motion = stopAndGo(1200, travel, {StopSpec{5000, 2.0, rollback}});
        const Motion m(lane, car, o);
        const double start = m.positionAt(0);
        // The position falls as the vehicle advances, so start minus end equals the travel.
        QCOMPARE(std::lround(start - m.positionAt(m.duration())), std::lround(travel));
        // It stands still for two seconds 5000 mm after the start.
        double standAt = -1;
        double lowest = start;
        for (double t = 0; t < m.duration(); t += 0.01) {
            const double p = m.positionAt(t);
            // The stop is the first time, in 0.01 s steps, at which the position one second later
            // is unchanged.
            if (standAt < 0 && std::fabs(p - m.positionAt(t + 1.0)) < 1e-6)
                standAt = t;
            if (t < standAt + 1.9 && standAt >= 0)
                lowest = std::min(lowest, p);
        }
        QVERIFY(standAt > 0);
        QVERIFY(std::fabs(start - m.positionAt(standAt) - 5000) < 1);
        // Rolling back raises the position (the front moves away from the front scanner).
        double highestAfter = 0;
        // In the 4 s after the stand, the highest position may exceed the stand position only by
        // the rollback, within 1 mm. That is 0 for the plain stop-and-go row.
        for (double t = standAt + 2.0; t < standAt + 6.0; t += 0.01)
            highestAfter = std::max(highestAfter, m.positionAt(t));
        QVERIFY(std::fabs(highestAfter - m.positionAt(standAt) - rollback) < 1);
    }

    void frontRod4SeesTheFrontFace()
    {
        const LaneGeometry lane;
        const SensorLayout layout;
        const Vehicle v = boxVehicle(6000, 2400, 3000, false);
        int hits = 0;
        for (int k = layout.frontStart; k < layout.frontEnd; ++k) {
            const double d = frontRod4Range(lane, layout, &v, k, 15000);
            const double th = beamAngleRad(k);
            // The beam's point lies along the lane at −d·cos θ and at a height of frontHeight −
            // d·sin θ. A hit on the front face 15 m away must lie between 400 and 3000 mm high.
            const double along = -d * std::cos(th), z = layout.frontHeight - d * std::sin(th);
            if (d > 0 && std::fabs(along - 15000) < 1e-6) {
                ++hits;
                QVERIFY(z >= 400 - 1e-6 && z <= 3000 + 1e-6);
            }
        }
        QVERIFY(hits >= 10);
        // Beams past 5 deg above the horizontal see nothing: no echo.
        QCOMPARE(frontRod4Range(lane, layout, nullptr, 528, 15000), 0.0);
    }

    void planarAndDistanceSensor()
    {
        const SensorLayout layout;
        const Vehicle v = boxVehicle(6000, 2400, 3000, false);
        // The beam that passes the vehicle's centre line 10 m along the lane.
        const double phi = std::atan2(10000.0, 0.0 - layout.planarX);
        QVERIFY(std::fabs(planarRange(layout, &v, phi, 10000) - std::hypot(10000.0, 2200.0)) < 1e-6);
        // The distance sensor returns the position while a vehicle is present and 0 without one.
        QCOMPARE(odsRange(layout, &v, 10000), 10000.0);
        QCOMPARE(odsRange(layout, nullptr, 10000), 0.0);
    }

    void curtainTreadleAndPlatform()
    {
        const LaneGeometry lane;
        const SensorLayout layout;
        const Vehicle semi = catalogueVehicle(QStringLiteral("boxsemi"));
        auto zeros = [&](double position) {
            const std::vector<bool> b = curtainState(lane, layout, &semi, position);
            // Counts the blocked beams, which are the true entries.
            return int(std::count(b.begin(), b.end(), true));
        };
        QCOMPARE(zeros(lane.sidePlane + 1000), 0);                      // not there yet
        QCOMPARE(zeros(lane.sidePlane - 1000), layout.curtainLowBeams);  // cab in the curtain
        QCOMPARE(zeros(lane.sidePlane - semi.kingpinS), 96);             // kingpin
        // The kingpin reading of 96 beams holds 249 mm past the kingpin and is gone at 251 mm.
        QCOMPARE(zeros(lane.sidePlane - semi.kingpinS - 249), 96);
        QCOMPARE(zeros(lane.sidePlane - semi.kingpinS - 251), layout.curtainLowBeams);

        const Vehicle car = catalogueVehicle(QStringLiteral("car"));
        const double axle = car.axles.front().s;
        // The treadle zone steps from 0 to 3 as the front axle moves from 150 mm before the side
        // plane to 150 mm past it, one zone every 100 mm.
        QCOMPARE(treadleZones(lane, layout, car, lane.sidePlane - axle + 150).front(), 0);
        QCOMPARE(treadleZones(lane, layout, car, lane.sidePlane - axle + 50).front(), 1);
        QCOMPARE(treadleZones(lane, layout, car, lane.sidePlane - axle - 50).front(), 2);
        QCOMPARE(treadleZones(lane, layout, car, lane.sidePlane - axle - 150).front(), 3);

        // The platform load is 0 with the car far away, 700 with the front axle on the platform
        // and 1400 with both axles on it.
        QCOMPARE(platformLoad(layout, &car, 30000), 0);
        QCOMPARE(platformLoad(layout, &car, lane.sidePlane - 1000), 700);  // front axle on it
        QCOMPARE(platformLoad(layout, &car, 5000), 1400);
    }

    void vehicleFromAFile()
    {
        const QByteArray json = R"({"name": "lowloader", "category": 4, "curbMass": 9000,
            "boxes": [{"s": [0, 2300], "x": [-1250, 1250], "z": [400, 3600], "kind": "cab"},
                      {"s": [2300, 14000], "x": [-1275, 1275], "z": [900, 1100], "kind": "deck"},
                      {"s": [-300, -100], "x": [1250, 1500], "z": [1900, 2300], "kind": "mirror"}],
            "axles": [9000, 1400, 10300], "kingpin": 5200})";
        Vehicle v;
        QString error;
        QVERIFY2(vehicleFromJson(QJsonDocument::fromJson(json).object(), &v, &error), qPrintable(error));
        // The length is the s extent 0…14000 of the cab and deck. Width 2550 comes from the deck's
        // ±1275, and height 3600 from the cab top. The sorted axles 1400, 9000 and 10300 give
        // distances of 7600 and 1300. The mirror's s of −300 still sets frontS.
        QCOMPARE(v.truth.length, 14000.0); // the mirror does not count
        QCOMPARE(v.truth.width, 2550.0);
        QCOMPARE(v.truth.height, 3600.0);
        QCOMPARE(v.truth.axleDistances, (std::vector<int>{7600, 1300}));
        QCOMPARE(v.truth.kingpin, 5200);
        QCOMPARE(v.truth.curbMass, 9000);
        QCOMPARE(v.kingpinLength, 500.0);
        QCOMPARE(v.frontS(), -300.0);

        // Rejected inputs: an empty object, an "s" with one value, and an unknown box kind.
        QVERIFY(!vehicleFromJson(QJsonObject(), &v, &error));
        QVERIFY(!vehicleFromJson(QJsonDocument::fromJson(R"({"boxes": [{"s": [0], "x": [0, 1], "z": [0, 1]}]})").object(),
                                 &v, &error));
        QVERIFY(!vehicleFromJson(QJsonDocument::fromJson(R"({"boxes": [{"s": [0, 1], "x": [0, 1], "z": [0, 1], "kind": "roof"}]})").object(),
                                 &v, &error));
    }
};

QTEST_GUILESS_MAIN(TestSimModel)
#include "tst_sim_model.moc"
