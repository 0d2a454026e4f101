/*
 * Draws views off the GUI thread. The constructor makes an offscreen surface and a context, then
 * moves the context and a Worker onto a thread of their own. request hands the Worker a job and
 * queues a run only when none is pending, so jobs that arrive faster than they are drawn collapse
 * into the newest one. The Worker draws it into a framebuffer object, reads it back as an image
 * and emits frameReady. renderNow and runWithContext block the caller until the render thread has
 * done the work, and the destructor stops the Worker, which gives the context back, before the
 * thread ends and everything is deleted.
 */
#include "views/ImageRenderer.h"

#include "views/ViewsLog.h"

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QThread>

#include <mutex>
#include <optional>

namespace glview {

// Lives on the render thread; everything it touches but `pending` is that thread's alone.
class ImageRenderer::Worker : public QObject
{
public:
    Worker(ImageRenderer *owner, QOpenGLContext *context, QOffscreenSurface *surface, bool valid)
        : m_owner(owner), m_context(context), m_surface(surface), m_valid(valid)
    {
    }

    // Returns whether a run must be queued: none is waiting yet.
    bool put(Job job)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // A job already waiting is replaced without a new run, because the run already queued
        // picks up whichever job is newest.
        const bool wake = !m_pending.has_value();
        m_pending = std::move(job);
        return wake;
    }

    void runPending()
    {
        std::optional<Job> job;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            // The job is swapped out under the lock and drawn outside it, so request never waits
            // for a draw.
            job.swap(m_pending);
        }
        // After stop, runs still in the queue do nothing.
        if (!job || m_stopped)
            return;
        double ms = 0;
        const QImage image = draw(*job, &ms);
        emit m_owner->frameReady(image, ms);
    }

    QImage draw(const Job &job, double *ms)
    {
        QElapsedTimer timer;
        timer.start();
        // An invalid context, an empty size or a job without draw yields a null image, with ms
        // left at 0.
        if (!m_valid || job.size.isEmpty() || !job.draw)
            return {};
        if (!makeCurrent())
            return {};
        // The framebuffer is kept between frames and made anew only when the size or sample count
        // changes; it has no depth or stencil attachment.
        if (!m_fbo || m_fbo->size() != job.size || m_samples != job.samples) {
            m_fbo.reset();
            QOpenGLFramebufferObjectFormat format;
            format.setSamples(job.samples);
            format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
            m_fbo = std::make_unique<QOpenGLFramebufferObject>(job.size, format);
            m_samples = job.samples;
            if (!m_fbo->isValid()) {
                qCWarning(lcViews) << "no framebuffer of" << job.size << "samples" << job.samples;
                m_fbo.reset();
                return {};
            }
        }
        m_fbo->bind();
        QOpenGLFunctions *f = m_context->functions();
        f->glViewport(0, 0, job.size.width(), job.size.height());
        job.draw();
        // With finish set, the time includes the GPU's work and not only the issuing of commands;
        // either way the time is taken before the readback.
        if (job.finish)
            f->glFinish();
        *ms = double(timer.nsecsElapsed()) / 1e6;
        QImage image = m_fbo->toImage();
        m_fbo->release();
        // Opaque, in the raster engine's own format: the widget's paint is a plain copy.
        image.convertTo(QImage::Format_RGB32);
        image.setDevicePixelRatio(job.pixelRatio);
        // The overlay paints on the converted image, after all GL drawing.
        if (job.overlay)
            job.overlay(image);
        return image;
    }

    void runWithContext(const std::function<void()> &work)
    {
        if (m_valid && makeCurrent())
            work();
    }

    // Gives the context back to `home` and lets nothing else run.
    void stop(QThread *home)
    {
        m_stopped = true;
        // The framebuffer is freed while its context is current; then the context and the worker
        // go back to home so the destructor can delete them there.
        if (m_valid && m_context->makeCurrent(m_surface)) {
            m_fbo.reset();
            m_context->doneCurrent();
        }
        m_context->moveToThread(home);
        moveToThread(home);
    }

private:
    bool makeCurrent()
    {
        if (m_context->makeCurrent(m_surface))
            return true;
        qCWarning(lcViews) << "the render thread's OpenGL context cannot be made current";
        return false;
    }

    ImageRenderer *m_owner;
    QOpenGLContext *m_context;
    QOffscreenSurface *m_surface;
    const bool m_valid;
    bool m_stopped = false;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    int m_samples = 0;
    std::mutex m_mutex;
    std::optional<Job> m_pending;
};

ImageRenderer::ImageRenderer(QObject *parent) : QObject(parent)
{
    // The surface is made here: some platforms make it on the GUI thread only.
    m_surface = new QOffscreenSurface;
    m_surface->setFormat(QSurfaceFormat::defaultFormat());
    m_surface->create();
    m_context = new QOpenGLContext;
    m_context->setFormat(m_surface->format());
    m_valid = m_surface->isValid() && m_context->create();
    if (!m_valid)
        qCWarning(lcViews) << "no OpenGL context for a view; it stays black";
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("view renderer"));
    m_worker = new Worker(this, m_context, m_surface, m_valid);
    m_worker->moveToThread(m_thread);
    m_context->moveToThread(m_thread);
    m_thread->start();
}

ImageRenderer::~ImageRenderer()
{
    QThread *home = thread();
    Worker *worker = m_worker;
    // Blocks until stop has run on the render thread, so no draw is under way when the thread
    // quits.
    QMetaObject::invokeMethod(m_worker, [worker, home] { worker->stop(home); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_context;
    delete m_surface;
    delete m_thread;
}

bool ImageRenderer::isValid() const { return m_valid; }

void ImageRenderer::request(Job job)
{
    // Of several requests made before a run, only the first queues one.
    if (m_worker->put(std::move(job))) {
        Worker *worker = m_worker;
        QMetaObject::invokeMethod(m_worker, [worker] { worker->runPending(); }, Qt::QueuedConnection);
    }
}

QImage ImageRenderer::renderNow(Job job)
{
    QImage image;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker,
        [worker, &job, &image] {
            double ms = 0;
            image = worker->draw(job, &ms);
        },
        Qt::BlockingQueuedConnection);
    return image;
}

void ImageRenderer::runWithContext(const std::function<void()> &work)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, &work] { worker->runWithContext(work); },
                              Qt::BlockingQueuedConnection);
}

} // namespace glview
