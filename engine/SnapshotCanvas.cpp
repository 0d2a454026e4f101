/*
 * Draws 3D points and lines into a white RGB pixel grid by software and encodes the grid as JPEG
 * through libjpeg. setPerspective and lookAt each rebuild the combined matrix as projection times
 * view, so either may be called again and the other's part is kept. Drawing does nothing until
 * lookAt has succeeded, because it alone sets m_cameraOk. Points go through clip space, then
 * window space with y up, then rows with row 0 at the top.
 */
#include "engine/SnapshotCanvas.h"
#include "engine/EngineLog.h"

#include <cmath>
#include <cstdio>
#include <csetjmp>
#include <cstring>
#include <jpeglib.h>

namespace {

// Row-major 4x4 product, out = a·b, with element (r, c) at r*4+c; out is written while a and b are
// still read, so it must be a separate array.
void multiply(const double *a, const double *b, double *out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a[r * 4 + k] * b[k * 4 + c];
            out[r * 4 + c] = s;
        }
}

SnapshotCanvas::Vec3 cross(const SnapshotCanvas::Vec3 &a, const SnapshotCanvas::Vec3 &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(const SnapshotCanvas::Vec3 &a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}

} // namespace

SnapshotCanvas::SnapshotCanvas(int width, int height)
    : m_width(width), m_height(height), m_pixels(size_t(width) * size_t(height), Rgb{255, 255, 255})
{
}

void SnapshotCanvas::clear(Rgb colour)
{
    std::fill(m_pixels.begin(), m_pixels.end(), colour);
}

void SnapshotCanvas::setPerspective(double fovyDegrees, double aspect, double zNear, double zFar)
{
    // Cotangent of half the vertical field of view: 90 degrees gives tan(45°) = 1, so f = 1.
    const double f = 1.0 / std::tan(fovyDegrees * M_PI / 360.0);
    double *p = m_projection;
    std::fill(p, p + 16, 0.0);
    p[0] = f / aspect;
    p[5] = f;
    p[10] = (zFar + zNear) / (zNear - zFar);
    p[11] = 2 * zFar * zNear / (zNear - zFar);
    // Makes w equal to minus the view-space z, so points in front of the camera, which looks down
    // -z, get a positive w.
    p[14] = -1;
    multiply(m_projection, m_view, m_matrix);
}

bool SnapshotCanvas::lookAt(const Vec3 &eye, const Vec3 &centre, const Vec3 &up)
{
    Vec3 f{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
    const double fl = length(f);
    // Cleared before the checks so that a failed call leaves drawing switched off instead of using
    // the previous camera.
    m_cameraOk = false;
    // The eye and the centre coincide, so there is no view direction.
    if (!(fl > 1e-9))
        return false;
    f = {f.x / fl, f.y / fl, f.z / fl};
    Vec3 s = cross(f, up);
    const double sl = length(s);
    // An up vector parallel to the view direction gives no sideways axis.
    if (!(sl > 1e-9))
        return false;
    s = {s.x / sl, s.y / sl, s.z / sl};
    const Vec3 u = cross(s, f);
    double *v = m_view;
    // Rows s, u and -f turn the world into camera axes, with the camera looking down -z.
    const double rot[16] = {s.x, s.y, s.z, 0, u.x, u.y, u.z, 0, -f.x, -f.y, -f.z, 0, 0, 0, 0, 1};
    // Moves the eye to the origin before the rotation is applied.
    const double tr[16] = {1, 0, 0, -eye.x, 0, 1, 0, -eye.y, 0, 0, 1, -eye.z, 0, 0, 0, 1};
    multiply(rot, tr, v);
    multiply(m_projection, m_view, m_matrix);
    m_cameraOk = true;
    return true;
}

SnapshotCanvas::Vec4 SnapshotCanvas::toClip(const Vec3 &p) const
{
    const double *m = m_matrix;
    Vec4 c;
    for (int r = 0; r < 4; ++r)
        c[size_t(r)] = m[r * 4] * p.x + m[r * 4 + 1] * p.y + m[r * 4 + 2] * p.z + m[r * 4 + 3];
    return c;
}

void SnapshotCanvas::plot(int x, int row, Rgb colour)
{
    if (x < 0 || x >= m_width || row < 0 || row >= m_height)
        return;
    m_pixels[size_t(row) * size_t(m_width) + size_t(x)] = colour;
}

void SnapshotCanvas::drawPoint(const Vec3 &p, Rgb colour)
{
    if (!m_cameraOk)
        return;
    const Vec4 c = toClip(p);
    const double w = c[3];
    // Only points inside the clip volume (-w to w on every axis, in front of the camera) are
    // drawn.
    if (!(w > 0) || c[0] < -w || c[0] > w || c[1] < -w || c[1] > w || c[2] < -w || c[2] > w)
        return;
    // Maps normalized x from -1..1 to 0..width; with a width of 640, x/w = 0 gives 320.
    const double xw = (c[0] / w + 1) * 0.5 * m_width;
    const double yw = (c[1] / w + 1) * 0.5 * m_height;
    plot(int(std::floor(xw)), m_height - 1 - int(std::floor(yw)), colour);
}

void SnapshotCanvas::drawLine(const Vec3 &a, const Vec3 &b, Rgb colour)
{
    if (!m_cameraOk)
        return;
    Vec4 p = toClip(a);
    Vec4 q = toClip(b);
    // Clip against the near (z + w >= 0) and far (w - z >= 0) planes; the sides are clipped
    // in window space.
    for (int plane = 0; plane < 2; ++plane) {
        const double sign = plane == 0 ? 1.0 : -1.0;
        // Signed distance to the near plane (z + w) on the first pass and to the far plane (w - z)
        // on the second; a negative value is outside.
        const double dp = p[3] + sign * p[2];
        const double dq = q[3] + sign * q[2];
        if (dp < 0 && dq < 0)
            return;
        if (dp < 0 || dq < 0) {
            // Fraction of the way from p to q where the distance reaches zero; dp = -1 and dq = 3
            // give t = 0.25, and all four components are interpolated.
            const double t = dp / (dp - dq);
            Vec4 r;
            for (size_t i = 0; i < 4; ++i)
                r[i] = p[i] + t * (q[i] - p[i]);
            (dp < 0 ? p : q) = r;
        }
    }
    // The perspective divide needs a positive w at both ends.
    if (!(p[3] > 0) || !(q[3] > 0))
        return;
    const double x0 = (p[0] / p[3] + 1) * 0.5 * m_width;
    const double y0 = (p[1] / p[3] + 1) * 0.5 * m_height;
    const double x1 = (q[0] / q[3] + 1) * 0.5 * m_width;
    const double y1 = (q[1] / q[3] + 1) * 0.5 * m_height;
    rasterLine(x0, y0, x1, y1, colour);
}

void SnapshotCanvas::rasterLine(double x0, double y0, double x1, double y1, Rgb colour)
{
    // Liang-Barsky against the window, then one pixel per step along the major axis.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double pr[4] = {-dx, dx, -dy, dy};
    // Liang-Barsky keeps the t with pr·t ≤ qr for the left, right, bottom and top edges.
    const double qr[4] = {x0, m_width - x0, y0, m_height - y0};
    for (int i = 0; i < 4; ++i) {
        // A segment parallel to an edge and outside it draws nothing.
        if (pr[i] == 0) {
            if (qr[i] < 0)
                return;
            continue;
        }
        const double t = qr[i] / pr[i];
        if (pr[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    const double bx = x0 + t1 * dx, by = y0 + t1 * dy;
    const double steps = std::ceil(std::max(std::fabs(bx - ax), std::fabs(by - ay)));
    // Caps the work for very long lines; a zero-length segment still plots one pixel.
    const int n = int(std::min(steps, 4096.0));
    for (int i = 0; i <= n; ++i) {
        const double t = n ? double(i) / n : 0;
        const int x = int(std::floor(ax + t * (bx - ax)));
        const int y = int(std::floor(ay + t * (by - ay)));
        plot(x, m_height - 1 - y, colour);
    }
}

namespace {

// libjpeg's own error handler ends the process; ours jumps back to the encoder, which
// reports the failure (the snapshot is then not written) and the lane keeps running.
struct JpegErrors
{
    // Must stay the first member: jpegErrorExit casts libjpeg's error-manager pointer back to the
    // whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

void jpegErrorExit(j_common_ptr info)
{
    auto *errors = reinterpret_cast<JpegErrors *>(info->err);
    (*info->err->format_message)(info, errors->message);
    // Returns to the setjmp in encodeJpeg with a nonzero value, skipping the rest of libjpeg's
    // work.
    std::longjmp(errors->back, 1);
}

void jpegOutputMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    qCWarning(lcSnapshot, "libjpeg: %s", text);
}

// Encodes packed RGB rows; only plain C data lives between setjmp and a possible longjmp.
bool encodeJpeg(const unsigned char *pixels, int width, int height, int quality,
                unsigned char **buffer, unsigned long *size, char *error)
{
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegErrorExit;
    errors.manager.output_message = jpegOutputMessage;
    errors.message[0] = 0;
    // Nonzero only when an error has jumped back; the message is copied out and the compressor is
    // released.
    if (setjmp(errors.back)) {
        std::memcpy(error, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // libjpeg allocates the output buffer and sets its size; the caller frees it.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // Each row is width*3 bytes of packed RGB.
        JSAMPROW row = const_cast<JSAMPROW>(pixels + size_t(cinfo.next_scanline) * size_t(width) * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

QByteArray SnapshotCanvas::toJpeg(int quality) const
{
    static_assert(sizeof(Rgb) == 3, "pixels are packed RGB");
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    char error[JMSG_LENGTH_MAX] = {};
    const bool ok = encodeJpeg(reinterpret_cast<const unsigned char *>(m_pixels.data()), m_width, m_height,
                               quality, &buffer, &size, error);
    QByteArray out;
    if (ok)
        out = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    else
        qCWarning(lcSnapshot, "JPEG encoding failed: %s", error);
    // Runs on both outcomes; the buffer may still be null if encoding failed early.
    std::free(buffer);
    return out;
}
