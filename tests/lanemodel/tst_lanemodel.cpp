/*
 * Checks the lane simulator's geometry against known answers. A box vehicle's side beam hits,
 * mapped back to lane coordinates, are checked against its outline; an empty lane's background is
 * checked against the road; and a scripted motion is checked for the positions it gives over time.
 * The record files are checked for the stored line layout, and each catalogue vehicle for boxes
 * and a non-zero true size.
 */
#include "tools/lanemodel/Passage.h"

#include <QTemporaryDir>
#include <QTest>
#include <cmath>

using namespace lanemodel;

class TestLaneModel : public QObject
{
    Q_OBJECT

private:
    // Lane coordinates of a range as the station converts it.
    static void toLane(const LaneGeometry &lane, bool left, int k, double d, double *x, double *z)
    {
        // The beam's range `d` is split into a lateral part along cos and a drop along sin; `s`
        // mirrors the lateral part, so the left and right scanners give x on opposite sides of the
        // lane centre. For a beam pointing straight down, cos is 0 and sin 1, so x is just minus
        // the side's offset and z is the scanner height minus `d`.
        const double th = beamAngleRad(k);
        const double s = left ? 1 : -1;
        *x = s * d * std::cos(th) - (left ? lane.offsetLeft : lane.offsetRight);
        *z = (left ? lane.heightLeft : lane.heightRight) - d * std::sin(th);
    }

private Q_SLOTS:
    void boxSliceRecoversOutline_data()
    {
        QTest::addColumn<bool>("left");
        QTest::newRow("left") << true;
        QTest::newRow("right") << false;
    }

    // Ground truth check: the hits of a slice through a box body lie on its outline.
    void boxSliceRecoversOutline()
    {
        QFETCH(bool, left);
        const LaneGeometry lane;
        const Vehicle v = boxVehicle(9000, 2500, 3600, true);
        // Half of the 9000 mm length in from the side plane, so the slice crosses the body away
        // from both ends.
        const double position = lane.sidePlane - 4500; // mid-body
        double maxZ = 0, extremeX = 0;
        int hits = 0;
        // Beams that miss the vehicle are skipped, so only the vehicle's points set maxZ and
        // extremeX.
        for (int k = lane.start; k < lane.end; ++k) {
            const Hit h = sideBeam(lane, &v, left, k, position);
            if (!h.vehicle)
                continue;
            ++hits;
            double x, z;
            toLane(lane, left, k, h.distance, &x, &z);
            maxZ = std::max(maxZ, z);
            // On the right side x is negative, so the extreme is the minimum; its absolute value
            // is compared below.
            extremeX = left ? std::max(extremeX, x) : std::min(extremeX, x);
        }
        QVERIFY(hits > 20);
        // The highest hit equals the 3600 mm box height and the farthest lateral hit equals half
        // the 2500 mm width, 1250 mm, once rounded to whole millimetres.
        QCOMPARE(std::lround(maxZ), 3600L);
        QCOMPARE(std::lround(std::fabs(extremeX)), 1250L);
    }

    void emptyLaneHitsRoadOrLeg()
    {
        const LaneGeometry lane;
        const std::vector<int> bg = sideBackground(lane, true);
        // One background value per beam, from lane.start up to but excluding lane.end.
        QCOMPARE(int(bg.size()), lane.end - lane.start);
        // Beam 265 points almost straight down onto the road.
        QVERIFY(std::abs(bg.front() - 5000) <= 1);
        for (int d : bg)
            QVERIFY(d > 0 && d < lane.maxRange);
    }

    void motionStopAndRollBack()
    {
        const LaneGeometry lane;
        const Vehicle v = boxVehicle(5000, 2000, 2000, false);
        PassageOptions o;
        o.approach = 1000;
        // Segments run in order: 2 s at 1000 mm/s covers 2000 mm, 1 s at 0 stands, 1 s at -200
        // moves 200 mm back, then 10 s at 1000. The duration is 2 + 1 + 1 + 10 = 14 s.
        o.motion = {{2, 1000, 0}, {1, 0, 0}, {1, -200, 0}, {10, 1000, 0}};
        const Motion m(lane, v, o);
        const double p0 = m.positionAt(0);
        // The run starts `approach` mm beyond the side plane, and a positive speed lowers the
        // position.
        QCOMPARE(p0, lane.sidePlane + 1000);
        QCOMPARE(m.positionAt(2), p0 - 2000);
        QCOMPARE(m.positionAt(3), p0 - 2000);  // standing
        QCOMPARE(m.positionAt(4), p0 - 1800);  // rolled back 200 mm
        QCOMPARE(m.duration(), 14.0);
    }

    void recordFilesHaveStoredLayout()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const LaneGeometry lane;
        const Vehicle v = catalogueVehicle(QStringLiteral("car"));
        const QString base = dir.path() + QStringLiteral("/R20260101_100000$");
        QVERIFY(writeSideRecords(base, lane, v, PassageOptions()));
        QFile f(base + QStringLiteral("1.rec"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Written as the station's record streams write them: text mode, so the platform's
        // line end.
        const QList<QByteArray> lines = f.readAll().replace("\r\n", "\n").split('\n');
        QVERIFY(lines.size() > 10);
        QCOMPARE(lines.at(0), QByteArray("1\t265\t500\t-1708\t5000\t0"));
        // 235 tabs make 236 fields in the second line.
        QCOMPARE(lines.at(1).count('\t'), 235);
        const QList<QByteArray> frame = lines.at(2).split('\t');
        QCOMPARE(frame.size(), 239); // side, time, position, 235 ranges, the empty last field
        QCOMPARE(frame.at(0), QByteArray("1"));
        QCOMPARE(frame.last(), QByteArray());
    }

    void catalogueIsComplete()
    {
        for (const QString &name : catalogueNames()) {
            const Vehicle v = catalogueVehicle(name);
            QVERIFY2(!v.boxes.empty(), qPrintable(name));
            QVERIFY(v.truth.length > 0 && v.truth.width > 0 && v.truth.height > 0);
        }
        // A name outside the catalogue gives a vehicle with no boxes rather than failing.
        QVERIFY(catalogueVehicle(QStringLiteral("spaceship")).boxes.empty());
    }
};

QTEST_GUILESS_MAIN(TestLaneModel)
#include "tst_lanemodel.moc"
