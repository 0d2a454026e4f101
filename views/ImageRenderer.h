#pragma once
// Draws a view's OpenGL frames on a thread of its own into an image, which the view then
// shows as a plain widget. A window that holds an OpenGL widget is composed through OpenGL
// as a whole: on a software renderer every status-line update would re-upload the whole
// window. Here the window stays a raster window and the GUI thread never waits on the
// renderer.
//
// A frame is a job: the GL calls (a snapshot of what to draw, captured by value) and an
// optional painter pass over the finished image. The newest job waiting wins; an older one
// not yet started is dropped.
#include <QImage>
#include <QObject>
#include <QSize>

#include <functional>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QThread;

namespace glview {

class ImageRenderer : public QObject
{
    Q_OBJECT
public:
    struct Job
    {
        QSize size;          // in device pixels
        qreal pixelRatio = 1;
        int samples = 0;
        // Runs on the render thread with the context current and a framebuffer of `size`
        // bound; the viewport is the whole of it.
        std::function<void()> draw;
        // Runs on the render thread on the finished image (text, legends).
        std::function<void(QImage &)> overlay;
        // Wait for the renderer before the time is taken (figures only; the image read
        // after it waits anyway).
        bool finish = false;
    };

    explicit ImageRenderer(QObject *parent = nullptr);
    ~ImageRenderer() override;

    // False when no OpenGL context could be made; then jobs give null images.
    bool isValid() const;

    // Queues a frame; frameReady follows on this object's thread.
    void request(Job job);
    // Draws a frame now and waits for it (tests and tools; never the window's own paths).
    QImage renderNow(Job job);
    // Runs `work` on the render thread with the context current and waits for it.
    void runWithContext(const std::function<void()> &work);

signals:
    // A requested frame and the time its GL calls took (up to the read back), in ms.
    void frameReady(const QImage &image, double ms);

private:
    class Worker;
    QThread *m_thread = nullptr;
    QOffscreenSurface *m_surface = nullptr;
    QOpenGLContext *m_context = nullptr;
    Worker *m_worker = nullptr;
    bool m_valid = false;
};

} // namespace glview
