#include "views/GLWidgetCalibration.h"

#include "engine/Dimensor.h"
#include "engine/ScanMailbox.h"
#include "engine/BeamTables.h"
#include "views/ViewsLog.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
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
    for (int k = from; k <= to; k += step) {
        if (k == 0)
            continue;
        if (vertical)
            addLine(v, float(k), a, float(k), b);
        else
            addLine(v, a, float(k), b, float(k));
    }
}

} // namespace

GLWidgetCalibration::GLWidgetCalibration(QWidget *parent) : QOpenGLWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    QSurfaceFormat f = format();
    f.setSamples(glview::defaultSamples());
    setFormat(f);

    addGrid(m_sideFine, -5000, 4900, 100, true, -1000, 8000);
    addGrid(m_sideFine, -5000, 4900, 100, false, -3000, 3000);
    addGrid(m_sideCoarse, -5000, 4000, 1000, true, -1000, 8000);
    addGrid(m_sideCoarse, -5000, 4000, 1000, false, -3000, 3000);
    addGrid(m_frontFine, -1000, 99900, 100, true, -4000, 32000);
    addGrid(m_frontFine, -1000, 49900, 100, false, -15000, 15000);
    addGrid(m_frontCoarse, -1000, 29000, 1000, true, -4000, 32000);
    addGrid(m_frontCoarse, -1000, 29000, 1000, false, -1000, 30000);

    m_timer.start(RepaintMs, this);
}

GLWidgetCalibration::~GLWidgetCalibration() = default;

void GLWidgetCalibration::setZoom(float zoom)
{
    m_zoom = zoom;
    m_panX = 0;
    m_panY = 0;
    update();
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
    if (event->timerId() != m_timer.timerId()) {
        QOpenGLWidget::timerEvent(event);
        return;
    }
    // Out of sight (hidden, or slid out of the window) costs nothing but this check.
    if (!isVisible() || visibleRegion().isEmpty())
        return;
    if (m_live)
        takeScans();
    update();
}

void GLWidgetCalibration::takeScans()
{
    if (!m_engine)
        return;
    for (int which = 0; which < 2; ++which) {
        ScanMailbox *scans = m_engine->latestScans(which == 0 ? Dimensor::Scanner::Left : Dimensor::Scanner::Right);
        const LatestScan *scan = nullptr;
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
            const int k = scan->start + i + scan->rotate;
            if (!(d > 0) || k < 0 || k >= beams::kBeamCount)
                return;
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
        out.push_back(float(m_frontDistance - std::fabs(d * beams::kCos[k])));
        out.push_back(float(scan->mountingHeight - d * beams::kSin[k]));
    };
    for (int i = 0; i < int(scan->distances.size()); ++i)
        put(shown.points, i, scan->distances[size_t(i)]);
    for (int i = 0; i < int(scan->background.size()); ++i)
        put(shown.background, i, scan->background[size_t(i)]);
}

void GLWidgetCalibration::initializeGL()
{
    qCInfo(lcViews).noquote() << "calibration view renderer:"
                              << reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_FLAT);
}

void GLWidgetCalibration::resizeGL(int w, int h)
{
    const qreal dpr = devicePixelRatioF();
    glViewport(0, 0, GLsizei(w * dpr), GLsizei(h * dpr));
}

void GLWidgetCalibration::drawLines(const std::vector<float> &lines, float r, float g, float b)
{
    glColor3f(r, g, b);
    glVertexPointer(2, GL_FLOAT, 0, lines.data());
    glDrawArrays(GL_LINES, 0, GLsizei(lines.size() / 2));
}

void GLWidgetCalibration::drawPoints(const std::vector<float> &points, float size, float r, float g, float b)
{
    if (points.empty())
        return;
    glPointSize(size);
    glColor3f(r, g, b);
    glVertexPointer(2, GL_FLOAT, 0, points.data());
    glDrawArrays(GL_POINTS, 0, GLsizei(points.size() / 2));
}

void GLWidgetCalibration::paintGL()
{
    QElapsedTimer timer;
    timer.start();
    context()->functions()->glUseProgram(0);
    const qreal dpr = devicePixelRatioF();
    glViewport(0, 0, GLsizei(width() * dpr), GLsizei(height() * dpr));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(m_panX - 500.0 * m_zoom, m_panX + 500.0 * m_zoom, m_panY - 80.0 * m_zoom,
            m_panY + 600.0 * m_zoom, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    if (m_side)
        drawSide();
    else
        drawFront();
    glDisableClientState(GL_VERTEX_ARRAY);
    if (m_finish)
        glFinish();
    else
        glFlush();
    ++m_paints;
    m_lastPaintMs = double(timer.nsecsElapsed()) / 1e6;
}

void GLWidgetCalibration::drawSide()
{
    const float z = m_zoom;
    const std::vector<float> axisX{-1000 * z, 0, 1000 * z, 0};
    const std::vector<float> axisY{0, -100 * z, 0, 1000 * z};
    drawLines(axisX, 0, 1, 0);
    drawLines(axisY, 1, 0.2f, 0);
    drawLines(m_sideFine, 0, 0.2f, 0);
    drawLines(m_sideCoarse, 0.8f, 0.8f, 0);
    glColor3f(0, 0, 1);
    glRectf(m_leftOffset - 70, m_leftHeight + 104, m_leftOffset + 70, m_leftHeight - 64);
    glColor3f(1, 0, 0);
    glRectf(m_rightOffset - 70, m_rightHeight + 104, m_rightOffset + 70, m_rightHeight - 64);
    // The empty lane dimmed under the newest scan.
    drawPoints(m_scan[0].background, 2, 0.1f, 0.15f, 0.45f);
    drawPoints(m_scan[1].background, 2, 0.45f, 0.1f, 0.1f);
    drawPoints(m_scan[0].points, 3, 0.2f, 0.5f, 1);
    drawPoints(m_scan[1].points, 3, 1, 0.25f, 0.25f);
}

void GLWidgetCalibration::drawFront()
{
    const float z = m_zoom;
    const std::vector<float> axisX{-100 * z, 0, 1000 * z, 0};
    const std::vector<float> axisY{0, -100 * z, 0, 600 * z};
    drawLines(axisX, 0, 1, 0);
    drawLines(axisY, 1, 0.2f, 0);
    if (m_zoom <= 15)
        drawLines(m_frontFine, 0, 0.2f, 0);
    drawLines(m_frontCoarse, 0.8f, 0.8f, 0);
    glColor3f(0, 0, 1);
    glRectf(m_frontDistance - 70, m_frontHeight + 104, m_frontDistance + 70, m_frontHeight - 64);
    if (m_frontLine > 0) {
        const float x = m_frontDistance - float(m_frontLine);
        const std::vector<float> line{x, 0, x, m_frontHeight + 500};
        glLineWidth(2);
        drawLines(line, 0.2f, 0.8f, 1);
        glLineWidth(1);
        return;
    }
    drawPoints(m_scan[2].background, 2, 0.1f, 0.15f, 0.45f);
    drawPoints(m_scan[2].points, 3, 0.2f, 0.5f, 1);
}

void GLWidgetCalibration::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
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
    update();
    // The page and the window see the key too (Escape closes the page).
    QOpenGLWidget::keyPressEvent(event);
}

// The pointer does nothing here; the events go on to the page.
void GLWidgetCalibration::mousePressEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::mouseReleaseEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::mouseMoveEvent(QMouseEvent *event) { event->ignore(); }
void GLWidgetCalibration::wheelEvent(QWheelEvent *event) { event->ignore(); }
