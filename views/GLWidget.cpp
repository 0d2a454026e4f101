/*
 * Draws a scanned vehicle as a coloured point cloud over a floor and cross-section grid, with an
 * optional limit box. showVehicle keeps the scan frames by value, and buildVertices turns them
 * into one shared vertex array whose colours mark the points the over-limit rule flags. Camera,
 * rotation, pan and zoom are widget state changed by presets, mouse and wheel; each change calls
 * scheduleFrame. frameJob copies everything a frame needs into a VehicleScene, so the render
 * thread draws from that copy alone, and the shared_ptr arrays keep a frame in flight valid while
 * a new cloud replaces them.
 */
#include "views/GLWidget.h"

#include "views/ViewsLog.h"

#include <QMouseEvent>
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
// Upper bound of m_zoom, the factor on the base eye distance: the eye can go at most fifty times
// farther out.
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
// A zero vector comes back unchanged instead of being divided by zero.
glview::Vec3f unit(const glview::Vec3f &a)
{
    const float n = norm(a);
    return n > 0 ? multiplied(a, 1.0f / n) : a;
}

// Appends one segment: two vertices of three floats to v and the same colour twice to c, so both
// arrays keep one entry per vertex.
void appendLine(std::vector<float> &v, std::vector<float> &c, float x0, float y0, float z0, float x1,
                float y1, float z1, float r, float g, float b)
{
    v.insert(v.end(), {x0, y0, z0, x1, y1, z1});
    c.insert(c.end(), {r, g, b, r, g, b});
}

// One frame's worth of the view, copied for the render thread.
struct VehicleScene
{
    glview::Vec3f eye, centre, up;
    int xRot = 0, yRot = 0, zRot = 0;
    double aspect = 1;
    std::shared_ptr<const std::vector<float>> gridLines, gridColours;
    std::shared_ptr<const std::vector<GLWidget::Vertex>> vertices; // null: no cloud
    bool box = false;
    float x0 = 0, x1 = 0, y1 = 0, z0 = 0, z1 = 0;
};

// Runs on the render thread with the frame's framebuffer bound and its viewport set.
void drawVehicleScene(const VehicleScene &s)
{
    // Depth testing is off, so later draws cover earlier ones: grid first, then cloud, then box.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Near and far planes of 1 and 90000 scene units hold the whole grid and cloud.
    gluPerspective(kFieldOfView, s.aspect, 1.0, 90000.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(s.eye.x, s.eye.y, s.eye.z, s.centre.x, s.centre.y, s.centre.z, s.up.x, s.up.y, s.up.z);
    glTranslatef(0, 0, -10);
    // Angles are kept in 1/16 degree: 1440 becomes 90 degrees.
    glRotatef(float(s.xRot) / 16.0f, 1, 0, 0);
    glRotatef(float(s.yRot) / 16.0f, 0, 1, 0);
    glRotatef(float(s.zRot) / 16.0f, 0, 0, 1);

    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, s.gridLines->data());
    glColorPointer(3, GL_FLOAT, 0, s.gridColours->data());
    // Each vertex takes three floats, so the vertex count is the float count divided by 3.
    glDrawArrays(GL_LINES, 0, GLsizei(s.gridLines->size() / 3));

    if (s.vertices) {
        // Client-side arrays: the points are shared with the widget, not copied into a
        // buffer object that would need the render thread's context to free.
        using Vertex = GLWidget::Vertex;
        const Vertex *v = s.vertices->data();
        glPointSize(1.0f);
        // A stride of sizeof(Vertex) reads position and colour out of the same interleaved struct;
        // the colour is four unsigned bytes starting at r.
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &v->x);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), &v->r);
        glDrawArrays(GL_POINTS, 0, GLsizei(s.vertices->size()));
    }
    // The colour array is off before the box so that glColor3f sets its colour.
    glDisableClientState(GL_COLOR_ARRAY);

    if (s.box) {
        // Corners 0-3 form the face at z0 and 4-7 the face at z1, each from the floor y = 0 up to
        // y1; the first eight edges outline these faces and the last four join them.
        const float corners[8][3] = {{s.x0, 0, s.z0}, {s.x1, 0, s.z0}, {s.x1, s.y1, s.z0}, {s.x0, s.y1, s.z0},
                                     {s.x0, 0, s.z1}, {s.x1, 0, s.z1}, {s.x1, s.y1, s.z1}, {s.x0, s.y1, s.z1}};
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
    glDisableClientState(GL_VERTEX_ARRAY);
}

} // namespace

// The sample count is taken from defaultSamples once here; setSamples changes it later.
GLWidget::GLWidget(QWidget *parent) : RenderedView(parent), m_samples(glview::defaultSamples())
{
    setStyleSheet(QStringLiteral(
        "border-style: outset;border-width: 2px;border-radius: 5px;border-color:rgb(0, 0, 127);"));
    // Middle-drag and wheel act on the view only while the pointer is over it.
    setMouseTracking(false);
    // Floor grid in the plane y = 0 and the cross-section grid in the plane z = 0.
    auto lines = std::make_shared<std::vector<float>>();
    auto colours = std::make_shared<std::vector<float>>();
    const float dark[3] = {0.0f, 0.2f, 0.0f};
    // Floor: 60 lines along z at x = -3000 to 2900, then 200 lines across x at z = -10000 to 9900,
    // each 100 apart.
    for (int x = -3000; x <= 2900; x += 100)
        appendLine(*lines, *colours, float(x), 0, -10000, float(x), 0, 10000, dark[0], dark[1], dark[2]);
    for (int z = -10000; z <= 9900; z += 100)
        appendLine(*lines, *colours, -3000, 0, float(z), 3000, 0, float(z), dark[0], dark[1], dark[2]);
    // Cross-section: 100 dark vertical lines every 100 from -5000 to 4900, then 10 yellow ones
    // every 1000 from -5000 to 4000, added later so they are drawn over the dark ones.
    for (int x = -5000; x <= 4900; x += 100)
        appendLine(*lines, *colours, float(x), 0, 0, float(x), 6000, 0, dark[0], dark[1], dark[2]);
    for (int x = -5000; x <= 4000; x += 1000)
        appendLine(*lines, *colours, float(x), 0, 0, float(x), 6000, 0, 0.8f, 0.8f, 0.0f);
    m_gridLines = std::move(lines);
    m_gridColours = std::move(colours);

    qCInfo(lcViews).noquote() << "3D view renderer:" << glview::rendererName() << "samples" << m_samples;
}

GLWidget::~GLWidget()
{
    // The render thread ends before the data its last frame reads.
    stopRendering();
}

// Counts each frame shown.
void GLWidget::frameShown(double) { ++m_framesShown; }

void GLWidget::setSamples(int samples)
{
    // Negative counts become 0, which means no multisampling.
    m_samples = std::max(0, samples);
    scheduleFrame();
}

// Wraps into 0 to 5760 inclusive: -100 gives 5660 and 6000 gives 240, while exactly 5760 is kept.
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
    // Only a real change emits and schedules a frame, so setting the same angle back does nothing.
    if (angle != m_xRot) {
        m_xRot = angle;
        emit xRotationChanged(angle);
        scheduleFrame();
    }
}

void GLWidget::setYRotation(int angle)
{
    angle = normalizeAngle(angle);
    if (angle != m_yRot) {
        m_yRot = angle;
        emit yRotationChanged(angle);
        scheduleFrame();
    }
}

void GLWidget::setZRotation(int angle)
{
    angle = normalizeAngle(angle);
    if (angle != m_zRot) {
        m_zRot = angle;
        emit zRotationChanged(angle);
        scheduleFrame();
    }
}

// Sets all three angles at once, without wrapping, signals or a new frame; the int conversion cuts
// fractions. applyPreset schedules its frame itself.
void GLWidget::setRotation(float x, float y, float z)
{
    m_xRot = int(x);
    m_yRot = int(y);
    m_zRot = int(z);
}

// The base camera; the drawn eye and centre add pan and zoom on top of it (viewEye, viewCenter).
// No frame is scheduled here.
void GLWidget::setEye(float x, float y, float z) { m_eye = {x, y, z}; }
void GLWidget::setCenter(float x, float y, float z) { m_center = {x, y, z}; }
void GLWidget::setUp(float x, float y, float z) { m_up = {x, y, z}; }

glview::Vec3f GLWidget::viewCenter() const { return add(m_center, m_pan); }

glview::Vec3f GLWidget::viewEye() const
{
    // Zoom scales the eye's offset from the centre: base eye (0,500,1000), centre (0,500,0), zoom
    // 0.5 and no pan give (0,500,500).
    return add(viewCenter(), multiplied(sub(m_eye, m_center), m_zoom));
}

// Places the base camera for the preset and always resets zoom, pan and rotation. Side and Top
// need a length sizeZ of at least 1, and a camera that cameraUsable rejects leaves the previous
// one in place.
void GLWidget::applyPreset(Preset view, float sizeY, float sizeZ, bool savedRecordShown)
{
    glview::Vec3f eye, centre, up{0, 1, 0};
    switch (view) {
    case Preset::Front:
        // With no height and no saved record shown, the front view falls back to a fixed camera 10
        // units in front of height 1.
        if (sizeY < 1 && !savedRecordShown) {
            eye = {0, 1, 10};
            centre = {0, 1, 0};
        } else {
            // The front distance scales with the length: sizeZ 10000 puts the eye at z of about
            // 10989, level with half the height.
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
        // Looking straight down, the default up (0,1,0) would lie on the view line and fail
        // cameraUsable, so -x is up.
        up = {-1, 0, 0};
        break;
    }
    // The negated test also treats a NaN length as lengthless.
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
    scheduleFrame();
}

void GLWidget::showVehicle(const FrameList &leftFrames, const FrameList &rightFrames)
{
    m_left = leftFrames;
    m_right = rightFrames;
    // Heights are truncated toward zero on the kept copies: 1234.7 becomes 1234.
    for (FrameList *list : {&m_left, &m_right})
        for (ScanFrame &f : *list)
            for (ProfilePoint &p : f.points)
                p.height = std::trunc(p.height);
    buildVertices();
    scheduleFrame();
}

void GLWidget::clearVehicle()
{
    m_left.clear();
    m_right.clear();
    // shrink_to_fit gives the frames' memory back as well; buildVertices then runs on empty lists.
    m_left.shrink_to_fit();
    m_right.shrink_to_fit();
    buildVertices();
    scheduleFrame();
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

// The rule decides which points are coloured as over the limit, so the colours are rebuilt.
void GLWidget::setLimits(const OverLimitRule &rule)
{
    m_rule = rule;
    buildVertices();
    scheduleFrame();
}

void GLWidget::buildVertices()
{
    // Resetting first means an empty marker leaves no cloud, zero counts and a default extent.
    m_vertices.reset();
    m_vertexCount = 0;
    m_overLimitCount = 0;
    m_extent = Extent{};
    const OverLimitMarker marker(m_left, m_right, m_rule);
    if (marker.empty())
        return;
    // Each point's z is its frame position minus m_middle; m_firstZ is the marker's front on the
    // same shifted axis, and with m_centreX it anchors the limit box.
    m_middle = marker.middle();
    m_firstZ = marker.front() - m_middle;
    m_centreX = marker.centreX();

    // Counting the points first lets the array be reserved once.
    size_t total = 0;
    for (const FrameList *list : {&m_left, &m_right})
        for (const ScanFrame &f : *list)
            total += f.points.size();
    auto vertices = std::make_shared<std::vector<Vertex>>();
    vertices->reserve(total);
    bool firstPoint = true;
    for (const FrameList *list : {&m_left, &m_right}) {
        for (const ScanFrame &f : *list) {
            const float z = float(f.position) - m_middle;
            for (const ProfilePoint &p : f.points) {
                // Alpha is always 255; r, g and b come from the colour chosen by the marker.
                Vertex v{float(p.x), float(p.height), z, 0, 0, 0, 255};
                const bool over = marker.over(f, v.x, v.y);
                const PointColour c = over ? kOverLimitColour : kBodyColour;
                v.r = c.r;
                v.g = c.g;
                v.b = c.b;
                m_overLimitCount += over;
                vertices->push_back(v);
                // The first point seeds the extent, so min and max never compare against the
                // zeroed default.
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
    m_vertexCount = int(vertices->size());
    // Replacing the pointer leaves an array held by a pending frame alive until that frame lets go
    // of it.
    m_vertices = std::move(vertices);
}

// Forward crossed with up, normalised: the screen's right direction in scene coordinates.
glview::Vec3f GLWidget::rightVector() const
{
    return unit(cross(sub(viewCenter(), viewEye()), m_up));
}

// Scene size of one pixel at the centre's depth, 2·d·tan(30°)/h: d = 1000 and h = 577 give about 2
// units per pixel.
float GLWidget::pixelSizeAtCenter() const
{
    const float d = norm(sub(viewCenter(), viewEye()));
    const float h = std::max(1, height());
    return 2.0f * d * std::tan(kFieldOfView * float(M_PI) / 360.0f) / float(h);
}

glview::ImageRenderer::Job GLWidget::frameJob()
{
    // What the render thread needs, taken by value: it never reads this widget.
    VehicleScene scene;
    const glview::Vec3f eye = viewEye();
    const glview::Vec3f centre = viewCenter();
    // An unusable camera is never drawn; the last usable one is kept and used instead.
    if (glview::cameraUsable(eye, centre, m_up)) {
        m_goodEye = eye;
        m_goodCenter = centre;
        m_goodUp = m_up;
    }
    scene.eye = m_goodEye;
    scene.centre = m_goodCenter;
    scene.up = m_goodUp;
    scene.xRot = m_xRot;
    scene.yRot = m_yRot;
    scene.zRot = m_zRot;
    // The height is held at least 1 so a collapsed widget never divides by zero.
    scene.aspect = double(width()) / double(std::max(1, height()));
    scene.gridLines = m_gridLines;
    scene.gridColours = m_gridColours;
    // The cloud is drawn only once frameCount() reaches MinimumFrames and only when it has points.
    const bool cloud = frameCount() >= MinimumFrames && m_vertexCount > 0;
    if (cloud)
        scene.vertices = m_vertices;
    const bool limits = cloud && m_rule.any();
    if (limits) {
        // Undeclared items take the cloud's own extent.
        const float length = float(toleratedLimit(m_rule.length, m_rule.check));
        const float width = float(toleratedLimit(m_rule.width, m_rule.check));
        const float height = float(toleratedLimit(m_rule.height, m_rule.check));
        scene.box = true;
        // A tolerated width of 2600 around m_centreX 0 gives x from -1300 to 1300; the box runs
        // from the floor to y1, and from m_firstZ back by the length.
        scene.x0 = width > 0 ? m_centreX - width / 2 : m_extent.x0;
        scene.x1 = width > 0 ? m_centreX + width / 2 : m_extent.x1;
        scene.y1 = height > 0 ? height : m_extent.y1;
        scene.z1 = m_firstZ;
        scene.z0 = length > 0 ? m_firstZ - length : m_extent.z0;
    }

    glview::ImageRenderer::Job job;
    const qreal dpr = devicePixelRatioF();
    job.pixelRatio = dpr;
    // The image is in device pixels: 800×600 at ratio 1.5 gives 1200×900, never below 1×1.
    job.size = QSize(std::max(1, int(width() * dpr)), std::max(1, int(height() * dpr)));
    job.samples = m_samples;
    // The lambda holds its own copy of the scene, shared arrays included.
    job.draw = [scene] { drawVehicleScene(scene); };
    if (limits) {
        job.overlay = [](QImage &image) {
            QPainter painter(&image);
            QFont font = painter.font();
            font.setPixelSize(14);
            painter.setFont(font);
            painter.setPen(QColor(255, 0, 0));
            // The text box is laid out in logical pixels, the image width divided by its ratio.
            const int w = int(image.width() / image.devicePixelRatio());
            painter.drawText(QRect(8, 6, w - 16, 22), Qt::AlignLeft | Qt::AlignVCenter,
                             QStringLiteral("红色为超限部位"));
        };
    }
    return job;
}

void GLWidget::mousePressEvent(QMouseEvent *event)
{
    // The press position is where the first drag delta is measured from.
    m_lastPos = event->position().toPoint();
}

void GLWidget::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int dx = pos.x() - m_lastPos.x();
    const int dy = pos.y() - m_lastPos.y();
    if (event->buttons() & Qt::LeftButton) {
        // Eight 1/16-degree steps per pixel, half a degree: the left button turns about x and y,
        // the right button about x and z.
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
        // u is the screen's up direction; moving the pan against the pointer's x and along its y
        // makes the scene follow the pointer.
        m_pan = add(m_pan, add(multiplied(s, -float(dx) * px), multiplied(u, float(dy) * px)));
        scheduleFrame();
    }
    // Updated on every move, so the next delta starts here whichever button is held.
    m_lastPos = pos;
}

void GLWidget::wheelEvent(QWheelEvent *event)
{
    // One notch is 120 units of angleDelta; a purely horizontal wheel gives 0 and is ignored, so
    // the event can go on to the parent.
    const float notches = float(event->angleDelta().y()) / 120.0f;
    if (notches == 0) {
        event->ignore();
        return;
    }
    const float distance = norm(sub(m_eye, m_center));
    float z = m_zoom * std::pow(kWheelStep, notches);
    if (notches > 0 && distance > 0)
        z = std::max(z, std::min(m_zoom, kMinimumViewDistance / distance));
    // Zooming out stops at kMaximumZoom.
    m_zoom = std::min(z, kMaximumZoom);
    event->accept();
    scheduleFrame();
}
