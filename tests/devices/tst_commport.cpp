// CommPort and the COM-number mapping against pseudo-terminal peers.
#include "PtyPeer.h"
#include "TestStation.h"
#include "devices/CommPort.h"
#include "devices/SerialDeviceName.h"

#include <QtTest>

// init gives each test a fresh TestStation, so the INI, the native store and the COM links start
// empty and COMn resolves to a link in its own temporary folder.
class TestCommPort : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_station = std::make_unique<TestStation>(); }
    void cleanup() { m_station.reset(); }

    // Digits after an optional "COM" in any case, spaces trimmed, give the number; "COM0", words
    // and empty text all give 0.
    void comPortNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("number");
        QTest::newRow("COM7") << "COM7" << 7;
        QTest::newRow("com12") << "com12" << 12;
        QTest::newRow("plain") << "7" << 7;
        QTest::newRow("spaces") << " 2 " << 2;
        QTest::newRow("zero") << "COM0" << 0;
        QTest::newRow("words") << "serial" << 0;
        QTest::newRow("empty") << "" << 0;
    }
    void comPortNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, number);
        QCOMPARE(devices::comPortNumber(text), number);
    }

    // A null pattern removes the key, so the first two rows check the built-in mapping, one below
    // the number: COM1 to /dev/ttyS0, 7 to /dev/ttyS6. {n-1} substitutes the number less one (COM3
    // to ttyUSB2), {n} the number itself; a path or a name that is no COM port comes back
    // unchanged.
    void devicePath_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("path");
        QTest::newRow("default") << QString() << "COM1" << "/dev/ttyS0";
        QTest::newRow("default number") << QString() << "7" << "/dev/ttyS6";
        QTest::newRow("usb") << "/dev/ttyUSB{n-1}" << "COM3" << "/dev/ttyUSB2";
        QTest::newRow("simulator") << "/run/lane/dev/COM{n}" << "COM15" << "/run/lane/dev/COM15";
        QTest::newRow("path as is") << "/dev/ttyS{n-1}" << "/dev/ttyACM0" << "/dev/ttyACM0";
        QTest::newRow("not a port") << "/dev/ttyS{n-1}" << "LPT1" << "LPT1";
    }
    void devicePath()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, configured);
        QFETCH(QString, path);
        // The key goes straight into the INI file StationSettings points at, synced so that
        // serialDevicePath reads it from there.
        QSettings ini(StationSettings::iniPath(), QSettings::IniFormat);
        if (pattern.isNull())
            ini.remove(QString::fromLatin1(keys::SerialDevicePattern.path));
        else
            ini.setValue(QString::fromLatin1(keys::SerialDevicePattern.path), pattern);
        ini.sync();
        QCOMPARE(devices::serialDevicePath(configured), path);
    }

    // Only 1 to 1024 open; 0, -1 and 1025 fail even though a link to a live device exists for
    // them.
    void openPortRange_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("opens");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("-1") << -1 << false;
        QTest::newRow("1025") << 1025 << false;
        QTest::newRow("1024") << 1024 << true;
        QTest::newRow("1") << 1 << true;
    }
    void openPortRange()
    {
        QFETCH(int, number);
        QFETCH(bool, opens);
        PtyPeer peer;
        QVERIFY(peer.isValid());
        QVERIFY(m_station->mapPort(number, peer.slavePath()));
        // With true as the first argument, the monitor runs after a successful open and does not
        // after a failed one.
        CommPort port(true, 0);
        QCOMPARE(port.openPort(number, QStringLiteral("9600,8,n,1")), opens);
        QCOMPARE(port.isOpen(), opens);
        QCOMPARE(port.monitorRunning(), opens);
    }

    void openMissingPortFails()
    {
        CommPort port(true, 0);
        // Nothing is mapped to COM9, so the open fails; reads and writes on the unopened port then
        // return 0.
        QVERIFY(!port.openPort(9, QStringLiteral("9600,8,n,1")));
        QVERIFY(!port.isOpen());
        char buf[4] = {'x', 'x', 'x', 'x'};
        QCOMPARE(port.readAvailable(buf, 4, 10), 0);
        QCOMPARE(port.writeBytes("a", 1), 0);
    }

    void badSettingsTextFails()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(4, peer.slavePath()));
        CommPort port(true, 0);
        // Semicolons in place of commas make the settings text unreadable, and the open fails
        // although the device is there.
        QVERIFY(!port.openPort(4, QStringLiteral("9600;8;n;1")));
    }

    void bytesArriveBothWays()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(3, peer.slavePath()));
        CommPort port(true, 0);
        QVERIFY(port.openPort(3, 9600));
        QVERIFY(port.setQueueSizes(10240, 4800));
        QCOMPARE(port.writeBytes("\x01\x05\x00\x00\xff\x00\x8c\x3a", 8), 8);
        QCOMPARE(peer.receive(8), QByteArray("\x01\x05\x00\x00\xff\x00\x8c\x3a", 8));

        QVERIFY(peer.send(QByteArray("\x20\x01\x02\x03", 4)));
        char buf[64];
        QByteArray got;
        // The bytes may arrive in pieces, so the read loops; each read puts a NUL at buf[n], just
        // past the data.
        while (got.size() < 4) {
            const int n = port.readAvailable(buf, sizeof buf, 5000);
            QVERIFY(n > 0);
            QCOMPARE(buf[n], '\0');
            got.append(buf, n);
        }
        QCOMPARE(got, QByteArray("\x20\x01\x02\x03", 4));
    }

    void readWithoutDataReturnsZero()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(5, peer.slavePath()));
        CommPort port(true, 0);
        QVERIFY(port.openPort(5, 9600));
        char buf[8] = {'x', 'x'};
        QCOMPARE(port.readAvailable(buf, 8, 20), 0);
        // A read that finds nothing still clears the buffer's first byte.
        QCOMPARE(buf[0], '\0');
    }

    // A read with capacity n returns at most n-1 bytes and ends them with a NUL: capacity 1 gives
    // 0 bytes, then the 100 queued bytes come out as 63 with capacity 64 and the remaining 37 on
    // the next read.
    void capacityLimitsTheRead()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(6, peer.slavePath()));
        CommPort port(true, 0);
        QVERIFY(port.openPort(6, 9600));
        QVERIFY(peer.send(QByteArray(100, 'a')));
        QTRY_COMPARE_WITH_TIMEOUT(port.bytesQueued(), 100, 5000);

        char one[1] = {'x'};
        QCOMPARE(port.readAvailable(one, 1, 20), 0);
        QCOMPARE(one[0], '\0');

        char buf[64];
        QCOMPARE(port.readAvailable(buf, 64, 20), 63);
        QCOMPARE(buf[63], '\0');
        QCOMPARE(port.readAvailable(buf, 64, 20), 37);
    }

    void hangUpIsSurvived()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(8, peer.slavePath()));
        CommPort port(true, 0);
        QVERIFY(port.openPort(8, 9600));
        // Keeper first, then master, so the station's side sees a hang-up; reads and a write then
        // return 0, and closePort still stops the monitor.
        peer.closeKeeper();
        peer.closeMaster();
        char buf[16];
        for (int i = 0; i < 5; ++i)
            QCOMPARE(port.readAvailable(buf, 16, 5), 0);
        QCOMPARE(port.writeBytes("x", 1), 0);
        port.closePort();
        QVERIFY(!port.isOpen());
        QVERIFY(!port.monitorRunning());
    }

    void monitorStartsAndStops()
    {
        PtyPeer peer;
        QVERIFY(m_station->mapPort(2, peer.slavePath()));
        // With false the monitor is off after open; stopMonitor fails while nothing runs, and a
        // second startMonitor fails while one already runs.
        CommPort port(false, 0);
        QVERIFY(port.openPort(2, 9600));
        QVERIFY(!port.monitorRunning());
        QVERIFY(!port.stopMonitor(100));
        QVERIFY(port.startMonitor());
        QVERIFY(!port.startMonitor());
        QVERIFY(peer.send("data"));
        QVERIFY(port.stopMonitor(100));
        QVERIFY(!port.monitorRunning());
        // Reads still work after the monitor went away.
        char buf[8];
        // The four bytes sent while the monitor ran are still there for this read.
        QCOMPARE(port.readAvailable(buf, 8, 5000), 4);
    }

private:
    std::unique_ptr<TestStation> m_station;
};

// GUI-less test main for this class.
QTEST_GUILESS_MAIN(TestCommPort)
#include "tst_commport.moc"
