// The main window with the real LED board and camera service against the simulated lane's
// board (pseudo-terminal) and cameras (127.0.0.31/.32): the greeting on the board, the
// pictures in the labels at VehicleOut, and a failing camera's status code and box.
#include "integration/HttpCameraClient.h"
#include "integration/StationCameraService.h"
#include "integration/StationLedBoard.h"
#include "platform/DrivePathMap.h"
#include "tools/lanesim/CameraEmulator.h"
#include "tools/lanesim/LedBoardEmulator.h"
#include "ui/WorkflowFixture.h"

#include <QLabel>
#include <QRegularExpression>

using lanesim::CameraEmulator;

// init builds a fresh sandbox, database, recording presenter, LED emulator and two camera
// emulators for each test. cleanup tears them down in reverse order, so no global state or open
// port carries over between tests.
class TestStationPeripherals : public QObject
{
    Q_OBJECT

    std::unique_ptr<StationSandbox> m_box;
    // Installed in init; its shown list collects every message box the window would have popped
    // up.
    RecordingPresenter *m_boxes = nullptr;
    std::unique_ptr<lanesim::LedBoardEmulator> m_board;
    std::unique_ptr<CameraEmulator> m_cam[2];
    std::unique_ptr<NoFramMain> m_window;
    // The one port both cameras share. It stays 0 until startCameras gets both bound, and a
    // non-zero value ends the retry loop.
    quint16 m_port = 0;

    void startCameras()
    {
        // Up to 20 attempts. Camera 1 takes any free port, then camera 2 must bind that same port
        // on its own address. If camera 2 cannot, both emulators are rebuilt and the loop tries
        // again.
        for (int attempt = 0; attempt < 20 && !m_port; ++attempt) {
            for (int i = 0; i < 2; ++i) {
                m_cam[i] = std::make_unique<CameraEmulator>(i + 1);
                m_cam[i]->setCredentials("admin", "qoriva");
                lanesim::CameraScene s;
                s.camera = i + 1;
                s.name = i == 0 ? QStringLiteral("一号相机") : QStringLiteral("二号相机");
                s.time = QDateTime::currentDateTime();
                m_cam[i]->paint(s);
            }
            // Camera 2 must use camera 1's port because the URL pattern carries a single port for
            // both addresses.
            if (m_cam[0]->listen(QHostAddress("127.0.0.31"), 0)
                && m_cam[1]->listen(QHostAddress("127.0.0.32"), m_cam[0]->port()))
                m_port = m_cam[0]->port();
        }
        QVERIFY(m_port);
        // Painting is checked only through picture(): both cameras must have an image before a
        // test starts.
        QTRY_VERIFY(!m_cam[0]->picture().isEmpty() && !m_cam[1]->picture().isEmpty());
    }

    void openWindow(bool networkControl)
    {
        // NetworkControlMode is a global flag; cleanup sets it back to false.
        NetworkControlMode = networkControl;
        LedSettings led;
        led.type = 2;
        led.portPath = m_board->line().slavePath();
        HttpCameraSettings http;
        // Only %1 is filled here; {address} stays in the pattern, and the two camera addresses are
        // passed separately to StationCameraService.
        http.urlPattern = QStringLiteral("http://{address}:%1/snapshot.jpg").arg(m_port);
        http.intervalMs = 100;
        StationServices services;
        services.led = std::make_unique<StationLedBoard>(led, nullptr);
        services.cameras = std::make_unique<StationCameraService>(CameraSettings{"127.0.0.31", "127.0.0.32", "admin", "qoriva"},
                                                                  std::make_shared<HttpCameraClient>(http));
        NoFramMainOptions options;
        // ScriptedLane replaces the real lane devices inside the window's Dimensor.
        options.installDevices = [](Dimensor &e) { e.setDevices(std::make_unique<ScriptedLane>(e)); };
        // Zero shutdown waits and a quit that does nothing let cleanup destroy the window at once,
        // without stalling or ending the test application.
        options.shutdownWaitMs = 0;
        options.engineShutdownPauseMs = 0;
        options.quit = [] {};
        m_window = std::make_unique<NoFramMain>(std::move(services), options);
        m_window->show();
    }

    // findChild returns nullptr when no label has that name, and the tests dereference the result
    // directly.
    QLabel *label(const char *name) const { return m_window->findChild<QLabel *>(name); }

private slots:
    void init()
    {
        m_box = std::make_unique<StationSandbox>();
        // The data root points into the sandbox, so paths such as C/VMTemp are created there.
        platform::DrivePathMap::setDataRoot(m_box->root());
        StationDatabase::open();
        m_boxes = RecordingPresenter::install();
        CurrentUser = {1001, "admin", AdministratorPermission};
        // Reset so a status code left over from an earlier test cannot satisfy or break this
        // test's checks.
        StationStatusCode = 0;
        m_board = std::make_unique<lanesim::LedBoardEmulator>(m_box->root() + "/led");
        QVERIFY(m_board->open(QString()));
        m_port = 0;
        startCameras();
    }
    void cleanup()
    {
        // The window goes first because it owns the LED and camera clients that talk to the
        // emulators. The presenter is removed before the database closes, and the sandbox goes
        // last because the other parts keep their files in it.
        m_window.reset();
        m_cam[0].reset();
        m_cam[1].reset();
        m_board.reset();
        MessagePresenter::install(nullptr);
        StationDatabase::close();
        NetworkControlMode = false;
        platform::DrivePathMap::setDataRoot(QString());
        m_box.reset();
    }

    void greetingAndPicturesAtVehicleOut()
    {
        openWindow(false);
        // The greeting is checked on the emulator side, with up to 10 s for the serial sequence.
        QTRY_COMPARE_WITH_TIMEOUT(m_board->line2(), QStringLiteral("   欢迎您！  "), 10000);
        QCOMPARE(m_board->line1(), QStringLiteral("车辆尺寸测量系统"));
        // Live pictures first, then the vehicle leaves.
        QTRY_VERIFY_WITH_TIMEOUT(!label("widget_FrontCamera")->pixmap().isNull()
                                     && !label("widget_RearCamera")->pixmap().isNull(),
                                 10000);
        // The pictures are taken only at VehicleOut, once both live labels show frames.
        m_window->workflow().VehicleOut();
        QTRY_VERIFY(!label("widget_FrontImage")->pixmap().isNull() && !label("widget_RearImage")->pixmap().isNull());
        QVERIFY(label("widget_FrontImage")->isVisible());
        // The snapshots are saved as 1.jpg and 2.jpg under the sandbox data root.
        QVERIFY(QFile::exists(m_box->root() + "/C/VMTemp/1.jpg"));
        QVERIFY(QFile::exists(m_box->root() + "/C/VMTemp/2.jpg"));
        // 2 and 3 are the codes the failing-camera tests below expect for camera 1 and camera 2.
        QVERIFY(StationStatusCode != 2 && StationStatusCode != 3);
        QVERIFY(m_boxes->shown.isEmpty());
    }

    void failingCameraInNetworkControlModeIsSilent()
    {
        // Camera 1 is switched off before the window opens, so the first poll already fails.
        m_cam[0]->setMode(CameraEmulator::Mode::Off);
        // ignoreMessage has to be registered before the warning is logged, so it comes before
        // openWindow.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera 127.0.0.31 gives no picture"));
        openWindow(true);
        QTRY_COMPARE(int(StationStatusCode), 2);
        QVERIFY(m_boxes->shown.isEmpty());
        // No picture of camera 1 at VehicleOut: the label says so, camera 2's is there.
        QTRY_VERIFY_WITH_TIMEOUT(!label("widget_RearCamera")->pixmap().isNull(), 10000);
        m_window->workflow().VehicleOut();
        QTRY_COMPARE(label("widget_FrontImage")->text(), QStringLiteral("图片不存在"));
        QTRY_VERIFY(!label("widget_RearImage")->pixmap().isNull());
    }

    void wrongPasswordOfCameraTwoAsksTheOperator()
    {
        // A password the client does not send, so camera 2 refuses every request.
        m_cam[1]->setCredentials("admin", "other");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("camera 127.0.0.32 gives no picture"));
        openWindow(false);
        QTRY_COMPARE(int(StationStatusCode), 3);
        // Outside network control mode exactly one message box is expected.
        QTRY_COMPARE(m_boxes->shown.size(), 1);
        QCOMPARE(m_boxes->shown.first().text, QStringLiteral("二号相机连接失败，请检查连接是否正常，电源是否开启？"));
    }
};

QTEST_MAIN(TestStationPeripherals)
#include "tst_stationperipherals.moc"
