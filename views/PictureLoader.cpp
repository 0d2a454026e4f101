/*
 * Reads picture files and scales in-memory frames on the global thread pool. Each result is posted
 * back through the application object and checked against the slot's generation counter before
 * `loaded` is emitted. Every request bumps its slot's generation, so only the newest one is
 * reported. A live frame that arrives while its slot is still scaling is parked in nextFrame,
 * overwriting any older parked one. finished() then starts it once the running scale ends.
 */
#include "views/PictureLoader.h"

#include "views/ViewsLog.h"

#include <QCoreApplication>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <utility>

PictureLoader::PictureLoader(QObject *parent) : QObject(parent) {}

QImage PictureLoader::readScaled(const QString &path, const QSize &size)
{
    // On a JPEG, the scaled size set here makes the reader decode at the smaller size.
    QImageReader reader(path);
    // A JPEG decodes straight to the smaller size, much cheaper than decoding it whole.
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size);
    // A reader that ignores the scaled size still returns the full picture. The branch below
    // scales that result to exactly `size`.
    QImage picture = reader.read();
    if (picture.isNull())
        qCDebug(lcViews).noquote() << "picture" << path << "not read:" << reader.errorString();
    else if (size.isValid() && !size.isEmpty() && picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio);
    return picture;
}

void PictureLoader::load(int slot, const QString &path, const QSize &size)
{
    // This value is what finished() compares against. A later load, scale or cancel on the same
    // slot raises it, so this result is then dropped.
    const quint64 generation = ++m_slots[slot].generation;
    QPointer<PictureLoader> self(this);
    // path and size are captured by value because the task runs after this call has returned.
    QThreadPool::globalInstance()->start([self, slot, generation, path, size] {
        const QImage picture = readScaled(path, size);
        // Delivered through the application object, which outlives the loader; the loader
        // itself is looked at on its own thread only.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, slot, generation, picture] {
                // The loader may have been deleted while the task ran. QPointer is null then, and
                // the result is discarded.
                if (self)
                    self->finished(slot, generation, picture, !picture.isNull(), false);
            },
            Qt::QueuedConnection);
    });
}

void PictureLoader::scale(int slot, const QImage &picture, const QSize &size)
{
    Slot &s = m_slots[slot];
    // While one frame is being scaled, only the newest waiting frame is kept, so frames that come
    // faster than the pool scales are skipped.
    if (s.scaling) {
        s.nextFrame = picture;
        s.nextSize = size;
        return;
    }
    startScaling(slot, picture, size);
}

void PictureLoader::startScaling(int slot, const QImage &picture, const QSize &size)
{
    Slot &s = m_slots[slot];
    s.scaling = true;
    // The generation is raised only when scaling really starts. A parked frame gets its number
    // later, in startScaling.
    const quint64 generation = ++s.generation;
    QPointer<PictureLoader> self(this);
    QThreadPool::globalInstance()->start([self, slot, generation, picture, size] {
        // A null input gives a null result, which is reported with ok false.
        const QImage scaled = picture.isNull() ? QImage() : picture.scaled(size, Qt::IgnoreAspectRatio);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, slot, generation, scaled] {
                if (self)
                    self->finished(slot, generation, scaled, !scaled.isNull(), true);
            },
            Qt::QueuedConnection);
    });
}

void PictureLoader::cancel(int slot)
{
    Slot &s = m_slots[slot];
    // Raising the generation makes every running load or scale of this slot land unreported. The
    // `scaling` flag is left set, so the running scale still clears it when it ends.
    ++s.generation;
    s.nextFrame = QImage();
}

void PictureLoader::finished(int slot, quint64 generation, const QImage &picture, bool ok, bool liveFrame)
{
    Slot &s = m_slots[slot];
    // `scaling` is cleared before the generation check, so a stale or cancelled frame still frees
    // the slot for the next one.
    if (liveFrame)
        s.scaling = false;
    if (generation == s.generation)
        emit loaded(slot, picture, ok);
    // A frame parked meanwhile is scaled now, even when this result itself was stale.
    if (liveFrame && !s.nextFrame.isNull()) {
        const QImage next = std::exchange(s.nextFrame, QImage());
        startScaling(slot, next, s.nextSize);
    }
}
