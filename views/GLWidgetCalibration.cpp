/*
 * Draws the calibration page's flat view on a render thread. A 50 ms timer runs while the widget
 * can be seen: when live it pulls the newest scans from the engine, turns each beam into an (x, y)
 * view point, and then asks for a frame. frameJob copies every value a frame needs, point lists
 * included, into a CalibrationScene, so the render thread reads nothing the GUI thread goes on
 * changing. Only the grids, built once in the constructor, are shared by pointer. The keys change
 * pan and zoom and schedule a frame, and pointer events pass through to the page.
 */
#include "views/GLWidgetCalibration.h"

#include "engine/Dimensor.h"
#include "engine/ScanMailbox.h"
#include "engine/BeamTables.h"
#include "views/ViewsLog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QWheelEvent>
#include <qopengl.h>

#include <cmath>

namespace {

void addLine(std::vector<float> &v, float x0, float y0, float x1, float y1)
{
    v.insert(v.end(), {x0, y0, x1, y1});
}

// Lines at multiples of `step` from `from` to `to` (0 left out): vertical ones from y0 to
// y1 when `vertical`, horizontal ones from x0 to x1 otherwise.
void addGrid(std::vector<float> &v, int from, int to, int step, bool vertical, float a, float b)
{
    // Each kept k adds one line of four floats; from -5000 to 4900 by 100 that is 100 values less
    // the 0 one, so 99 lines.
    for (int k = from; k <= to; k += step) {
        if (k == 0)
            continue;
        if (vertical)
            addLine(v, float(k), a, float(k), b);
        else
            addLine(v, a, float(k), b, float(k));
    }
}

// What one frame draws, copied for the render thread.
struct CalibrationScene
{
    bool side = true;
    float zoom = 10;
    double panX = 0, panY = 0;
    float leftOffset = 0, leftHeight = 0, rightOffset = 0, rightHeight = 0;
    float frontHeight = 0, frontDistance = 0;
    int frontLine = 0;
    // Index 0 is the left scanner, 1 the right and 2 the front, as in the widget's m_scan.
    std::vector<float> points[3], background[3];
    // Shared, not copied: the grids never change after the constructor, so every frame can read
    // the same ones.
    std::shared_ptr<const CalibrationGrids> grids;
};

void drawLines(const std::vector<float> &lines, float r, float g, float b)
{
    glColor3f(r, g, b);
    glVertexPointer(2, GL_FLOAT, 0, lines.data());
    // Each line is two (x, y) points, four floats, so the vertex count is half the float count.
    glDrawArrays(GL_LINES, 0, GLsizei(lines.size() / 2));
}

void drawPoints(const std::vector<float> &points, float size, float r, float g, float b)
{
    if (points.empty())
        return;
    glPointSize(size);
    glColor3f(r, g, b);
    glVertexPointer(2, GL_FLOAT, 0, points.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(points.size() / 2));
}

void drawSide(const CalibrationScene &s);
void drawFront(const CalibrationScene &s);

// Runs on the render thread with the frame's framebuffer bound and its viewport set.
void drawCalibrationScene(const CalibrationScene &s)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The visible area scales with zoom and is offset by the pan: at zoom 10 and no pan it is x
    // -5000 ... 5000 and y -800 ... 6000 mm, with more room above the floor than below. Depth -1
    // ... 1 suffices because every vertex has two coordinates and so lies at z 0.
    glOrtho(s.panX - 500.0 * s.zoom, s.panX + 500.0 * s.zoom, s.panY - 80.0 * s.zoom, s.panY + 600.0 * s.zoom, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glShadeModel(GL_FLAT);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (s.side)
        drawSide(s);
    else
        drawFront(s);
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

struct CalibrationGrids
{
    std::vector<float> sideFine, sideCoarse, frontFine, frontCoarse;
};

GLWidgetCalibration::GLWidgetCalibration(QWidget *parent) : RenderedView(parent)
{
    setFocusPolicy(Qt::StrongFocus);

    // Filled before m_grids is set and then only read, so frames on the render thread can share
    // them without a lock. The side grids span -5000 ... 4900 mm across; the front ones run along
    // the lane to 99900 mm (fine) and 29000 mm (coarse).
    auto grids = std::make_shared<CalibrationGrids>();
    addGrid(grids->sideFine, -5000, 4900, 100, true, -1000, 8000);
    addGrid(grids->sideFine, -5000, 4900, 100, false, -3000, 3000);
    addGrid(grids->sideCoarse, -5000, 4000, 1000, true, -1000, 8000);
    addGrid(grids->sideCoarse, -5000, 4000, 1000, false, -3000, 3000);
    addGrid(grids->frontFine, -1000, 99900, 100, true, -4000, 32000);
    addGrid(grids->frontFine, -1000, 49900, 100, false, -15000, 15000);
    addGrid(grids->frontCoarse, -1000, 29000, 1000, true, -4000, 32000);
    addGrid(grids->frontCoarse, -1000, 29000, 1000, false, -1000, 30000);
    m_grids = std::move(grids);

    qCInfo(lcViews).noquote() << "calibration view renderer:" << glview::rendererName();

    // Starts the repaint ticks; timerEvent skips them while the widget cannot be seen.
    m_timer.start(RepaintMs, this);
}

GLWidgetCalibration::~GLWidgetCalibration()
{
    // The render thread ends before the data its last frame reads.
    stopRendering();
}

void GLWidgetCalibration::frameShown(double ms)
{
    ++m_paints;
    m_lastPaintMs = ms;
}

void GLWidgetCalibration::setZoom(float zoom)
{
    m_zoom = zoom;
    m_panX = 0;
    m_panY = 0;
    scheduleFrame();
}

qint32 GLWidgetCalibration::shownScanNumber(int which) const
{
    return m_scan[which].scanNumber;
}

qint64 GLWidgetCalibration::shownSequence(int which) const
{
    return m_scan[which].sequence;
}

void GLWidgetCalibration::timerEvent(QTimerEvent *event)
{
    // Only this widget's repaint timer is handled here; any other timer goes to the base class.
    if (event->timerId() != m_timer.timerId()) {
        QWidget::timerEvent(event);
        return;
    }
    // Out of sight (hidden, or slid out of the window) costs nothing but this check.
    if (!isVisible() || visibleRegion().isEmpty())
        return;
    // When not live, the last taken scans are redrawn unchanged, so pan and zoom still work on a
    // paused picture.
    if (m_live)
        takeScans();
    requestFrame();
}

void GLWidgetCalibration::takeScans()
{
    if (!m_engine)
        return;
    for (int which = 0; which < 2; ++which) {
        ScanMailbox *scans = m_engine->latestScans(which == 0 ? Dimensor::Scanner::Left : Dimensor::Scanner::Right);
        const LatestScan *scan = nullptr;
        // A missing mailbox, or one with no scan to take, leaves that side's last points as they
        // were.
        if (!scans || !scans->take(&scan))
            continue;
        Shown &shown = m_scan[which];
        shown.scanNumber = scan->scanNumber;
        shown.sequence = scan->sequence;
        shown.start = scan->start;
        shown.count = scan->count;
        shown.points.clear();
        shown.background.clear();
        // The scanner's own formula for a beam's lane point, x then negated for the view.
        const double s = scan->left ? 1.0 : -1.0;
        auto put = [&](std::vector<float> &out, int i, double d) {
            // The scan's first beam, the index within it and the scan's rotation together give the
            // beam's index k into the shared cos and sin tables.
            const int k = scan->start + i + scan->rotate;
            // !(d > 0) also drops NaN distances, and a k outside the tables drops the beam, so
            // there can be fewer points than distances.
            if (!(d > 0) || k < 0 || k >= beams::kBeamCount)
                return;
            // s is 1 for the left scanner and -1 for the right one; subtracting the lateral offset
            // moves the point into lane coordinates.
            const double laneX = s * d * beams::kCos[k] - scan->lateralOffset;
            out.push_back(float(-laneX));
            out.push_back(float(scan->mountingHeight - d * beams::kSin[k]));
        };
        for (int i = 0; i < int(scan->distances.size()); ++i)
            put(shown.points, i, scan->distances[size_t(i)]);
        for (int i = 0; i < int(scan->background.size()); ++i)
            put(shown.background, i, scan->background[size_t(i)]);
    }
    ScanMailbox *front = m_engine->latestScans(Dimensor::Scanner::Front);
    if (!front) {
        // An LMS511 or RSL430 front: the distance it reports, drawn as a line.
        m_frontLine = m_engine->frontReportedDistance();
        return;
    }
    // A front that provides scans clears the line, so drawFront goes back to drawing points; this
    // happens even when no new scan is waiting.
    m_frontLine = 0;
    const LatestScan *scan = nullptr;
    if (!front->take(&scan))
        return;
    Shown &shown = m_scan[2];
    shown.scanNumber = scan->scanNumber;
    shown.sequence = scan->sequence;
    shown.start = scan->start;
    shown.count = scan->count;
    shown.points.clear();
    shown.background.clear();
    auto put = [&](std::vector<float> &out, int i, double d) {
        const int k = scan->start + i + scan->rotate;
        if (!(d > 0) || k < 0 || k >= beams::kBeamCount)
            return;
        // Front mode x is the scanner's configured distance less the along-lane part of the range
        // with its sign dropped, so no point lies beyond frontDistance.
        out.push_back(float(m_frontDistance - std::fabs(d * beams::kCos[k])));
        out.push_back(float(scan->mountingHeight - d * beams::kSin[k]));
    };
    for (int i = 0; i < int(scan->distances.size()); ++i)
        put(shown.points, i, scan->distances[size_t(i)]);
    for (int i = 0; i < int(scan->background.size()); ++i)
        put(shown.background, i, scan->background[size_t(i)]);
}

glview::ImageRenderer::Job GLWidgetCalibration::frameJob()
{
    // Everything the render thread reads is copied here, point lists included, so later takeScans
    // calls cannot change a frame being drawn.
    CalibrationScene scene;
    scene.side = m_side;
    scene.zoom = m_zoom;
    scene.panX = m_panX;
    scene.panY = m_panY;
    scene.leftOffset = m_leftOffset;
    scene.leftHeight = m_leftHeight;
    scene.rightOffset = m_rightOffset;
    scene.rightHeight = m_rightHeight;
    scene.frontHeight = m_frontHeight;
    scene.frontDistance = m_frontDistance;
    scene.frontLine = m_frontLine;
    for (int i = 0; i < 3; ++i) {
        scene.points[i] = m_scan[i].points;
        scene.background[i] = m_scan[i].background;
    }
    scene.grids = m_grids;

    glview::ImageRenderer::Job job;
    const qreal dpr = devicePixelRatioF();
    job.pixelRatio = dpr;
    // Sized in device pixels, at least 1 × 1, so a zero-size widget still gives a non-empty job
    // size.
    job.size = QSize(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)));
    job.samples = glview::defaultSamples();
    job.finish = m_finish;
    // The scene is moved into the lambda, so the job owns it for as long as the render thread
    // needs it.
    job.draw = [scene = std::move(scene)] { drawCalibrationScene(scene); };
    return job;
}

namespace {

void drawSide(const CalibrationScene &s)
{
    const float z = s.zoom;
    const std::vector<float> axisX{-1000 * z, 0, 1000 * z, 0};
    const std::vector<float> axisY{0, -100 * z, 0, 1000 * z};
    drawLines(axisX, 0, 1, 0);
    drawLines(axisY, 1, 0.2f, 0);
    drawLines(s.grids->sideFine, 0, 0.2f, 0);
    drawLines(s.grids->sideCoarse, 0.8f, 0.8f, 0);
    glColor3f(0, 0, 1);
    // Each scanner box is 140 mm wide and runs from 64 mm below to 104 mm above its configured
    // height: blue for the left scanner, red for the right.
    glRectf(s.leftOffset - 70, s.leftHeight + 104, s.leftOffset + 70, s.leftHeight - 64);
    glColor3f(1, 0, 0);
    glRectf(s.rightOffset - 70, s.rightHeight + 104, s.rightOffset + 70, s.rightHeight - 64);
    // The empty lane dimmed under the newest scan.
    drawPoints(s.background[0], 2, 0.1f, 0.15f, 0.45f);
    drawPoints(s.background[1], 2, 0.45f, 0.1f, 0.1f);
    // Scans are drawn after the backgrounds and at size 3 rather than 2, so they lie on top.
    drawPoints(s.points[0], 3, 0.2f, 0.5f, 1);
    drawPoints(s.points[1], 3, 1, 0.25f, 0.25f);
}

void drawFront(const CalibrationScene &s)
{
    const float z = s.zoom;
    const std::vector<float> axisX{-100 * z, 0, 1000 * z, 0};
    const std::vector<float> axisY{0, -100 * z, 0, 600 * z};
    drawLines(axisX, 0, 1, 0);
    drawLines(axisY, 1, 0.2f, 0);
    // The 100 mm grid is drawn only up to zoom 15; the 1000 mm grid is always drawn.
    if (s.zoom <= 15)
        drawLines(s.grids->frontFine, 0, 0.2f, 0);
    drawLines(s.grids->frontCoarse, 0.8f, 0.8f, 0);
    glColor3f(0, 0, 1);
    glRectf(s.frontDistance - 70, s.frontHeight + 104, s.frontDistance + 70, s.frontHeight - 64);
    if (s.frontLine > 0) {
        // A reported distance is drawn as a vertical line at frontDistance less that distance.
        // With frontDistance 20000 and a report of 5000, the line stands at x 15000 and runs from
        // the floor to 500 mm above the scanner.
        const float x = s.frontDistance - float(s.frontLine);
        const std::vector<float> line{x, 0, x, s.frontHeight + 500};
        glLineWidth(2);
        drawLines(line, 0.2f, 0.8f, 1);
        // The width goes back to 1 because the context's state carries over into later frames'
        // lines.
        glLineWidth(1);
        // While a reported line is shown, the front's scan and background points are not drawn.
        return;
    }
    drawPoints(s.background[2], 2, 0.1f, 0.15f, 0.45f);
    drawPoints(s.points[2], 3, 0.2f, 0.5f, 1);
}

} // namespace

void GLWidgetCalibration::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        // Each arrow press moves the view 100 mm, whatever the zoom.
        m_panX -= 100;
        break;
    case Qt::Key_Right:
        m_panX += 100;
        break;
    case Qt::Key_Up:
        m_panY += 100;
        break;
    case Qt::Key_Down:
        m_panY -= 100;
        break;
    case Qt::Key_Plus:
    case Qt::Key_Comma:
        // Plus zooms in by lowering the factor, and only while it is above 1, so from whole
        // numbers it stops at 1; minus has no upper bound.
        if (m_zoom > 1)
            m_zoom -= 1;
        break;
    case Qt::Key_Minus:
    case Qt::Key_Slash:
        m_zoom += 1;
        break;
    default:
        break;
    }
    // A frame is scheduled for every key, handled or not.
    scheduleFrame();
    // The page and the window see the key too (Escape closes the page).
    QWidget::keyPressEvent(event);
}

// The pointer does nothing here; the events go on to the page.
void GLWidgetCalibration::mousePressEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::mouseMoveEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::wheelEvent(QWheelEvent *event) { event->ignore(); }
