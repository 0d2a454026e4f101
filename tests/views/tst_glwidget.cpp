// The 3D view in a real window on Xvfb with Mesa's software renderer: rendered images are
// checked against positions computed here with Qt's own matrix code from the camera
// formulas, and the pointer is driven with real X input (xdotool).
#include "GlTestSupport.h"

#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "platform/ProfileIni.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"

#include <QLoggingCategory>
#include <QMatrix4x4>
#include <QOpenGLContext>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVector3D>

#include <cmath>
#include <functional>

namespace {

// One window size serves both the widget geometry and project's aspect ratio, so projected points
// and rendered pixels share coordinates.
constexpr int kWidth = 520;
constexpr int kHeight = 270;

// Camera for lookAt; xr, yr and zr are rotations in sixteenths of a degree, as project divides
// them by 16.
struct Camera
{
    QVector3D eye, centre, up;
    int xr = 0, yr = 0, zr = 0;
};

// The preset cameras as the main window's view buttons define them.
Camera presetCamera(GLWidget::Preset p, float y, float z)
{
    switch (p) {
    case GLWidget::Preset::Front:
        return {{0, y / 2, z * 0.4f / 0.364f}, {0, y / 2, 0}, {0, 1, 0}};
    case GLWidget::Preset::Side:
        return {{z * 0.45f / 0.5f, y, 0}, {0, y / 2, 0}, {0, 1, 0}};
    case GLWidget::Preset::Top:
        break;
    }
    // Top leaves the switch and returns here, so every Preset value gets a camera.
    return {{0, z, 0}, {0, y / 2, 0}, {-1, 0, 0}};
}

// Window position (x right, row down, in pixels with fractions) of a lane point, as
// gluPerspective, gluLookAt, the (0, 0, -10) shift and the rotations place it.
QPointF project(const Camera &c, const QVector3D &p, int w = kWidth, int h = kHeight, bool *inside = nullptr)
{
    // 60 degree vertical field, aspect from the window, near 1 and far 90000.
    QMatrix4x4 proj;
    proj.perspective(60.0f, float(w) / float(h), 1.0f, 90000.0f);
    QMatrix4x4 mv;
    mv.lookAt(c.eye, c.centre, c.up);
    // In the product, the rotations act on the point first, then the (0, 0, -10) shift, then
    // lookAt.
    mv.translate(0, 0, -10);
    mv.rotate(c.xr / 16.0f, 1, 0, 0);
    mv.rotate(c.yr / 16.0f, 0, 1, 0);
    mv.rotate(c.zr / 16.0f, 0, 0, 1);
    const QVector4D clip = proj * mv * QVector4D(p, 1.0f);
    if (inside)
        *inside = clip.w() > 0 && std::fabs(clip.x()) <= clip.w() && std::fabs(clip.y()) <= clip.w();
    const float nx = clip.x() / clip.w();
    const float ny = clip.y() / clip.w();
    // Window rows grow downward, so y is flipped; nx = ny = 0 gives (260, 135), the window centre.
    return {(nx + 1) / 2 * w, h - (ny + 1) / 2 * h};
}

// The first coordinate of each point becomes the lateral x and the second its height; side true
// marks a left-scanner frame.
ScanFrame frameAt(int position, const QList<QPointF> &points, bool left = true)
{
    ScanFrame f;
    f.side = left;
    f.position = position;
    for (const QPointF &p : points)
        f.points.push_back(ProfilePoint{p.x(), p.y()});
    return f;
}

// Pixels of a colour class, optionally outside a rectangle.
QList<QPoint> pixels(const QImage &img, const std::function<bool(QRgb)> &is, const QRect &skip = QRect())
{
    QList<QPoint> out;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (!skip.contains(x, y) && is(img.pixel(x, y)))
                out.append({x, y});
    return out;
}

// True when some pixel of the class lies within `radius` of the point.
bool colourNear(const QImage &img, const QPointF &at, const std::function<bool(QRgb)> &is, int radius = 1)
{
    const int cx = int(std::floor(at.x()));
    const int cy = int(std::floor(at.y()));
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (img.rect().contains(x, y) && is(img.pixel(x, y)))
                return true;
    return false;
}

// The legend's corner; the image checks of the points leave it out.
const QRect kLegend(0, 0, 140, 30);

} // namespace

class TstGLWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A widget shown at a fixed place on the display, exposed and with a renderer.
    std::unique_ptr<GLWidget> shownView()
    {
        auto w = std::make_unique<GLWidget>();
        // Frameless, so the client area sits at 100, 100 and mapToGlobal offsets match what
        // xdotool moves to.
        w->setWindowFlag(Qt::FramelessWindowHint);
        w->setGeometry(100, 100, kWidth, kHeight);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            return nullptr;
        // A widget without a valid GL context returns null too, so tests fail at their QVERIFY
        // instead of grabbing an empty image.
        if (!w->isValid())
            return nullptr;
        return w;
    }

    // A synthetic vehicle through the lane model's passage and the engine's pipeline.
    bool measure(const lanemodel::Vehicle &vehicle, PassageResult &engine, const QString &name)
    {
        const lanemodel::LaneGeometry lane;
        const QString base = m_dir.filePath(name + QStringLiteral("$"));
        lanemodel::PassageOptions options;
        options.speed = 1000;
        if (!lanemodel::writeSideRecords(base, lane, vehicle, options))
            return false;
        const QString ini = m_dir.filePath(name + QStringLiteral(".ini"));
        const QString cal = QStringLiteral("Calibration");
        const QList<QPair<QString, int>> values = {
            {QStringLiteral("LeftStart"), lane.start},       {QStringLiteral("LeftEnd"), lane.end},
            {QStringLiteral("RightStart"), lane.start},      {QStringLiteral("RightEnd"), lane.end},
            {QStringLiteral("HeightLeft"), lane.heightLeft}, {QStringLiteral("HeightRight"), lane.heightRight},
            {QStringLiteral("OffsetLeft"), lane.offsetLeft}, {QStringLiteral("OffsetRight"), lane.offsetRight},
            {QStringLiteral("Front2Start"), int(lane.sidePlane)}};
        for (const auto &v : values)
            platform::ProfileIni::writeString(cal, v.first, QString::number(v.second), ini);
        // The ini path is set before fromSettings and the analysis and cleared right after, so no
        // later test reads this file.
        StationSettings::setIniPath(ini);
        AnalysisConfig config = AnalysisConfig::fromSettings(vehicle.category);
        // No snapshots: only the frames are needed here.
        config.snapshots = false;
        engine = PassageAnalysis::analyse(base.toLocal8Bit().toStdString(), config);
        StationSettings::setIniPath(QString());
        return engine.complete() && engine.leftFrames->size() + engine.rightFrames->size() > 20;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false"));
        const QString renderer = glview::rendererName();
        qInfo().noquote() << "renderer:" << renderer;
        // Fails the whole case at once when the display offers no OpenGL, instead of in every
        // test.
        QVERIFY2(!renderer.isEmpty(), "no OpenGL context on the test display");
    }

    void rotationNormalised_data()
    {
        // Angles are in sixteenths of a degree, one turn being 5760; they come back in 1 to 5760.
        // Worked: -16 + 5760 = 5744, 5761 - 5760 = 1, -11552 + 3 * 5760 = 5728.
        QTest::addColumn<int>("angle");
        QTest::addColumn<int>("stored");
        QTest::newRow("-16") << -16 << 5744;
        QTest::newRow("5760 stays") << 5760 << 5760;
        QTest::newRow("5761") << 5761 << 1;
        QTest::newRow("two turns back") << -11520 - 32 << 5728;
    }

    void rotationNormalised()
    {
        QFETCH(int, angle);
        QFETCH(int, stored);
        GLWidget w;
        QSignalSpy spy(&w, &GLWidget::xRotationChanged);
        w.setXRotation(angle);
        QCOMPARE(w.xRotation(), stored);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), stored);
        // Setting the stored value again must not emit a second signal.
        w.setXRotation(stored); // unchanged: no signal
        QCOMPARE(spy.size(), 1);
    }

    void pointOnViewLineLandsInCentre()
    {
        auto w = shownView();
        QVERIFY(w);
        FrameList left;
        // Six frames, all at x 0 and height 1000; the five of fiveFramesDrawNothing alone draw
        // nothing.
        for (int i = 0; i < 6; ++i)
            left.push_back(frameAt(20000 - i * 500, {QPointF(0, 1000)}));
        w->showVehicle(left, {});
        // The front preset with height 2000 puts the eye and the centre at height 1000 and x 0, so
        // every point lies on the line of sight and projects to (260, 135).
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        const QImage img = w->grabFramebuffer();
        gltest::keep(img, QStringLiteral("viewline"));
        const QList<QPoint> blue = pixels(img, gltest::isBlue);
        QVERIFY(!blue.isEmpty());
        for (const QPoint &p : blue) {
            QVERIFY2(std::abs(p.x() - kWidth / 2) <= 1 && std::abs(p.y() - kHeight / 2) <= 1,
                     qPrintable(QStringLiteral("point at %1,%2").arg(p.x()).arg(p.y())));
        }
    }

    // The widget shows what its render thread drew of the newest state: frames asked for
    // while another is drawn are not lost, and an older one never follows a newer one.
    void shownFrameFollowsTheState()
    {
        auto w = shownView();
        QVERIFY(w);
        FrameList left;
        for (int i = 0; i < 6; ++i)
            left.push_back(frameAt(20000 - i * 500, {QPointF(-400, 1000), QPointF(400, 1500)}));
        // grab() returns what the widget shows; grabFramebuffer below renders the current state,
        // which is the expected picture.
        auto shown = [&] { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); };
        w->showVehicle(left, {});
        // Eleven rotations in a row queue states faster than the render thread can draw them.
        for (int angle = 0; angle <= 400; angle += 40)
            w->setYRotation(angle);
        w->applyPreset(GLWidget::Preset::Side, 2000, 10000, false);
        w->setXRotation(160);
        const QImage expected = w->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!pixels(expected, gltest::isBlue).isEmpty());
        // Retried until the shown image catches up; a stale frame shown after a newer one would
        // never match.
        QTRY_COMPARE(shown(), expected);
        w->clearVehicle();
        // Clearing must reach the shown image as well.
        QTRY_VERIFY(pixels(shown(), gltest::isBlue).isEmpty());
    }

    void framesSpanPositions()
    {
        auto w = shownView();
        QVERIFY(w);
        FrameList left;
        // Seven frames from 20000 down to 14000, so the middle is (20000 + 14000) / 2 = 17000 and
        // frames sit from z 3000 to -3000 around it.
        for (int p = 20000; p >= 14000; p -= 1000)
            left.push_back(frameAt(p, {QPointF(0, 1500)}));
        w->showVehicle(left, {});
        QCOMPARE(w->middle(), 17000.0f);
        w->applyPreset(GLWidget::Preset::Side, 3000, 10000, false);
        const QImage img = w->grabFramebuffer();
        gltest::keep(img, QStringLiteral("span"));
        const Camera cam = presetCamera(GLWidget::Preset::Side, 3000, 10000);
        for (int z = 3000; z >= -3000; z -= 1000)
            QVERIFY2(colourNear(img, project(cam, QVector3D(0, 1500, z - 10)), gltest::isBlue),
                     qPrintable(QStringLiteral("no point at z %1").arg(z)));
        // Nothing drawn beyond the two ends.
        const QPointF a = project(cam, QVector3D(0, 1500, 3000 - 10));
        const QPointF b = project(cam, QVector3D(0, 1500, -3000 - 10));
        for (const QPoint &p : pixels(img, gltest::isBlue))
            QVERIFY(p.x() >= std::min(a.x(), b.x()) - 1 && p.x() <= std::max(a.x(), b.x()) + 1);
    }

    void fiveFramesDrawNothing()
    {
        auto w = shownView();
        QVERIFY(w);
        FrameList left;
        // Five frames only 100 apart, two points each.
        for (int i = 0; i < 5; ++i)
            left.push_back(frameAt(20000 - i * 100, {QPointF(-500, 1000), QPointF(500, 1500)}));
        w->showVehicle(left, {});
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        QVERIFY(pixels(w->grabFramebuffer(), gltest::isBlue).isEmpty());
        FrameList right{frameAt(19400, {QPointF(0, 1200)}, false)};
        w->showVehicle(left, right);
        // 5 * 2 left points plus the right one make 11, and with that right frame the cloud is
        // drawn.
        QCOMPARE(w->pointCount(), 11);
        const QImage img = w->grabFramebuffer();
        // The right point is expected at its position less the middle, shifted by -10.
        QVERIFY(colourNear(img, project(presetCamera(GLWidget::Preset::Front, 2000, 10000),
                                        QVector3D(0, 1200, 19400 - w->middle() - 10)),
                           gltest::isBlue));
        w->clearVehicle();
        QVERIFY(pixels(w->grabFramebuffer(), gltest::isBlue).isEmpty());
    }

    void boxTruckInsideOutline_data()
    {
        QTest::addColumn<int>("preset");
        QTest::newRow("front") << int(GLWidget::Preset::Front);
        QTest::newRow("side") << int(GLWidget::Preset::Side);
        QTest::newRow("top") << int(GLWidget::Preset::Top);
    }

    void boxTruckInsideOutline()
    {
        QFETCH(int, preset);
        const auto view = GLWidget::Preset(preset);
        // A catalogue box truck through the same path as a real passage, so the cloud is what the
        // engine measures.
        const lanemodel::Vehicle truck = lanemodel::catalogueVehicle(QStringLiteral("boxtruck"));
        PassageResult engine;
        QVERIFY(measure(truck, engine, QStringLiteral("boxtruck")));
        auto w = shownView();
        QVERIFY(w);
        w->showVehicle(*engine.leftFrames, *engine.rightFrames);
        const struct { float height, length; } d{engine.overallHeight, engine.overallLength};
        // The camera fits the measured height and length, not the truth, and presetCamera below
        // gets the same two.
        w->applyPreset(view, d.height, d.length, false);
        const QImage img = w->grabFramebuffer();
        gltest::keep(img, QStringLiteral("boxtruck-%1").arg(QTest::currentDataTag()));

        // The true outline: across +-W/2, from the road to H, and along the lane from the
        // front (scanned when the front stood at the scan plane) back by L.
        const lanemodel::LaneGeometry lane;
        const float front = float(lane.sidePlane) - w->middle();
        const float W = float(truck.truth.width), H = float(truck.truth.height), L = float(truck.truth.length);
        const Camera cam = presetCamera(view, d.height, d.length);
        // The eight corners of the true box are projected and their screen bounding rectangle
        // becomes the outline.
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (float x : {-W / 2, W / 2})
            for (float y : {0.0f, H})
                for (float z : {front, front - L}) {
                    const QPointF p = project(cam, QVector3D(x, y, z - 10));
                    x0 = std::min(x0, p.x());
                    x1 = std::max(x1, p.x());
                    y0 = std::min(y0, p.y());
                    y1 = std::max(y1, p.y());
                }
        const QRectF outline(QPointF(x0, y0), QPointF(x1, y1));
        // One pixel around the outline allows for rasterisation.
        const QRectF allowed = outline.adjusted(-1, -1, 1, 1);
        const QList<QPoint> blue = pixels(img, gltest::isBlue);
        QVERIFY(blue.size() > 100);
        QRectF cloud;
        for (const QPoint &p : blue) {
            // Each pixel is tested at its centre, matching the continuous projected corners.
            QVERIFY2(allowed.contains(QPointF(p) + QPointF(0.5, 0.5)),
                     qPrintable(QStringLiteral("point at %1,%2 outside %3,%4 %5x%6")
                                    .arg(p.x()).arg(p.y()).arg(outline.x()).arg(outline.y())
                                    .arg(outline.width()).arg(outline.height())));
            // The bounding rectangle of all blue pixels, to compare its extent with the outline.
            cloud = cloud.isNull() ? QRectF(p, QSizeF(1, 1)) : cloud.united(QRectF(p, QSizeF(1, 1)));
        }
        // And the cloud fills the outline, so the check above is not met by a stray few.
        // The side scanners look down on the vehicle: the roof is seen at its true height,
        // the lower sides partly; the cab in front is lower than the box.
        QVERIFY(cloud.width() > 0.8 * outline.width());
        if (view == GLWidget::Preset::Top)
            QVERIFY(cloud.height() > 0.8 * outline.height());
        if (view == GLWidget::Preset::Side)
            QVERIFY(std::fabs(cloud.top() - outline.top()) <= 2);
    }

    void dragsRotate_data()
    {
        // Each row is the X button, the drag in pixels, and the rotations expected after it. Left
        // drag turns 8 sixteenths per pixel: dy 5 gives x 40 and dx 12 gives y 96; the right
        // button sends dx to z instead. Negative results wrap: -56 becomes 5760 - 56.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("z");
        QTest::newRow("left") << 1 << 12 << 5 << 40 << 96 << 0;
        QTest::newRow("left up") << 1 << -3 << -7 << 5760 - 56 << 5760 - 24 << 0;
        QTest::newRow("right") << 3 << 12 << 5 << 40 << 0 << 96;
    }

    void dragsRotate()
    {
        QFETCH(int, button);
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, z);
        auto w = shownView();
        QVERIFY(w);
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, true);
        const QPoint c = w->mapToGlobal(QPoint(kWidth / 2, kHeight / 2));
        const QString b = QString::number(button);
        QVERIFY(gltest::moveTo(c));
        QVERIFY(gltest::xdotool({"mousedown", b}));
        // Pauses so the press, the move and the release reach the widget as separate steps.
        QTest::qWait(50);
        QVERIFY(gltest::moveTo(QPoint(c.x() + dx, c.y() + dy)));
        QTest::qWait(50);
        QVERIFY(gltest::xdotool({"mouseup", b}));
        // X input arrives asynchronously, so the first check retries; once x is in, y and z are
        // already set.
        QTRY_COMPARE(w->xRotation(), x);
        QCOMPARE(w->yRotation(), y);
        QCOMPARE(w->zRotation(), z);
    }

    void wheelAndMiddleDragZoomAndPan()
    {
        auto w = shownView();
        QVERIFY(w);
        FrameList left;
        for (int i = 0; i < 6; ++i)
            left.push_back(frameAt(20000 - i * 10, {QPointF(0, 1000), QPointF(600, 1400)}));
        w->showVehicle(left, {});
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        const Camera cam = presetCamera(GLWidget::Preset::Front, 2000, 10000);
        const float z = 20000 - w->middle() - 10;
        // The point at x 0 is on the line of sight; the one at x 600 is off it and moves when
        // zooming.
        const QPointF centre = project(cam, QVector3D(0, 1000, z));
        const QPointF side = project(cam, QVector3D(600, 1400, z));
        const QImage before = w->grabFramebuffer();
        QVERIFY(colourNear(before, side, gltest::isBlue));

        // Two notches towards the centre: the centre stays, the other point moves out.
        const QPoint g = w->mapToGlobal(QPoint(kWidth / 2, kHeight / 2));
        QVERIFY(gltest::moveTo(g));
        QVERIFY(gltest::xdotool({"click", "4"}));
        QVERIFY(gltest::xdotool({"click", "4"}));
        // Wheel up zooms in: the zoom is a factor below 1 applied to the eye's distance from the
        // centre, as the camera built below models it.
        QTRY_VERIFY(w->zoom() < 1.0f);
        const QImage zoomed = w->grabFramebuffer();
        gltest::keep(zoomed, QStringLiteral("zoomed"));
        QVERIFY(colourNear(zoomed, centre, gltest::isBlue));
        QVERIFY(!colourNear(zoomed, side, gltest::isBlue));
        Camera near = cam;
        near.eye = cam.centre + (cam.eye - cam.centre) * w->zoom();
        // With the eye moved to zoom times its distance, the off-axis point is found where project
        // puts it.
        QVERIFY(colourNear(zoomed, project(near, QVector3D(600, 1400, z)), gltest::isBlue));
        // However far the wheel turns, the eye never reaches the centre.
        for (int i = 0; i < 60; ++i)
            QVERIFY(gltest::xdotool({"click", "4"}));
        // Every notch is in before the check and before the preset below resets the zoom:
        // xdotool ends once the server has its input, and the round trip to the server
        // delivers what it sent before.
        QGuiApplication::sync();
        const glview::Vec3f e = w->viewEye(), c = w->viewCenter();
        // After 60 more notches the eye stays at least 49 from the centre.
        QVERIFY(std::hypot(e.x - c.x, e.y - c.y, e.z - c.z) >= 49.0);

        // The preset resets the zoom; a middle drag then moves the scene with the pointer.
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        QVERIFY(gltest::xdotool({"mousedown", "2"}));
        QTest::qWait(50);
        QVERIFY(gltest::moveTo(QPoint(g.x() + 30, g.y() + 20)));
        QTest::qWait(50);
        QVERIFY(gltest::xdotool({"mouseup", "2"}));
        // The middle drag has moved the centre once its x is no longer 0.
        QTRY_VERIFY(w->viewCenter().x != 0.0f);
        const QImage panned = w->grabFramebuffer();
        gltest::keep(panned, QStringLiteral("panned"));
        // A 30, 20 drag shifts the point by exactly 30, 20 pixels.
        QVERIFY(colourNear(panned, centre + QPointF(30, 20), gltest::isBlue));
        QVERIFY(!colourNear(panned, centre, gltest::isBlue));
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        // The preset puts the point back at the centre.
        QVERIFY(colourNear(w->grabFramebuffer(), centre, gltest::isBlue));
    }

    void overLimitOnlyBeyond_data()
    {
        QTest::addColumn<int>("preset");
        QTest::newRow("front") << int(GLWidget::Preset::Front);
        QTest::newRow("top") << int(GLWidget::Preset::Top);
    }

    void overLimitOnlyBeyond()
    {
        QFETCH(int, preset);
        const auto view = GLWidget::Preset(preset);
        // An 8000 by 2500 by 3500 box, matching the first limits set below.
        const lanemodel::Vehicle box = lanemodel::boxVehicle(8000, 2500, 3500, false);
        PassageResult engine;
        QVERIFY(measure(box, engine, QStringLiteral("box")));
        auto w = shownView();
        QVERIFY(w);
        w->showVehicle(*engine.leftFrames, *engine.rightFrames);
        const struct { float height, length; } d{engine.overallHeight, engine.overallLength};
        w->applyPreset(view, d.height, d.length, false);
        const Camera cam = presetCamera(view, d.height, d.length);

        // Declared as it is: no red, the legend shown.
        w->setLimits(8000, 2500, 3500, CheckType::NewVehicle);
        QImage img = w->grabFramebuffer();
        gltest::keep(img, QStringLiteral("limits-true-%1").arg(QTest::currentDataTag()));
        // With limits equal to the true size, no red outside the legend, and red inside it.
        QCOMPARE(pixels(img, gltest::isRed, kLegend).size(), 0);
        QVERIFY(!pixels(img.copy(kLegend), gltest::isRed).isEmpty());

        // 300 mm lower and 200 mm narrower than it is: red exactly where a point lies
        // beyond height 3200 + 50 or half width (2300 + 50) / 2 from the centre line.
        w->setLimits(8000, 2300, 3200, CheckType::NewVehicle);
        img = w->grabFramebuffer();
        gltest::keep(img, QStringLiteral("limits-over-%1").arg(QTest::currentDataTag()));
        QImage expectRed(img.size(), QImage::Format_Grayscale8), expectBlue(img.size(), QImage::Format_Grayscale8);
        expectRed.fill(0);
        expectBlue.fill(0);
        // Marks a 3 by 3 block around the floored point in the given mask.
        auto mark = [](QImage &m, const QPointF &p) {
            for (int y = int(std::floor(p.y())) - 1; y <= int(std::floor(p.y())) + 1; ++y)
                for (int x = int(std::floor(p.x())) - 1; x <= int(std::floor(p.x())) + 1; ++x)
                    if (m.rect().contains(x, y))
                        m.setPixel(x, y, 255);
        };
        int beyond = 0;
        for (const FrameList *list : {engine.leftFrames.get(), engine.rightFrames.get()}) {
            for (const ScanFrame &f : *list) {
                for (const ProfilePoint &p : f.points) {
                    // Heights are cut to whole millimetres before they are compared and projected.
                    const double y = std::trunc(p.height);
                    // 10 mm either side of a limit counts as both, for the centre line's
                    // estimate.
                    const double overH = y - 3250, overW = std::fabs(p.x) - 1175;
                    // Points within 10 mm of a limit are marked in both masks, so either colour
                    // passes there.
                    const bool surelyOver = overH > 10 || overW > 10;
                    const bool surelyUnder = overH < -10 && overW < -10;
                    const QPointF at = project(cam, QVector3D(float(p.x), float(y), f.position - w->middle() - 10));
                    if (!surelyUnder)
                        mark(expectRed, at);
                    if (!surelyOver)
                        mark(expectBlue, at);
                    beyond += surelyOver;
                }
            }
        }
        // Over 50 points lie clearly beyond, so the red checks below can't pass on an empty set.
        QVERIFY(beyond > 50);
        const QList<QPoint> red = pixels(img, gltest::isRed, kLegend);
        QVERIFY(red.size() > 20);
        for (const QPoint &p : red)
            QVERIFY2(qGray(expectRed.pixel(p)) > 0, qPrintable(QStringLiteral("red at %1,%2").arg(p.x()).arg(p.y())));
        for (const QPoint &p : pixels(img, gltest::isBlue, kLegend))
            QVERIFY2(qGray(expectBlue.pixel(p)) > 0, qPrintable(QStringLiteral("blue at %1,%2").arg(p.x()).arg(p.y())));

        // No declared values: no marking, no legend.
        w->setLimits(OverLimitRule{});
        img = w->grabFramebuffer();
        QCOMPARE(pixels(img, gltest::isRed).size(), 0);
    }

    // Only values the cloud itself measures are marked.
    void overLimitRuleFromForm_data()
    {
        // Each row is the form's category, the two settings and the length and width limits
        // expected. Only row truck and category 5 with method 2 keep length; categories 3, 4, 10
        // and 15 keep nothing; measure type 1 or method 2 drop length but keep width.
        QTest::addColumn<int>("category");
        QTest::addColumn<int>("measureType");
        QTest::addColumn<int>("measureMethod");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("width");
        QTest::newRow("truck") << 0 << 0 << 1 << 9000.0 << 2500.0;
        QTest::newRow("box trailer") << 3 << 0 << 1 << 0.0 << 0.0;
        QTest::newRow("flatbed") << 4 << 0 << 1 << 0.0 << 0.0;
        QTest::newRow("dump flatbed") << 10 << 0 << 1 << 0.0 << 0.0;
        QTest::newRow("container") << 15 << 0 << 1 << 0.0 << 0.0;
        QTest::newRow("light-curtain length") << 0 << 1 << 1 << 0.0 << 2500.0;
        QTest::newRow("relative length") << 0 << 0 << 2 << 0.0 << 2500.0;
        QTest::newRow("relative method, category 5") << 5 << 0 << 2 << 9000.0 << 2500.0;
    }

    void overLimitRuleFromForm()
    {
        QFETCH(int, category);
        QFETCH(int, measureType);
        QFETCH(int, measureMethod);
        QTemporaryDir dir;
        // Native QSettings go to the temporary directory, so the test writes nothing into the
        // user's settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        StationSettings::setIniPath(dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
        StationSettings::setValue(keys::MeasureType, measureType);
        StationSettings::setValue(keys::MeasureMethod, measureMethod);
        VehicleForm form;
        form.category = category;
        form.le_length.text = QStringLiteral("9000");
        form.le_width.text = QStringLiteral("2500");
        form.le_height.text = QString(); // undeclared
        form.cb_CheckType.index = int(CheckType::NewVehicle);
        const OverLimitRule rule = overLimitRule(form);
        // The ini path is cleared before the checks, so a failure doesn't leave it set for later
        // tests.
        StationSettings::setIniPath(QString());
        QTEST(rule.length, "length");
        QTEST(rule.width, "width");
        QCOMPARE(rule.height, 0.0);
        // The check type is NewVehicle unless the rule marks nothing.
        QVERIFY(rule.check == CheckType::NewVehicle || !rule.any());
        // The judgement's tolerance: the larger of 1 % and 50 mm for a new vehicle.
        QCOMPARE(toleratedLimit(9000, CheckType::NewVehicle), 9090.0);
        QCOMPARE(toleratedLimit(2500, CheckType::NewVehicle), 2550.0);
        QCOMPARE(toleratedLimit(2500, CheckType::InUse), 2600.0);
        QCOMPARE(toleratedLimit(0, CheckType::InUse), 0.0);
    }

    void degeneratePresetKeepsCamera()
    {
        auto w = shownView();
        QVERIFY(w);
        w->applyPreset(GLWidget::Preset::Front, 2000, 10000, false);
        const glview::Vec3f eye = w->eye();
        for (auto p : {GLWidget::Preset::Side, GLWidget::Preset::Top}) {
            w->setXRotation(100);
            // Zero height and length leave the eye and centre as the last front preset set them
            // (centre height 2000 / 2 = 1000) but still reset the x rotation from 100 to 0.
            w->applyPreset(p, 0, 0, false);
            QCOMPARE(w->eye().z, eye.z);
            QCOMPARE(w->center().y, 1000.0f);
            QCOMPARE(w->xRotation(), 0);
        }
        // A degenerate camera set from outside draws with the last good one, not NaN.
        w->setEye(0, 0, 0);
        w->setCenter(0, 0, 0);
        const QImage img = w->grabFramebuffer();
        int green = 0;
        for (const QPoint &p : pixels(img, [](QRgb c) { return qGreen(c) > 20 && qRed(c) < 10; }))
            green += p.x() >= 0;
        QVERIFY(green > 100);
        // The empty front view.
        w->applyPreset(GLWidget::Preset::Front, 0, 0, false);
        QCOMPARE(w->eye().z, 10.0f);
        QCOMPARE(w->center().y, 1.0f);
    }
};

LANE_GL_TEST_MAIN(TstGLWidget)
#include "tst_glwidget.moc"
