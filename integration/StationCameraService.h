#pragma once
// The two cameras as the workflow sees them: connected once while the main window is
// built, a snapshot of each when the vehicle has left. A snapshot is the camera's newest
// live picture written to "C:\VMTemp\<n>.jpg" (under the data root off Windows); it never
// waits on the network, and a camera that is down gives no file, so the label shows
// "图片不存在" and the measurement goes on without it.
#include "integration/CameraClient.h"
#include "integration/StationServices.h"

#include <QThreadPool>
#include <memory>

struct CameraSettings
{
    QByteArray frontAddress, rearAddress, user, password;

    // "V1.0/FrontCameraIP", "V1.0/RearCameraIP", "V1.0/CameraUser", "V1.0/CameraPassword".
    static CameraSettings read();
};

// Settings-page setters: stored for the next start.
void setCameraIP1(const QString &text);
void setCameraIP2(const QString &text);
void setCameraUser(const QString &text);
void setCameraPassword(const QString &text);

class StationCameraService : public CameraService
{
    Q_OBJECT
public:
    StationCameraService(const CameraSettings &settings, std::shared_ptr<CameraClient> client,
                         QObject *parent = nullptr);
    ~StationCameraService() override;

    void connectCameras() override;
    void captureSnapshot(int n) override;

    // "C:\VMTemp\<n>.jpg" as a local path.
    static QString snapshotPath(int n);
    CameraClient::Handle handle(int n) const { return n == 1 ? m_h1 : m_h2; }

private:
    void connectOne(int n, const QByteArray &address);

    CameraSettings m_settings;
    std::shared_ptr<CameraClient> m_client;
    CameraClient::Handle m_h1 = 0, m_h2 = 0;
    QThreadPool m_writer; // snapshot files; drained before the service goes
};
