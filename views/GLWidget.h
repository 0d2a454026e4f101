#pragma once
// The main window's 3D view of the last measured vehicle: the lane floor grid, a
// cross-section grid and the point cloud of every scan frame of both side scanners, each
// frame placed along the lane at its recorded position. Fixed-function OpenGL with GLU
// for the camera; the points live in one vertex buffer filled when a vehicle is shown, so
// a repaint costs the same whatever the vehicle.
//
// Coordinates: millimetres, x across the lane, y height, z along the lane (the frames'
// positions less the middle of the vehicle). Angles in 1/16 degree.
//
// The frames are drawn on a thread of their own into an image (views/RenderedView) that
// this plain widget shows, so the window around it stays a raster window.
#include "engine/ScanFrame.h"
#include "station/judgement/OverLimit.h"
#include "views/GLRenderer.h"
#include "views/RenderedView.h"

#include <QPoint>

#include <cstdint>
#include <memory>
#include <vector>

class GLWidget : public glview::RenderedView
{
    Q_OBJECT
public:
    enum class Preset { Front, Side, Top };

    // One point of the vertex buffer: position and colour, 16 bytes.
    struct Vertex
    {
        float x, y, z;
        uint8_t r, g, b, a;
    };

    explicit GLWidget(QWidget *parent = nullptr);
    ~GLWidget() override;

    // Replaces the vehicle with copies of the engine's two frame lists (heights truncated
    // to whole millimetres) and fills the vertex buffer.
    void showVehicle(const FrameList &leftFrames, const FrameList &rightFrames);
    void clearVehicle();

    void setEye(float x, float y, float z);
    void setCenter(float x, float y, float z);
    void setUp(float x, float y, float z);
    // The three angles at once, truncated to whole 1/16 degrees, without signals.
    void setRotation(float x, float y, float z);

    // The main window's three view buttons and the completion step: camera for the
    // vehicle's bounding size (sizeY its height, sizeZ its length, mm), rotation (0, 0, 0),
    // zoom and pan reset, repaint. The front view of an empty view (sizeY < 1 and no saved
    // record shown) looks at the origin from nearby. A side or top view of a vehicle without
    // length would be no camera at all; it keeps the current one.
    void applyPreset(Preset view, float sizeY, float sizeZ, bool savedRecordShown);

    // Marks in red what lies beyond the declared outline; a rule without declared values
    // switches the marking off.
    void setLimits(const OverLimitRule &rule);
    void setLimits(double length, double width, double height, CheckType check);
    OverLimitRule limits() const { return m_rule; }

    // Samples per pixel; 0 for none.
    void setSamples(int samples);
    int samples() const { return m_samples; }

    void updateGL() { scheduleFrame(); }

    // Frames drawn and shown so far.
    long long framesShown() const { return m_framesShown; }

    // ---- read by the window and the tests ------------------------------------------------
    int xRotation() const { return m_xRot; }
    int yRotation() const { return m_yRot; }
    int zRotation() const { return m_zRot; }
    glview::Vec3f eye() const { return m_eye; }
    glview::Vec3f center() const { return m_center; }
    glview::Vec3f up() const { return m_up; }
    // The camera the next paint uses: eye and centre after zoom and pan.
    glview::Vec3f viewEye() const;
    glview::Vec3f viewCenter() const;
    float zoom() const { return m_zoom; }
    const FrameList &leftFrames() const { return m_left; }
    const FrameList &rightFrames() const { return m_right; }
    int frameCount() const { return int(m_left.size() + m_right.size()); }
    // Points in the vertex buffer (drawn only with at least MinimumFrames frames).
    int pointCount() const { return m_vertexCount; }
    // Points drawn red by the current limits.
    int overLimitPointCount() const { return m_overLimitCount; }
    // Along-lane offset subtracted from the frames' positions (the vehicle's middle).
    float middle() const { return m_middle; }
    static constexpr int MinimumFrames = 6;

    // Normalises an angle into 0 ... 5760 (5760 itself stays).
    static int normalizeAngle(int angle);

public slots:
    void setXRotation(int angle);
    void setYRotation(int angle);
    void setZRotation(int angle);

signals:
    void xRotationChanged(int angle);
    void yRotationChanged(int angle);
    void zRotationChanged(int angle);

protected:
    glview::ImageRenderer::Job frameJob() override;
    void frameShown(double ms) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Extent
    {
        float x0 = 0, x1 = 0, y0 = 0, y1 = 0, z0 = 0, z1 = 0;
    };

    void buildVertices();
    glview::Vec3f rightVector() const;
    float pixelSizeAtCenter() const;

    int m_xRot = 0;
    int m_yRot = 0;
    int m_zRot = 0;
    QPoint m_lastPos;

    glview::Vec3f m_eye{0, 3000, 8000};
    glview::Vec3f m_center{0, 0, 0};
    glview::Vec3f m_up{0, 1, 0};
    // The camera the last paint could use; a degenerate one set from outside falls back
    // to it instead of producing a NaN matrix.
    glview::Vec3f m_goodEye{0, 3000, 8000};
    glview::Vec3f m_goodCenter{0, 0, 0};
    glview::Vec3f m_goodUp{0, 1, 0};
    // Wheel zoom scales the eye's distance from the centre; middle-drag pans eye and
    // centre together. The presets reset both.
    float m_zoom = 1;
    glview::Vec3f m_pan{0, 0, 0};

    FrameList m_left;
    FrameList m_right;
    float m_middle = 0;
    float m_firstZ = 0;    // z of the vehicle's front frame
    float m_centreX = 0;   // the body's centre line
    Extent m_extent;
    OverLimitRule m_rule;
    int m_overLimitCount = 0;

    // Built by showVehicle and setLimits; shared read-only with the frames being drawn.
    std::shared_ptr<const std::vector<Vertex>> m_vertices;
    int m_vertexCount = 0;
    std::shared_ptr<const std::vector<float>> m_gridLines;
    std::shared_ptr<const std::vector<float>> m_gridColours;

    int m_samples = 0;
    long long m_framesShown = 0;
};
