#pragma once
// The lane's peripherals beside the scanners: the serial LED board, the two cameras and the
// update server, as the runtime folder's configuration names them, with their commands
// ("camera <1|2> on|off|delay <ms>|hang|broken|huge", "update <version>").
#include "tools/lanesim/CameraEmulator.h"
#include "tools/lanesim/LedBoardEmulator.h"
#include "tools/lanesim/Runtime.h"
#include "tools/lanesim/UpdateServer.h"

#include <QTimer>
#include <memory>

namespace lanesim {

class LaneWorld;

enum class LedKind { Serial, Network, None };
bool parseLedKind(const QString &text, LedKind *kind);

// Writes the LED board and camera settings of a runtime folder made by prepareRuntime.
bool preparePeripherals(const RuntimePaths &paths, LedKind led, QString *error);

class PeripheralEmulators : public QObject
{
    Q_OBJECT
public:
    PeripheralEmulators(const RuntimePaths &paths, LaneWorld &world, QObject *parent = nullptr);
    ~PeripheralEmulators() override;

    bool start(QString *error);
    // True when the command was one of ours (`error` set when it failed).
    bool command(const QStringList &words, bool *ok, QString *error);

    LedBoardEmulator *ledBoard() { return m_led.get(); }
    CameraEmulator *camera(int n) { return n == 1 ? m_front.get() : m_rear.get(); }
    // The update server's "update.xml" (served on 127.0.0.1:6670).
    static constexpr quint16 kUpdatePort = 6670;

private:
    void paintCameras();

    RuntimePaths m_paths;
    LaneWorld &m_world;
    std::unique_ptr<LedBoardEmulator> m_led;
    std::unique_ptr<CameraEmulator> m_front, m_rear;
    QTimer m_cameraClock;
    UpdateServer m_update;
};

} // namespace lanesim
