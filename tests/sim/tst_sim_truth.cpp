// Ground truth is exact: a box vehicle driven through the simulated lane, its length,
// width and height recomputed from nothing but the bytes of the three ROD4 scanners'
// telegrams, decoded and placed in the lane the way the station does it.
#include "tools/lanesim/Emulators.h"
#include "tools/lanesim/LaneWorld.h"

#include <QTcpSocket>
#include <QtTest>
#include <cmath>

using namespace lanesim;

namespace {

// One beam step of 0.36 degrees in radians, about 0.0062832, so 1 / kStep is about 159.155 beams
// per radian.
constexpr double kStep = 0.36 * 3.14159265358979323846 / 180.0;
// Angle of beam k: beam 0 lies at -5.04 degrees, so beam 14 is at 0 and beam 264 at 90 degrees.
double theta(int k)
{
    return -5.04 * 3.14159265358979323846 / 180.0 + k * kStep;
}

// One client of a ROD4 emulator: the socket reads its telegrams, input buffers bytes not yet
// consumed, and [start, end) is the beam range requested with the CS command, which fixes the
// payload length that nextData and decode expect.
struct Scanner
{
    std::unique_ptr<Rod4Emulator> emulator;
    QTcpSocket socket;
    // Holds any partial telegram between calls, so a telegram split across reads is completed by
    // the next readAll.
    QByteArray input;
    int start = 0, end = 0;

    // The payload of the next data telegram (replies to commands are shorter and skipped).
    QByteArray nextData()
    {
        // A data telegram has a 15-character header and 6 characters per beam; for 100 beams that
        // is 615 characters, longer than any command reply.
        const int minimum = 15 + 6 * (end - start);
        for (;;) {
            int stx = int(input.indexOf('\x02'));
            // ETX is searched only after the STX found, so an ETX left over from earlier bytes
            // cannot close the wrong telegram.
            int etx = stx >= 0 ? int(input.indexOf('\x03', stx)) : -1;
            if (etx < 0) {
                // Waits up to 5 s for more bytes; on a timeout the payload is empty.
                if (!QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000))
                    return {};
                input += socket.readAll();
                continue;
            }
            const QByteArray p = input.mid(stx + 1, etx - stx - 1);
            // Drops everything up to and including ETX, also any stray bytes before STX, so the
            // next search starts on fresh data.
            input.remove(0, etx + 1);
            if (p.size() >= minimum)
                return p;
        }
    }
    // Distances at the station's fixed positions: 15 + 6 i, five characters each.
    std::vector<int> decode(const QByteArray &p) const
    {
        // One value per requested beam; a field that is blank or not a number reads as 0, which
        // the callers treat as no return or as no change from background.
        std::vector<int> d;
        for (int i = 0; i < end - start; ++i)
            d.push_back(p.mid(15 + 6 * i, 5).trimmed().toInt() % 65536);
        return d;
    }
};

} // namespace

// Drives three emulated scanners through one simulated passage and measures the box from their
// decoded telegrams only, comparing against the vehicle's truth within 2 mm.
class TestSimTruth : public QObject
{
    Q_OBJECT

private slots:
    // Hides the simulator's info logging so the test output stays readable.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("lanesim.info=false")); }

    void boxVehicleFromTelegrams_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("box truck") << 6000.0 << 2400.0 << 3000.0;
        QTest::newRow("small van") << 4200.0 << 1900.0 << 2100.0;
    }
    void boxVehicleFromTelegrams()
    {
        QFETCH(double, length);
        QFETCH(double, width);
        QFETCH(double, height);
        // The world is declared before the scanners so it outlives the emulators whose callbacks
        // capture it by reference.
        LaneWorld world;
        const lanemodel::Vehicle vehicle = lanemodel::boxVehicle(length, width, height, false);

        Scanner left, right, front;
        // Each emulator fills the range vector for time t and beams a to b from the world: the
        // side scanners through sideRanges with true for left, the front one through frontRanges.
        left.emulator = std::make_unique<Rod4Emulator>(
            QStringLiteral("left"), [&](double t, int a, int b, std::vector<uint16_t> &o) { world.sideRanges(true, t, a, b, o); });
        right.emulator = std::make_unique<Rod4Emulator>(
            QStringLiteral("right"), [&](double t, int a, int b, std::vector<uint16_t> &o) { world.sideRanges(false, t, a, b, o); });
        front.emulator = std::make_unique<Rod4Emulator>(
            QStringLiteral("front"), [&](double t, int a, int b, std::vector<uint16_t> &o) { world.frontRanges(t, a, b, o); });
        // Both side scanners cover the lane's beam range, so the left start is valid for decoding
        // right-hand beams too.
        left.start = right.start = world.lane.start;
        left.end = right.end = world.lane.end;
        front.start = world.layout.frontStart;
        front.end = world.layout.frontEnd;
        // Each emulator listens on a free local port; the client then sends a CS telegram with its
        // start and end beams followed by M+, and every step must succeed within 5 s.
        for (Scanner *s : {&left, &right, &front}) {
            QVERIFY(s->emulator->listen(QHostAddress::LocalHost, 0));
            s->socket.connectToHost(QHostAddress::LocalHost, s->emulator->port());
            QVERIFY(s->socket.waitForConnected(5000));
            s->socket.write("\x02" "CS 1 " + QByteArray::number(s->start) + ' ' + QByteArray::number(s->end)
                            + " 0 0\x03\x02M+\x03");
            QVERIFY(s->socket.waitForBytesWritten(5000));
        }
        // Let the commands arrive before the first scan.
        QVERIFY(QTest::qWaitFor([&] { return left.input.size() + left.socket.bytesAvailable() >= 24
                                          && front.socket.bytesAvailable() >= 24
                                          && right.socket.bytesAvailable() >= 24; }, 5000));

        // 1000 mm/s from 3000 mm before the side scanners: the front reaches them at scan
        // 75 and the rear leaves them after scan 75 + 25 * length / 1000.
        world.startPassage(vehicle, 1000, {}, 0.0);
        // Scans run at 25 per second; the extra scan includes the instant at the end of the
        // motion.
        const int scans = int(world.passage()->motion->duration() * 25) + 1;

        // The front scanner's background as the station builds it from FrontX and FrontY.
        const int fx = world.layout.frontDetectAlong, fy = world.layout.frontDetectDepth;
        // Beam index, relative to front.start, where the background switches from the depth wall
        // to the along wall; the arctangent is turned from radians into beams by 159.155, which is
        // 1 / kStep.
        const int corner = int(std::atan(double(fx) / fy) * 159.155) - front.start + 265;
        std::vector<int> frontBackground;
        for (int i = 0; i < front.end - front.start; ++i) {
            const int k = front.start + i;
            // Beams before the corner see the wall at depth fy, the others the wall at distance fx
            // along the lane, each range being that distance over the beam's sine or cosine.
            frontBackground.push_back(i < corner ? int(fy / std::sin(theta(k))) : -int(fx / std::cos(theta(k))));
        }

        // Side backgrounds are taken from scan 0, when the vehicle has not yet reached the side
        // scanners.
        std::vector<int> leftBackground, rightBackground;
        int firstPosition = -1, lastPosition = -1;
        double maxLeftX = -1e9, maxRightX = -1e9, maxHeight = 0;
        for (int n = 0; n < scans; ++n) {
            const double t = n / 25.0;
            // All three scanners are scanned for the same t before any is read, so the three
            // telegrams in a round describe one instant.
            left.emulator->scan(t);
            right.emulator->scan(t);
            front.emulator->scan(t);
            const std::vector<int> l = left.decode(left.nextData());
            const std::vector<int> r = right.decode(right.nextData());
            const std::vector<int> f = front.decode(front.nextData());
            // A short or empty payload would leave fewer distances than beams.
            QCOMPARE(int(l.size()), left.end - left.start);
            if (n == 0) { // the vehicle is still outside the side scanners' plane
                leftBackground = l;
                rightBackground = r;
            }
            // Front position: nearest vehicle beam along the lane.
            double position = 1e9;
            int frontBeams = 0;
            for (size_t i = 0; i < f.size(); ++i) {
                const int d = f[i];
                // A beam counts only if it is more than 50 mm nearer than the background and not
                // 0.
                if (frontBackground[i] - d <= 50 || d == 0)
                    continue;
                // kd is the arc between neighbouring beams at distance d (3000 mm gives about 18.8
                // mm); a larger jump to a neighbour marks an edge beam, which is skipped.
                const double kd = d * 0.006283185;
                const bool steadyBefore = i == 0 || kd > std::abs(d - f[i - 1]);
                const bool steadyAfter = i + 1 == f.size() || kd > std::abs(d - f[i + 1]);
                if (!steadyBefore || !steadyAfter)
                    continue;
                ++frontBeams;
                // The along-lane distance of a hit is |d cos theta|; the smallest over all beams
                // is the vehicle's nearest point to the front scanner.
                position = std::min(position, std::fabs(d * std::cos(theta(front.start + int(i)))));
            }
            QVERIFY2(frontBeams >= 3, "the front scanner sees the vehicle all through the passage");

            // Only left hits are counted; they decide whether the body is inside the side
            // scanners' plane in this scan.
            int leftBeams = 0;
            for (bool isLeft : {true, false}) {
                const std::vector<int> &d = isLeft ? l : r;
                const std::vector<int> &b = isLeft ? leftBackground : rightBackground;
                const double offset = isLeft ? world.lane.offsetLeft : world.lane.offsetRight;
                const double mount = isLeft ? world.lane.heightLeft : world.lane.heightRight;
                for (size_t i = 0; i < d.size(); ++i) {
                    // Side hits need more than 100 mm of difference from the background, twice the
                    // front threshold.
                    if (b[i] - d[i] <= 100)
                        continue;
                    const double th = theta(left.start + int(i));
                    // Lateral position from the scanner's mount: the right side's sign is flipped
                    // and stored negated as maxRightX, so the width is the sum of both maxima.
                    const double x = (isLeft ? 1 : -1) * d[i] * std::cos(th) - offset;
                    // Height is the mount height less the beam's vertical drop d sin theta.
                    const double h = mount - d[i] * std::sin(th);
                    if (isLeft) {
                        ++leftBeams;
                        maxLeftX = std::max(maxLeftX, x);
                    } else {
                        maxRightX = std::max(maxRightX, -x);
                    }
                    maxHeight = std::max(maxHeight, h);
                }
            }
            // The front position is kept only while at least five left beams hit the body: the
            // first such scan gives firstPosition, the last gives lastPosition.
            if (leftBeams >= 5) {
                if (firstPosition < 0)
                    firstPosition = int(std::lround(position));
                lastPosition = int(std::lround(position));
            }
        }
        QVERIFY(firstPosition > 0);
        // The vehicle moves toward the front scanner, so its distance falls; first minus last is
        // the distance travelled while the body crossed the side plane.
        const double measuredLength = firstPosition - lastPosition;
        const double measuredWidth = maxLeftX + maxRightX;
        // Telegrams carry whole millimetres: the geometry agrees to within that rounding.
        QVERIFY2(std::fabs(measuredLength - vehicle.truth.length) <= 2, qPrintable(QString::number(measuredLength)));
        QVERIFY2(std::fabs(measuredWidth - vehicle.truth.width) <= 2, qPrintable(QString::number(measuredWidth)));
        QVERIFY2(std::fabs(maxHeight - vehicle.truth.height) <= 2, qPrintable(QString::number(maxHeight)));
        // Confirms boxVehicle kept the requested sizes as truth, so the checks above compare
        // against the table values.
        QCOMPARE(vehicle.truth.length, length);
        QCOMPARE(vehicle.truth.width, width);
        QCOMPARE(vehicle.truth.height, height);
    }
};

// The test needs an event loop for the sockets but no widgets.
QTEST_GUILESS_MAIN(TestSimTruth)
#include "tst_sim_truth.moc"
