/*
 * Shows a view's frames as images: scheduleFrame coalesces change requests into one queued
 * requestFrame, which asks the ImageRenderer for a job from the subclass's frameJob. frameReady
 * stores the image, lets the subclass know through frameShown and repaints. paintEvent only scales
 * the last image onto the widget. stopRendering deletes the renderer, after which every path that
 * needs it does nothing.
 */
#include "views/RenderedView.h"

#include <QMetaObject>
#include <QPainter>

namespace glview {

RenderedView::RenderedView(QWidget *parent) : QWidget(parent)
{
    // The image covers the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_renderer = new ImageRenderer(this);
    // Connected with this view as context, so the lambda runs on the view's thread and stops when
    // the view goes.
    connect(m_renderer, &ImageRenderer::frameReady, this, [this](const QImage &image, double ms) {
        m_image = image;
        frameShown(ms);
        update();
    });
}

RenderedView::~RenderedView() { stopRendering(); }

void RenderedView::stopRendering()
{
    // After this, m_renderer is null: requestFrame and grabFramebuffer do nothing, and isValid is
    // false. Calling it twice is harmless.
    delete m_renderer;
    m_renderer = nullptr;
}

bool RenderedView::isValid() const { return m_renderer && m_renderer->isValid(); }

QImage RenderedView::grabFramebuffer() { return m_renderer ? m_renderer->renderNow(frameJob()) : QImage(); }

void RenderedView::requestFrame()
{
    if (m_renderer)
        m_renderer->request(frameJob());
}

void RenderedView::scheduleFrame()
{
    // Any number of calls before the event loop runs again make one queued request.
    if (m_frameScheduled)
        return;
    m_frameScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_frameScheduled = false;
            // A hidden view asks for nothing. showEvent schedules a frame when it appears.
            if (isVisible())
                requestFrame();
        },
        Qt::QueuedConnection);
}

void RenderedView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Black until the first frame arrives, as the widget is opaque and paints every pixel itself.
    if (m_image.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(QRectF(rect()), m_image);
}

void RenderedView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    scheduleFrame();
}

void RenderedView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleFrame();
}

} // namespace glview
