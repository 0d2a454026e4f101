/*
 * Checks whether a camera can be handed to gluLookAt, and probes once per process which OpenGL
 * renderer a context of the default format reports. openGLAvailable, softwareRenderer and
 * defaultSamples are all derived from that one cached name.
 */
#include "views/GLRenderer.h"

#include "views/ViewsLog.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QtGlobal>

#include <cmath>

namespace glview {

// Rejects a view line no longer than 1e-6 or not finite (NaN fails the negated test too), and an
// up vector whose cross product with it is within 1e-6 of its length. Example: eye (0,0,10),
// centre at the origin, up (0,1,0) gives length 10 and side (10,0,0), usable; up (0,0,1) gives
// side 0, rejected.
bool cameraUsable(const Vec3f &eye, const Vec3f &centre, const Vec3f &up)
{
    const double fx = double(centre.x) - eye.x, fy = double(centre.y) - eye.y, fz = double(centre.z) - eye.z;
    const double fl = std::sqrt(fx * fx + fy * fy + fz * fz);
    if (!(fl > 1e-6) || !std::isfinite(fl))
        return false;
    const double sx = fy * up.z - fz * up.y, sy = fz * up.x - fx * up.z, sz = fx * up.y - fy * up.x;
    const double sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    return sl > 1e-6 * fl && std::isfinite(sl);
}

QString rendererName()
{
    // The static lambda runs on the first call only; a failed create or makeCurrent caches the
    // empty name for the rest of the process.
    static const QString name = [] {
        QOpenGLContext context;
        if (!context.create())
            return QString();
        QOffscreenSurface surface;
        surface.setFormat(context.format());
        surface.create();
        if (!context.makeCurrent(&surface))
            return QString();
        const auto *text = context.functions()->glGetString(GL_RENDERER);
        const QString r = text ? QString::fromLatin1(reinterpret_cast<const char *>(text)) : QString();
        context.doneCurrent();
        return r;
    }();
    return name;
}

bool openGLAvailable()
{
    return !rendererName().isEmpty();
}

bool softwareRenderer()
{
    const QString r = rendererName().toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe"))
        || r.contains(QLatin1String("swrast"));
}

int defaultSamples()
{
    bool ok = false;
    // ok is false when the variable is unset or not an integer; a negative value gives 0 samples.
    const int forced = qEnvironmentVariableIntValue("LANE_GL_SAMPLES", &ok);
    if (ok)
        return qMax(0, forced);
    return softwareRenderer() ? 0 : 4;
}

} // namespace glview
