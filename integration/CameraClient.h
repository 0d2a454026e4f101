#pragma once
// The network cameras as their client library offers them: six calls on a handle, and the
// 152-byte connection record. The station relies only on the results documented here.
// Without the vendor library the live picture arrives as the `picture` signal instead of
// being drawn into a window, and the first outcome of connecting arrives later as
// `streamOutcome`, because finding out means asking the camera.
#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

struct CameraConnection
{
    QByteArray address; // host name or IP address
    quint16 port = 6002;
    QByteArray user;
    QByteArray password;
};

namespace camera {

inline constexpr int kRecordSize = 152;
inline constexpr quint16 kStreamPort = 6002;

// The record for TMCC_ConnectStream; false (and no record) when a text does not fit its
// field with its terminating zero byte.
bool connectionRecord(const QByteArray &address, const QByteArray &user, const QByteArray &password,
                      QByteArray *record);
// The fields of a record; false for a record of the wrong size or without its zero bytes.
bool parseConnectionRecord(const QByteArray &record, CameraConnection *out);

} // namespace camera

class CameraClient : public QObject
{
    Q_OBJECT
public:
    using Handle = qint64;
    using QObject::QObject;
    ~CameraClient() override = default;

    // A handle, 0 on failure.
    virtual Handle init(int channels) = 0;
    virtual void setAutoReConnect(Handle h, int on) = 0;
    virtual void setDisplayShow(Handle h, int on) = 0;
    virtual void setStreamBufferTime(Handle h, int ms) = 0;
    // 0 when the stream is being connected, non-zero when it cannot be (a bad record).
    virtual int connectStream(Handle h, const QByteArray &record) = 0;
    // Writes the current picture to `path`; false when there is none. Safe to call from
    // any thread: it never waits on the network.
    virtual bool capturePictureToFile(Handle h, const QString &path, const QByteArray &format) = 0;

signals:
    void picture(CameraClient::Handle h, const QImage &image);
    // Once per connectStream: whether the camera answered with a picture.
    void streamOutcome(CameraClient::Handle h, bool ok);
};
