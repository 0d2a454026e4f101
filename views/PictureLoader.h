#pragma once
// Pictures for the window's picture places, read and scaled on the thread pool: a camera's
// JPEG decoded and scaled on the GUI thread held the window up while a passage was shown.
// Each place is a slot; the newest request of a slot wins (an older one still running is
// dropped when it ends), and live frames that come faster than they are scaled are skipped
// but for the newest. Results come back queued on the loader's thread.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

class PictureLoader : public QObject
{
    Q_OBJECT
public:
    explicit PictureLoader(QObject *parent = nullptr);

    // Reads the picture file `path` scaled to `size` (aspect ratio not kept): `loaded`
    // with ok == false when it cannot be read.
    void load(int slot, const QString &path, const QSize &size);
    // Scales a picture already in memory (a live frame) to `size`.
    void scale(int slot, const QImage &picture, const QSize &size);
    // Forgets what the slot asked for: nothing still running reaches it.
    void cancel(int slot);

    // Runs on a worker thread.
    static QImage readScaled(const QString &path, const QSize &size);

signals:
    void loaded(int slot, const QImage &picture, bool ok);

private:
    struct Slot
    {
        quint64 generation = 0;
        bool scaling = false;     // a live frame is being scaled
        QImage nextFrame;         // the newest frame that came meanwhile
        QSize nextSize;
    };
    void startScaling(int slot, const QImage &picture, const QSize &size);
    void finished(int slot, quint64 generation, const QImage &picture, bool ok, bool liveFrame);

    QHash<int, Slot> m_slots;
};
