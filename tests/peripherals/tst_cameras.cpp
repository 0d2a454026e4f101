// The cameras: the connection record, and the camera service over HTTP against the
// simulated lane's cameras on 127.0.0.31/.32 (healthy, wrong password, off, hanging,
// broken, oversized, absent).
#include "integration/HttpCameraClient.h"
#include "integration/StationCameraService.h"
#include "platform/DrivePathMap.h"
#include "tools/lanesim/CameraEmulator.h"

#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using lanesim::CameraEmulator;

class TestCameras : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::unique_ptr<CameraEmulator> m_cam[2];
    // Stays 0 until init finds a port both addresses could bind.
    quint16 m_port = 0;

    // The default password matches the credentials init gives both emulators. Passing another one
    // makes the service's login wrong.
    CameraSettings settings(const QByteArray &password = "qoriva") const
    {
        return CameraSettings{"127.0.0.31", "127.0.0.32", "admin", password};
    }
    HttpCameraSettings http() const
    {
        HttpCameraSettings s;
        // Only the port is filled in here. {address} stays in the pattern for each camera's own
        // address.
        s.urlPattern = QStringLiteral("http://{address}:%1/snapshot.jpg").arg(m_port);
        s.intervalMs = 50;
        s.timeoutMs = 2000; // long enough for a loaded machine; "hang" waits it out once
        // 1 MiB, far below the 100 MB that the "huge" fault answers with.
        s.maxBytes = 1024 * 1024;
        return s;
    }
    // Gives both emulators a scene and waits until each has a picture to serve, so a test never
    // starts against an empty camera.
    void paint()
    {
        for (int i = 0; i < 2; ++i) {
            lanesim::CameraScene s;
            s.camera = i + 1;
            s.time = QDateTime::currentDateTime();
            s.vehicle = true;
            s.distance = 6000;
            s.width = 2500;
            s.height = 3200;
            s.plate = QStringLiteral("苏E12345");
            s.name = i == 0 ? QStringLiteral("一号相机") : QStringLiteral("二号相机");
            m_cam[i]->paint(s);
        }
        QTRY_VERIFY(!m_cam[0]->picture().isEmpty() && !m_cam[1]->picture().isEmpty());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        // Snapshot paths are built under this data root, which keeps them inside the temporary
        // directory.
        platform::DrivePathMap::setDataRoot(m_root.path());
    }
    void init()
    {
        // Both cameras on one free port, each on its own address.
        m_port = 0;
        // Port 0 lets the system choose one for camera 1, and camera 2 must then get the same port
        // on its own address. If it cannot, both emulators are rebuilt and tried again, up to 20
        // times.
        for (int attempt = 0; attempt < 20 && !m_port; ++attempt) {
            for (int i = 0; i < 2; ++i) {
                m_cam[i] = std::make_unique<CameraEmulator>(i + 1);
                m_cam[i]->setCredentials("admin", "qoriva");
            }
            if (!m_cam[0]->listen(QHostAddress("127.0.0.31"), 0))
                continue;
            const quint16 port = m_cam[0]->port();
            if (m_cam[1]->listen(QHostAddress("127.0.0.32"), port))
                m_port = port;
        }
        QVERIFY(m_port);
        paint();
        // Removes the previous test's snapshots, so the exists() checks only see what this test
        // wrote.
        QFile::remove(StationCameraService::snapshotPath(1));
        QFile::remove(StationCameraService::snapshotPath(2));
    }
    void cleanup()
    {
        // Destroying the emulators frees the port before the next init binds again.
        m_cam[0].reset();
        m_cam[1].reset();
    }

    // Checks the fixed 152-byte layout: address from offset 4, user from 72, password from 104,
    // zeros from 136. Field sizes follow: the address has 64 bytes (4 to 68), user and password 32
    // each.
    void connectionRecord()
    {
        QByteArray r;
        QVERIFY(camera::connectionRecord("192.168.1.31", "admin", "qoriva", &r));
        QCOMPARE(r.size(), 152);
        QCOMPARE(r.left(4), QByteArray::fromHex("98000000"));
        QCOMPARE(r.mid(4, 13), QByteArray("192.168.1.31\0", 13));
        QCOMPARE(r.mid(68, 4), QByteArray::fromHex("72170000"));
        QCOMPARE(r.mid(72, 6), QByteArray("admin\0", 6));
        QCOMPARE(r.mid(104, 7), QByteArray("qoriva\0", 7));
        QCOMPARE(r.mid(136), QByteArray(16, '\0'));
        CameraConnection c;
        QVERIFY(camera::parseConnectionRecord(r, &c));
        QCOMPARE(c.password, QByteArray("qoriva"));
        // Each field keeps its zero byte: one character more than fits fails.
        QVERIFY(camera::connectionRecord(QByteArray(63, 'a'), QByteArray(31, 'u'), QByteArray(31, 'p'), &r));
        QVERIFY(!camera::connectionRecord(QByteArray(64, 'a'), "u", "p", &r));
        QVERIFY(!camera::connectionRecord("a", QByteArray(32, 'u'), "p", &r));
        QVERIFY(!camera::connectionRecord("a", "u", QByteArray(32, 'p'), &r));
    }

    void tooLongPasswordFailsTheConnection()
    {
        // A 40-byte password cannot fit the 32-byte field, so neither camera can be connected.
        // Each camera gives one warning and one connectFailed.
        StationCameraService service(settings(QByteArray(40, 'p')), std::make_shared<HttpCameraClient>(http()));
        QSignalSpy failed(&service, &CameraService::connectFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera 1 cannot be connected"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera 2 cannot be connected"));
        service.connectCameras();
        QCOMPARE(failed.size(), 0); // the outcome arrives later, never inside the call
        QTRY_COMPARE(failed.size(), 2);
    }

    void healthyCamerasGivePictures()
    {
        StationCameraService service(settings(), std::make_shared<HttpCameraClient>(http()));
        QSignalSpy live(&service, &CameraService::liveFrame);
        QSignalSpy failed(&service, &CameraService::connectFailed);
        QSignalSpy taken(&service, &CameraService::snapshotTaken);
        service.connectCameras();
        // Waits for several frames, then checks that both camera numbers appear among them.
        QTRY_VERIFY(live.size() >= 4);
        QSet<int> cameras;
        for (const auto &args : live)
            cameras << args.at(0).toInt();
        QCOMPARE(cameras, QSet<int>({1, 2}));
        service.captureSnapshot(1);
        service.captureSnapshot(2);
        QTRY_COMPARE(taken.size(), 2);
        for (const auto &args : taken) {
            // Arguments of snapshotTaken as used here: 1 is the file path, 2 is whether it
            // succeeded.
            QVERIFY(args.at(2).toBool());
            const QImage image(args.at(1).toString());
            QCOMPARE(image.size(), QSize(640, 480));
        }
        QCOMPARE(taken.at(0).at(1).toString(), StationCameraService::snapshotPath(1));
        QVERIFY(StationCameraService::snapshotPath(1).endsWith("/C/VMTemp/1.jpg"));
        QCOMPARE(failed.size(), 0);
    }

    // Every row breaks camera 1 only, so camera 2 must keep working beside it.
    void cameraFailures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrong password") << "password";
        QTest::newRow("off") << "off";
        QTest::newRow("hang") << "hang";
        QTest::newRow("broken") << "broken";
        QTest::newRow("100 MB answer") << "huge";
    }
    void cameraFailures()
    {
        QFETCH(QString, fault);
        // Changing the emulator's credentials leaves the service logging in with the old password.
        if (fault == "password")
            m_cam[0]->setCredentials("admin", "other");
        else
            m_cam[0]->setMode(fault == "off"      ? CameraEmulator::Mode::Off
                              : fault == "hang"   ? CameraEmulator::Mode::Hang
                              : fault == "broken" ? CameraEmulator::Mode::Broken
                                                  : CameraEmulator::Mode::Huge);
        // Depending on the fault, the client warns either that no picture came or that no
        // decodable one came.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera 127.0.0.31 (gives no picture|sent no decodable)"));
        StationCameraService service(settings(), std::make_shared<HttpCameraClient>(http()));
        QSignalSpy failed(&service, &CameraService::connectFailed);
        QSignalSpy live(&service, &CameraService::liveFrame);
        QSignalSpy taken(&service, &CameraService::snapshotTaken);
        service.connectCameras();
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toInt(), 1);
        QTRY_VERIFY(live.size() >= 2); // camera 2 is fine
        for (const auto &args : live)
            QCOMPARE(args.at(0).toInt(), 2);
        service.captureSnapshot(1);
        service.captureSnapshot(2);
        QTRY_COMPARE(taken.size(), 2);
        // Expects snapshotTaken in call order: camera 1's failed, with no file left, then camera
        // 2's succeeded.
        QVERIFY(!taken.at(0).at(2).toBool());
        QVERIFY(!QFile::exists(StationCameraService::snapshotPath(1)));
        QVERIFY(taken.at(1).at(2).toBool());
        if (fault == "huge")
            QTRY_VERIFY(m_cam[0]->hugeCutShort() >= 1);
    }

    // A camera that goes off must not keep serving its last picture: once that picture is too old,
    // capturing fails.
    void stalePictureIsNoPicture()
    {
        auto client = std::make_shared<HttpCameraClient>(http());
        StationCameraService service(settings(), client);
        QSignalSpy live(&service, &CameraService::liveFrame);
        QSignalSpy taken(&service, &CameraService::snapshotTaken);
        service.connectCameras();
        QTRY_VERIFY(live.size() >= 2);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("gives no picture"));
        // Failure count before the camera goes off, the baseline for the wait below.
        const quint64 failures = client->failures();
        m_cam[0]->setMode(CameraEmulator::Mode::Off);
        // A picture on its way when the camera went off is in once a request has failed;
        // then the newest picture grows older than a current one may be.
        QTRY_VERIFY_WITH_TIMEOUT(client->failures() > failures, 10000);
        const QString probe = m_root.filePath("probe.jpg");
        // Asks the client directly until it refuses, so the snapshot that follows is tried only
        // after the picture has gone stale.
        QTRY_VERIFY_WITH_TIMEOUT(!client->capturePictureToFile(1, probe, "JPEG"), 10000);
        service.captureSnapshot(1);
        QTRY_COMPARE(taken.size(), 1);
        QVERIFY(!taken.first().at(2).toBool());
    }

    // With no rear address, camera 2 gets handle 0 and there are no snapshots at all, not even
    // camera 1's. Live frames from camera 1 still arrive.
    void rearCameraAbsentNoSnapshots()
    {
        CameraSettings s = settings();
        s.rearAddress.clear();
        StationCameraService service(s, std::make_shared<HttpCameraClient>(http()));
        QSignalSpy live(&service, &CameraService::liveFrame);
        QSignalSpy taken(&service, &CameraService::snapshotTaken);
        service.connectCameras();
        QCOMPARE(service.handle(2), 0);
        QTRY_VERIFY(live.size() >= 1);
        service.captureSnapshot(1);
        service.captureSnapshot(2);
        // There is no signal to wait for when nothing should come, so the test waits a fixed 300
        // ms before counting.
        QTest::qWait(300);
        QCOMPARE(taken.size(), 0);
        QVERIFY(!QFile::exists(StationCameraService::snapshotPath(1)));
    }
};

QTEST_MAIN(TestCameras)
#include "tst_cameras.moc"
