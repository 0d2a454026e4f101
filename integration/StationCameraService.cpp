/*
 * Reads the camera settings, stores settings-page edits and drives two cameras through a
 * CameraClient. connectCameras gets a handle for each configured address and starts its stream.
 * Client signals are mapped back to camera 1 or 2 by handle. captureSnapshot hands file writing to
 * a one-thread pool and reports the result queued on the service's thread. Handle 0 means a camera
 * that is not there.
 */
#include "integration/StationCameraService.h"

#include "config/StationSettings.h"
#include "integration/PeripheralsLog.h"
#include "platform/DrivePathMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMetaObject>

CameraSettings CameraSettings::read()
{
    CameraSettings s;
    // Addresses are trimmed so a blank entry reads as empty, meaning no camera; user and password
    // are kept exactly as typed.
    s.frontAddress = StationSettings::stringValue(keys::FrontCameraIP).trimmed().toLocal8Bit();
    s.rearAddress = StationSettings::stringValue(keys::RearCameraIP).trimmed().toLocal8Bit();
    s.user = StationSettings::stringValue(keys::CameraUser).toLocal8Bit();
    s.password = StationSettings::stringValue(keys::CameraPassword).toLocal8Bit();
    return s;
}

void setCameraIP1(const QString &text)
{
    StationSettings::setValue(keys::FrontCameraIP, text);
}

void setCameraIP2(const QString &text)
{
    StationSettings::setValue(keys::RearCameraIP, text);
}

void setCameraUser(const QString &text)
{
    StationSettings::setValue(keys::CameraUser, text);
}

void setCameraPassword(const QString &text)
{
    StationSettings::setValue(keys::CameraPassword, text);
}

StationCameraService::StationCameraService(const CameraSettings &settings, std::shared_ptr<CameraClient> client,
                                           QObject *parent)
    : CameraService(parent), m_settings(settings), m_client(std::move(client))
{
    // One thread means snapshot files are written one at a time, in request order.
    m_writer.setMaxThreadCount(1);
    connect(m_client.get(), &CameraClient::picture, this, [this](CameraClient::Handle h, const QImage &image) {
        // Handle 0 never matches, so signals for unopened cameras are dropped; if both handles
        // were equal, the frame would count as camera 1.
        if (h != 0 && (h == m_h1 || h == m_h2))
            emit liveFrame(h == m_h1 ? 1 : 2, image);
    });
    connect(m_client.get(), &CameraClient::streamOutcome, this, [this](CameraClient::Handle h, bool ok) {
        if (!ok && h != 0 && (h == m_h1 || h == m_h2))
            emit connectFailed(h == m_h1 ? 1 : 2);
    });
}

StationCameraService::~StationCameraService()
{
    // Pool jobs use `this` and the client, so they must finish before the service is destroyed.
    m_writer.waitForDone();
}

QString StationCameraService::snapshotPath(int n)
{
    // For example, n = 1 gives "C:\VMTemp\1.jpg", which DrivePathMap then maps to a local path.
    return platform::DrivePathMap::toLocal(QStringLiteral("C:\\VMTemp\\%1.jpg").arg(n));
}

void StationCameraService::connectCameras()
{
    // A camera without an address is not there, as when the library finds no camera.
    m_h1 = m_settings.frontAddress.isEmpty() ? 0 : m_client->init(5);
    // Only the front camera gets the reconnect, display and buffer settings here.
    if (m_h1 != 0) {
        m_client->setAutoReConnect(m_h1, 1);
        m_client->setDisplayShow(m_h1, 1);
        m_client->setStreamBufferTime(m_h1, 0);
        connectOne(1, m_settings.frontAddress);
    }
    m_h2 = m_settings.rearAddress.isEmpty() ? 0 : m_client->init(5);
    // A missing rear camera ends here with no failure signal, just as a missing front camera does
    // above.
    if (m_h2 == 0)
        return;
    connectOne(2, m_settings.rearAddress);
}

void StationCameraService::connectOne(int n, const QByteArray &address)
{
    QByteArray record;
    // A text too long for its field fails the connection instead of overflowing it.
    const bool ok = camera::connectionRecord(address, m_settings.user, m_settings.password, &record)
        && m_client->connectStream(n == 1 ? m_h1 : m_h2, record) == 0;
    if (!ok) {
        qCWarning(lcCameras) << "camera" << n << "cannot be connected";
        // Queued so that listeners hear of the failure after connectCameras returns, not from
        // inside it.
        QMetaObject::invokeMethod(this, [this, n] { emit connectFailed(n); }, Qt::QueuedConnection);
    }
}

void StationCameraService::captureSnapshot(int n)
{
    // Snapshots need both cameras, as the library's set-up does.
    if (m_h1 == 0 || m_h2 == 0)
        return;
    const CameraClient::Handle h = n == 1 ? m_h1 : m_h2;
    // Any n other than 1 uses camera 2, though the file name still comes from n.
    const int camera = n == 1 ? 1 : 2;
    const QString path = snapshotPath(n);
    CameraClient *client = m_client.get();
    // The file is written and checked off the GUI thread.
    m_writer.start([this, client, h, camera, path] {
        QDir().mkpath(QFileInfo(path).absolutePath());
        const bool written = client->capturePictureToFile(h, path, "JPEG");
        // A file counts only if the capture reported success and the result can be read as an
        // image.
        const bool ok = written && QImageReader(path).canRead();
        // Back on the service's thread before the signal is emitted.
        QMetaObject::invokeMethod(this, [this, camera, path, ok] { emit snapshotTaken(camera, path, ok); },
                                  Qt::QueuedConnection);
    });
}
