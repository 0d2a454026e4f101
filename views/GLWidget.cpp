#include "views/GLWidget.h"

#include "views/ViewsLog.h"

#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QWheelEvent>
#include <qopengl.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kFullTurn = 5760; // 360 degrees in 1/16 degree
constexpr float kFieldOfView = 60.0f;
constexpr float kMinimumViewDistance = 50.0f; // mm; the wheel never reaches the centre
constexpr float kMaximumZoom = 50.0f;
constexpr float kWheelStep = 0.85f;           // distance factor per wheel notch

glview::Vec3f sub(const glview::Vec3f &a, const glview::Vec3f &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
glview::Vec3f add(const glview::Vec3f &a, const glview::Vec3f &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
glview::Vec3f multiplied(const glview::Vec3f &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
glview::Vec3f cross(const glview::Vec3f &a, const glview::Vec3f &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float norm(const glview::Vec3f &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
glview::Vec3f unit(const glview::Vec3f &a)
{
    const float n = norm(a);
    return n > 0 ? multiplied(a, 1.0f / n) : a;
}

void appendLine(std::vector<float> &v, std::vector<float> &c, float x0, float y0, float z0, float x1,
                float y1, float z1, float r, float g, float b)
{
    v.insert(v.end(), {x0, y0, z0, x1, y1, z1});
    c.insert(c.end(), {r, g, b, r, g, b});
}

} // namespace

GLWidget::GLWidget(QWidget *parent) : QOpenGLWidget(parent)
{
    setSamples(glview::defaultSamples());
    setStyleSheet(QStringLiteral(
        "border-style: outset;border-width: 2px;border-radius: 5px;border-color:rgb(0, 0, 127);"));
    // Middle-drag and wheel act on the view only while the pointer is over it.
    setMouseTracking(false);

    // Floor grid in the plane y = 0 and the cross-section grid in the plane z = 0.
    const float dark[3] = {0.0f, 0.2f, 0.0f};
    for (int x = -3000; x <= 2900; x += 100)
        appendLine(m_gridLines, m_gridColours, float(x), 0, -10000, float(x), 0, 10000, dark[0], dark[1], dark[2]);
    for (int z = -10000; z <= 9900; z += 100)
        appendLine(m_gridLines, m_gridColours, -3000, 0, float(z), 3000, 0, float(z), dark[0], dark[1], dark[2]);
    for (int x = -5000; x <= 4900; x += 100)
        appendLine(m_gridLines, m_gridColours, float(x), 0, 0, float(x), 6000, 0, dark[0], dark[1], dark[2]);
    for (int x = -5000; x <= 4000; x += 1000)
        appendLine(m_gridLines, m_gridColours, float(x), 0, 0, float(x), 6000, 0, 0.8f, 0.8f, 0.0f);
}

GLWidget::~GLWidget()
{
    if (m_buffer.isCreated() && context()) {
        makeCurrent();
        m_buffer.destroy();
        doneCurrent();
    }
}

void GLWidget::setSamples(int samples)
{
    QSurfaceFormat f = format();
    f.setSamples(samples);
    setFormat(f);
}

int GLWidget::normalizeAngle(int angle)
{
    while (angle < 0)
        angle += kFullTurn;
    while (angle > kFullTurn)
        angle -= kFullTurn;
    return angle;
}

void GLWidget::setXRotation(int angle)
{
    angle = normalizeAngle(angle);
    if (angle != m_xRot) {
        m_xRot = angle;
        emit xRotationChanged(angle);
        update();
    }
}

void GLWidget::setYRotation(int angle)
{
    angle = normalizeAngle(angle);
    if (angle != m_yRot) {
        m_yRot = angle;
        emit yRotationChanged(angle);
        update();
    }
}

void GLWidget::setZRotation(int angle)
{
    angle = normalizeAngle(angle);
    if (angle != m_zRot) {
        m_zRot = angle;
        emit zRotationChanged(angle);
        update();
    }
}

void GLWidget::setRotation(float x, float y, float z)
{
    m_xRot = int(x);
    m_yRot = int(y);
    m_zRot = int(z);
}

void GLWidget::setEye(float x, float y, float z) { m_eye = {x, y, z}; }
void GLWidget::setCenter(float x, float y, float z) { m_center = {x, y, z}; }
void GLWidget::setUp(float x, float y, float z) { m_up = {x, y, z}; }

glview::Vec3f GLWidget::viewCenter() const { return add(m_center, m_pan); }

glview::Vec3f GLWidget::viewEye() const
{
    return add(viewCenter(), multiplied(sub(m_eye, m_center), m_zoom));
}

void GLWidget::applyPreset(Preset view, float sizeY, float sizeZ, bool savedRecordShown)
{
    glview::Vec3f eye, centre, up{0, 1, 0};
    switch (view) {
    case Preset::Front:
        if (sizeY < 1 && !savedRecordShown) {
            eye = {0, 1, 10};
            centre = {0, 1, 0};
        } else {
            eye = {0, sizeY / 2, sizeZ * 0.4f / 0.364f};
            centre = {0, sizeY / 2, 0};
        }
        break;
    case Preset::Side:
        eye = {sizeZ * 0.45f / 0.5f, sizeY, 0};
        centre = {0, sizeY / 2, 0};
        break;
    case Preset::Top:
        eye = {0, sizeZ, 0};
        centre = {0, sizeY / 2, 0};
        up = {-1, 0, 0};
        break;
    }
    const bool lengthless = view != Preset::Front && !(sizeZ >= 1);
    if (!lengthless && glview::cameraUsable(eye, centre, up)) {
        m_eye = eye;
        m_center = centre;
        m_up = up;
    } else {
        qCDebug(lcViews) << "preset without a usable camera for size" << sizeY << sizeZ << "- camera kept";
    }
    m_zoom = 1;
    m_pan = {0, 0, 0};
    setRotation(0, 0, 0);
    update();
}

void GLWidget::showVehicle(const FrameList &leftFrames, const FrameList &rightFrames)
{
    m_left = leftFrames;
    m_right = rightFrames;
    for (FrameList *list : {&m_left, &m_right})
        for (ScanFrame &f : *list)
            for (ProfilePoint &p : f.points)
                p.height = std::trunc(p.height);
    buildVertices();
    update();
}

void GLWidget::clearVehicle()
{
    m_left.clear();
    m_right.clear();
    m_left.shrink_to_fit();
    m_right.shrink_to_fit();
    buildVertices();
    update();
}

void GLWidget::setLimits(double length, double width, double height, CheckType check)
{
    OverLimitRule rule;
    rule.length = length;
    rule.width = width;
    rule.height = height;
    rule.check = check;
    setLimits(rule);
}

void GLWidget::setLimits(const OverLimitRule &rule)
{
    m_rule = rule;
    buildVertices();
    update();
}

void GLWidget::buildVertices()
{
    m_pending.clear();
    m_overLimitCount = 0;
    m_extent = Extent{};
    const OverLimitMarker marker(m_left, m_right, m_rule);
    if (marker.empty()) {
        m_pending.shrink_to_fit();
        m_uploadPending = true;
        return;
    }
    m_middle = marker.middle();
    m_firstZ = marker.front() - m_middle;
    m_centreX = marker.centreX();

    size_t total = 0;
    for (const FrameList *list : {&m_left, &m_right})
        for (const ScanFrame &f : *list)
            total += f.points.size();
    m_pending.reserve(total);
    bool firstPoint = true;
    for (const FrameList *list : {&m_left, &m_right}) {
        for (const ScanFrame &f : *list) {
            const float z = float(f.position) - m_middle;
            for (const ProfilePoint &p : f.points) {
                Vertex v{float(p.x), float(p.height), z, 0, 0, 0, 255};
                const bool over = marker.over(f, v.x, v.y);
                const PointColour c = over ? kOverLimitColour : kBodyColour;
                v.r = c.r;
                v.g = c.g;
                v.b = c.b;
                m_overLimitCount += over;
                m_pending.push_back(v);
                if (firstPoint) {
                    m_extent = {v.x, v.x, v.y, v.y, v.z, v.z};
                    firstPoint = false;
                } else {
                    m_extent.x0 = std::min(m_extent.x0, v.x);
                    m_extent.x1 = std::max(m_extent.x1, v.x);
                    m_extent.y0 = std::min(m_extent.y0, v.y);
                    m_extent.y1 = std::max(m_extent.y1, v.y);
                    m_extent.z0 = std::min(m_extent.z0, v.z);
                    m_extent.z1 = std::max(m_extent.z1, v.z);
                }
            }
        }
    }
    m_uploadPending = true;
    // Upload now when the context exists, so the copy is released at once.
    if (context() && context()->isValid()) {
        makeCurrent();
        uploadVertices();
        doneCurrent();
    }
}

void GLWidget::uploadVertices()
{
    if (!m_uploadPending)
        return;
    if (!m_buffer.isCreated())
        m_buffer.create();
    m_buffer.bind();
    m_buffer.setUsagePattern(QOpenGLBuffer::StaticDraw);
    m_buffer.allocate(m_pending.empty() ? nullptr : m_pending.data(), int(m_pending.size() * sizeof(Vertex)));
    m_buffer.release();
    m_vertexCount = int(m_pending.size());
    m_pending.clear();
    m_pending.shrink_to_fit();
    m_uploadPending = false;
}

void GLWidget::initializeGL()
{
    qCInfo(lcViews).noquote() << "3D view renderer:"
                              << reinterpret_cast<const char *>(glGetString(GL_RENDERER))
                              << "OpenGL" << reinterpret_cast<const char *>(glGetString(GL_VERSION))
                              << "samples" << format().samples();
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    uploadVertices();
}

void GLWidget::resizeGL(int w, int h)
{
    const qreal dpr = devicePixelRatioF();
    glViewport(0, 0, GLsizei(w * dpr), GLsizei(h * dpr));
}

glview::Vec3f GLWidget::rightVector() const
{
    return unit(cross(sub(viewCenter(), viewEye()), m_up));
}

float GLWidget::pixelSizeAtCenter() const
{
    const float d = norm(sub(viewCenter(), viewEye()));
    const float h = std::max(1, height());
    return 2.0f * d * std::tan(kFieldOfView * float(M_PI) / 360.0f) / float(h);
}

void GLWidget::paintGL()
{
    // The legend's painter may leave its shader program bound; the fixed-function
    // pipeline needs none.
    context()->functions()->glUseProgram(0);
    uploadVertices();
    const qreal dpr = devicePixelRatioF();
    glViewport(0, 0, GLsizei(width() * dpr), GLsizei(height() * dpr));
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfView, double(width()) / double(std::max(1, height())), 1.0, 90000.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const glview::Vec3f eye = viewEye();
    const glview::Vec3f centre = viewCenter();
    if (glview::cameraUsable(eye, centre, m_up)) {
        m_goodEye = eye;
        m_goodCenter = centre;
        m_goodUp = m_up;
    }
    gluLookAt(m_goodEye.x, m_goodEye.y, m_goodEye.z, m_goodCenter.x, m_goodCenter.y, m_goodCenter.z,
              m_goodUp.x, m_goodUp.y, m_goodUp.z);
    glTranslatef(0, 0, -10);
    glRotatef(float(m_xRot) / 16.0f, 1, 0, 0);
    glRotatef(float(m_yRot) / 16.0f, 0, 1, 0);
    glRotatef(float(m_zRot) / 16.0f, 0, 0, 1);

    drawGrids();

    if (frameCount() >= MinimumFrames && m_vertexCount > 0) {
        glPointSize(1.0f);
        m_buffer.bind();
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, x)));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, r)));
        glDrawArrays(GL_POINTS, 0, m_vertexCount);
        glDisableClientState(GL_COLOR_ARRAY);
        m_buffer.release();
        if (m_rule.any())
            drawLimitBox();
    }
    glFlush();

    if (frameCount() >= MinimumFrames && m_vertexCount > 0 && m_rule.any())
        drawLegend();
}

void GLWidget::drawGrids()
{
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, m_gridLines.data());
    glColorPointer(3, GL_FLOAT, 0, m_gridColours.data());
    glDrawArrays(GL_LINES, 0, GLsizei(m_gridLines.size() / 3));
    glDisableClientState(GL_COLOR_ARRAY);
}

void GLWidget::drawLimitBox()
{
    // Undeclared items take the cloud's own extent.
    const float length = float(toleratedLimit(m_rule.length, m_rule.check));
    const float width = float(toleratedLimit(m_rule.width, m_rule.check));
    const float height = float(toleratedLimit(m_rule.height, m_rule.check));
    const float x0 = width > 0 ? m_centreX - width / 2 : m_extent.x0;
    const float x1 = width > 0 ? m_centreX + width / 2 : m_extent.x1;
    const float y1 = height > 0 ? height : m_extent.y1;
    const float z1 = m_firstZ;
    const float z0 = length > 0 ? m_firstZ - length : m_extent.z0;
    const float corners[8][3] = {{x0, 0, z0}, {x1, 0, z0}, {x1, y1, z0}, {x0, y1, z0},
                                 {x0, 0, z1}, {x1, 0, z1}, {x1, y1, z1}, {x0, y1, z1}};
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    glColor3f(0.5f, 0.5f, 0.5f);
    glBegin(GL_LINES);
    for (const auto &e : edges) {
        glVertex3fv(corners[e[0]]);
        glVertex3fv(corners[e[1]]);
    }
    glEnd();
}

void GLWidget::drawLegend()
{
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(QColor(255, 0, 0));
    painter.drawText(QRect(8, 6, width() - 16, 22), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("红色为超限部位"));
}

void GLWidget::mousePressEvent(QMouseEvent *event)
{
    m_lastPos = event->position().toPoint();
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - m_lastPos.x();
    const int dy = pos.y() - m_lastPos.y();
    if (event->buttons() & Qt::LeftButton) {
        setXRotation(m_xRot + 8 * dy);
        setYRotation(m_yRot + 8 * dx);
    } else if (event->buttons() & Qt::RightButton) {
        setXRotation(m_xRot + 8 * dy);
        setZRotation(m_zRot + 8 * dx);
    } else if (event->buttons() & Qt::MiddleButton) {
        // The scene follows the pointer at the depth of the centre.
        const float px = pixelSizeAtCenter();
        const glview::Vec3f s = rightVector();
        const glview::Vec3f u = unit(cross(s, sub(viewCenter(), viewEye())));
        m_pan = add(m_pan, add(multiplied(s, -float(dx) * px), multiplied(u, float(dy) * px)));
        update();
    }
    m_lastPos = pos;
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    const float notches = float(event->angleDelta().y()) / 120.0f;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const float distance = norm(sub(m_eye, m_center));
    float z = m_zoom * std::pow(kWheelStep, notches);
    if (notches > 0 && distance > 0)
        z = std::max(z, std::min(m_zoom, kMinimumViewDistance / distance));
    m_zoom = std::min(z, kMaximumZoom);
    event->accept();
    update();
}
