#pragma once
// A small software rasteriser for the result snapshots: a perspective camera as
// gluPerspective/gluLookAt define it, one-pixel lines and points, no depth test (later
// drawing covers earlier drawing), RGB pixels top row first. It needs no GL context, so
// a snapshot can be rendered in any thread.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

class SnapshotCanvas
{
public:
    struct Rgb { uint8_t r, g, b; };
    struct Vec3 { double x, y, z; };

    SnapshotCanvas(int width, int height);

    void clear(Rgb colour);
    void setPerspective(double fovyDegrees, double aspect, double zNear, double zFar);
    // False when the camera is degenerate (eye on the centre, or up along the view line);
    // nothing is drawn then.
    bool lookAt(const Vec3 &eye, const Vec3 &centre, const Vec3 &up);
    void drawLine(const Vec3 &a, const Vec3 &b, Rgb colour);
    void drawPoint(const Vec3 &p, Rgb colour);

    int width() const { return m_width; }
    int height() const { return m_height; }
    Rgb pixel(int x, int row) const { return m_pixels[size_t(row) * size_t(m_width) + size_t(x)]; }

    // Baseline JPEG, three RGB components, rows top to bottom. Empty on failure.
    QByteArray toJpeg(int quality) const;

private:
    using Vec4 = std::array<double, 4>;
    Vec4 toClip(const Vec3 &p) const;
    void plot(int x, int row, Rgb colour);
    void rasterLine(double x0, double y0, double x1, double y1, Rgb colour);

    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
    double m_projection[16] = {};
    double m_view[16] = {};
    double m_matrix[16] = {}; // projection * view, row-major
    bool m_cameraOk = false;
};
