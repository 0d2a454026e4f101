#pragma once
// The calibration page's drawing: a flat orthographic picture of the lane cross-section
// (side mode) or of the lane seen from the side (front mode), with millimetre grids, a box
// for each scanner at its configured place and, while live, each scanner's newest scan.
// The arrow and plus/minus keys pan and zoom; the mouse does nothing. It repaints every
// 50 ms while it can be seen.
//
// View coordinates: side mode x is the lane's x negated (the left scanner, at lane
// x = -OffsetLeft, is drawn at OffsetLeft), y the height; front mode x is Front2Start less
// the distance from the front scanner along the lane, y the height.
//
// Like the 3D view it draws on a thread of its own into an image that this plain widget
// shows.
#include "views/GLRenderer.h"
#include "views/RenderedView.h"

#include <QBasicTimer>

#include <memory>
#include <vector>

class Dimensor;
struct LatestScan;
struct CalibrationGrids;

class GLWidgetCalibration : public glview::RenderedView
{
    Q_OBJECT
public:
    static constexpr int RepaintMs = 50;

    explicit GLWidgetCalibration(QWidget *parent = nullptr);
    ~GLWidgetCalibration() override;

    // Scanner places in mm, from the calibration page.
    void setLeftOffset(float mm) { m_leftOffset = mm; }
    void setRightOffset(float mm) { m_rightOffset = mm; }
    void setLeftHeight(float mm) { m_leftHeight = mm; }
    void setRightHeight(float mm) { m_rightHeight = mm; }
    void setFrontHeight(float mm) { m_frontHeight = mm; }
    void setFrontDistance(float mm) { m_frontDistance = mm; }
    void setSideMode(bool side) { m_side = side; }
    // Zoom also brings the pan back to 0.
    void setZoom(float zoom);
    void setPanX(double x) { m_panX = x; }

    // The engine whose running scanners' newest scans are drawn while live (may be null).
    void setEngine(Dimensor *engine) { m_engine = engine; }
    // Live: each repaint takes the newest scans; otherwise the last ones stay.
    void setLive(bool on) { m_live = on; }
    bool isLive() const { return m_live; }

    bool sideMode() const { return m_side; }
    float zoom() const { return m_zoom; }
    double panX() const { return m_panX; }
    double panY() const { return m_panY; }
    float leftOffset() const { return m_leftOffset; }
    float rightOffset() const { return m_rightOffset; }
    float leftHeight() const { return m_leftHeight; }
    float rightHeight() const { return m_rightHeight; }
    float frontHeight() const { return m_frontHeight; }
    float frontDistance() const { return m_frontDistance; }

    // For the page's figures and the tests: scan numbers of the scans drawn (0 before
    // one), frames drawn and shown so far and the last one's time on the render thread.
    qint32 shownScanNumber(int which) const; // 0 left, 1 right, 2 front
    qint64 shownSequence(int which) const;
    // First beam and beam count of the scan drawn.
    int shownStart(int which) const { return m_scan[which].start; }
    int shownCount(int which) const { return m_scan[which].count; }
    long long paintCount() const { return m_paints; }
    double lastPaintMs() const { return m_lastPaintMs; }
    // For figures: the time is taken once the renderer has drawn the frame, before it is
    // read back.
    void setPaintWaitsForRenderer(bool on) { m_finish = on; }
    // Points of the shown scans in view coordinates (x, y pairs): the scan, then its
    // background.
    const std::vector<float> &scanPoints(int which) const { return m_scan[which].points; }
    const std::vector<float> &backgroundPoints(int which) const { return m_scan[which].background; }

protected:
    glview::ImageRenderer::Job frameJob() override;
    void frameShown(double ms) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Shown
    {
        qint32 scanNumber = 0;
        qint64 sequence = 0;
        int start = 0;
        int count = 0;
        std::vector<float> points;
        std::vector<float> background;
    };

    void takeScans();

    bool m_side = true;
    float m_zoom = 10.0f;
    double m_panX = 0;
    double m_panY = 0;
    float m_leftOffset = 0;
    float m_leftHeight = 0;
    float m_rightOffset = 0;
    float m_rightHeight = 0;
    float m_frontHeight = 0;
    float m_frontDistance = 0;

    Dimensor *m_engine = nullptr;
    bool m_live = false;
    Shown m_scan[3];
    int m_frontLine = 0; // position an LMS511 or RSL430 reported (0: none)

    QBasicTimer m_timer;
    long long m_paints = 0;
    bool m_finish = false;
    double m_lastPaintMs = 0;

    // Grids, built once, shared with the frames being drawn.
    std::shared_ptr<const CalibrationGrids> m_grids;
};
