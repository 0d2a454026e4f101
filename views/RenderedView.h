#pragma once
// What the 3D view and the calibration view share: a plain widget that shows the newest
// image an ImageRenderer drew of it on the render thread. A change asks for a frame once
// control returns to the event loop (many changes in one pass make one frame); a hidden
// view draws nothing and showing or resizing it asks for one.
#include "views/ImageRenderer.h"

#include <QImage>
#include <QWidget>

namespace glview {

class RenderedView : public QWidget
{
public:
    // Whether frames can be drawn at all (an OpenGL context for the render thread).
    bool isValid() const;
    // The current state drawn now, as the view will show it (tests and tools: it waits
    // for the render thread).
    QImage grabFramebuffer();

protected:
    explicit RenderedView(QWidget *parent);
    ~RenderedView() override;

    // A frame of the current state: what the render thread needs, taken by value.
    virtual ImageRenderer::Job frameJob() = 0;
    // A frame came back and is shown from now on (`ms`: its GL calls).
    virtual void frameShown(double ms) { (void)ms; }

    void scheduleFrame();
    // Asks for a frame at once (a view that paces its own frames).
    void requestFrame();
    // The render thread ends: every view calls it first in its destructor, before the
    // members a frame job or frameShown may read go.
    void stopRendering();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    ImageRenderer *m_renderer = nullptr;
    bool m_frameScheduled = false;
    QImage m_image;
};

} // namespace glview
