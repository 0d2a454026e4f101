// The serial devices on pseudo-terminals, read through the slave side the way the station
// opens its COM ports: the curtain's Modbus answers and 34-byte messages, the distance
// sensor's digits, the axle treadle's letters, the weighing unit's frames.
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/SerialDevices.h"
#include "tools/lanesim/Wire.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace lanesim;

namespace {

// The station's end of a line: the linked device opened raw and non-blocking.
struct Port
{
    int fd = -1;
    QByteArray input;
    explicit Port(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        if (fd >= 0 && ::tcgetattr(fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(fd, TCSANOW, &tio);
        }
    }
    ~Port()
    {
        if (fd >= 0)
            ::close(fd);
    }
    void pump()
    {
        char buf[1024];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            input += QByteArray(buf, int(n));
    }
    // Waits (running the event loop) until `count` bytes are held; returns them.
    QByteArray take(int count)
    {
        // A short result fails the caller's comparison.
        static_cast<void>(QTest::qWaitFor([&] { pump(); return input.size() >= count; }, 5000));
        const QByteArray out = input.left(count);
        input.remove(0, out.size());
        return out;
    }
    // The next whole weighing frame: the unit paces its bytes at 4800 baud, so the line may
    // be read in the middle of one.
    QByteArray takeFrame()
    {
        static_cast<void>(QTest::qWaitFor([&] {
            pump();
            const int stx = input.indexOf('\x02');
            if (stx > 0)
                input.remove(0, stx);
            return stx >= 0 && input.size() >= 12;
        }, 5000));
        const QByteArray out = input.left(12);
        input.remove(0, out.size());
        return out;
    }
    void write(const QByteArray &b) { QCOMPARE(::write(fd, b.constData(), size_t(b.size())), ssize_t(b.size())); }
    void drain()
    {
        QTest::qWait(50);
        pump();
        input.clear();
    }
};

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

class TestSimSerial : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_world = std::make_unique<LaneWorld>(); }

    void curtainModbusAndMessages()
    {
        CurtainEmulator curtain(*m_world);
        QVERIFY(curtain.open(m_dir.filePath(QStringLiteral("COM7"))));
        Port port(m_dir.filePath(QStringLiteral("COM7")));
        QVERIFY(port.fd >= 0);
        // Not streaming before it is configured.
        curtain.scan(0);
        QVERIFY(!QTest::qWaitFor([&] { port.pump(); return !port.input.isEmpty(); }, 100));

        const QByteArray r1 = hex("01100048000810" "0102030405060708090A0B0C0D0E0F10" "6080");
        const QByteArray r2 = hex("01100084000204060000" "00FAB4");
        const QByteArray r3 = hex("01050000FF008C3A");
        port.write(r1 + r1);
        QCOMPARE(port.take(8), hex("01100048000841D9"));
        QCOMPARE(port.take(8), hex("01100048000841D9"));
        port.write(r2);
        QCOMPARE(port.take(8), hex("01100084000201E1"));
        QVERIFY(!curtain.streaming());
        port.write(r3);
        QCOMPARE(port.take(8), r3); // function 5 is answered with the request itself
        QVERIFY(curtain.streaming());
        QCOMPARE(curtain.requestsSeen(), 4);

        // Empty lane: every beam free, 12 beam bytes of 0xFF from offset 3.
        curtain.scan(0);
        QByteArray m = port.take(34);
        QCOMPARE(m.size(), 34);
        QCOMPARE(m.left(3), QByteArray(" \x01\x00", 3));
        QCOMPARE(m.mid(3, 12), QByteArray(12, '\xFF'));
        QCOMPARE(m.mid(15), QByteArray(19, '\0'));

        // The kingpin of a semi-trailer in the curtain: the 92 middle beams interrupted.
        const lanemodel::Vehicle semi = lanemodel::catalogueVehicle(QStringLiteral("boxsemi"));
        m_world->approach = 0;
        const double travel = semi.kingpinS - semi.frontS(); // the motion starts at the mirrors
        m_world->startPassage(semi, 1000, {lanemodel::MotionSegment{travel / 1000, 1000, 0}}, -100);
        curtain.scan(0);
        m = port.take(34);
        QCOMPARE(m.mid(3, 12), QByteArray("\xC0" + QByteArray(10, '\0') + "\x03"));
        QVERIFY(!m.mid(1).contains(' ')); // nothing inside a message looks like its start

        // Body without the kingpin: four beams at each end of the band interrupted.
        m_world->startPassage(semi, 1000, {lanemodel::MotionSegment{1.0, 1000, 0}}, -100);
        curtain.scan(0);
        m = port.take(34);
        QCOMPARE(m.mid(3, 12), QByteArray("\x0F" + QByteArray(10, '\xFF') + "\xF0"));

        // The stop byte ends the output.
        port.write(QByteArray(30, '\x04'));
        QVERIFY(QTest::qWaitFor([&] { return !curtain.streaming(); }, 5000));
        port.drain();
        curtain.scan(0);
        QVERIFY(!QTest::qWaitFor([&] { port.pump(); return !port.input.isEmpty(); }, 100));
    }

    void distanceSensorDigits()
    {
        OdsEmulator ods(*m_world);
        QVERIFY(ods.open(m_dir.filePath(QStringLiteral("COM2"))));
        Port port(m_dir.filePath(QStringLiteral("COM2")));
        // A van standing 9 m in front of the sensor.
        m_world->approach = 0;
        const lanemodel::Vehicle van = lanemodel::catalogueVehicle(QStringLiteral("van"));
        m_world->startPassage(van, 1000, {lanemodel::MotionSegment{(m_world->lane.sidePlane - 9000) / 1000.0, 1000, 0}},
                              m_world->clock() - 100);
        port.drain();
        const QByteArray m = port.take(7);
        QCOMPARE(m, QByteArray("009000\r"));
    }

    void axleLetters()
    {
        AxleMeterEmulator axle(*m_world);
        QVERIFY(axle.open(m_dir.filePath(QStringLiteral("COM3"))));
        Port port(m_dir.filePath(QStringLiteral("COM3")));
        // A two-axle car driven fast over the treadle: press, centre, release per axle.
        m_world->startPassage(lanemodel::catalogueVehicle(QStringLiteral("car")), 8000, {}, m_world->clock());
        QCOMPARE(port.take(6), QByteArray("BCABCA"));
    }

    void axleLettersRollingBack()
    {
        AxleMeterEmulator axle(*m_world);
        QVERIFY(axle.open(m_dir.filePath(QStringLiteral("COM3"))));
        Port port(m_dir.filePath(QStringLiteral("COM3")));
        // The front axle passes the treadle, the car rolls back over it, then drives on.
        m_world->approach = 0;
        const lanemodel::Vehicle car = lanemodel::catalogueVehicle(QStringLiteral("car"));
        const double frontAxle = car.axles.front().s;
        const std::vector<lanemodel::MotionSegment> motion{
            {(frontAxle + 300) / 3000, 3000, 0},   // axle 300 mm past the treadle
            {0.2, -3000, 0},                       // 600 mm back: 300 before it
            {0.5, 3000, 0},                        // forward again, 1200 mm
        };
        m_world->startPassage(car, 3000, motion, m_world->clock());
        // The treadle cannot tell the direction: rolling back presses it the same way.
        QCOMPARE(port.take(9), QByteArray("BCABCABCA"));
    }

    void weighingFrames()
    {
        WeighingEmulator weighing(*m_world);
        QVERIFY(weighing.open(m_dir.filePath(QStringLiteral("COM5"))));
        Port port(m_dir.filePath(QStringLiteral("COM5")));
        port.drain();
        QCOMPARE(port.takeFrame(), QByteArray("\x02+00000001B\x03"));
        // A bus that has driven all the way onto the platform.
        m_world->approach = 0;
        m_world->startPassage(lanemodel::catalogueVehicle(QStringLiteral("bus")), 1000,
                              {lanemodel::MotionSegment{13, 1000, 0}}, m_world->clock() - 100);
        port.drain();
        const QByteArray f = port.takeFrame();
        QCOMPARE(f, weighingFrame(12500));
        QCOMPARE(f.mid(1, 8), QByteArray("+0125000"));
    }

    void weighingFrameLayout() { QCOMPARE(weighingFrame(12345), QByteArray("\x02+0123450" "1A\x03")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<LaneWorld> m_world;
};

QTEST_GUILESS_MAIN(TestSimSerial)
#include "tst_sim_serial.moc"
