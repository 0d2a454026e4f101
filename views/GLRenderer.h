#pragma once
// What both OpenGL views share: the camera check gluLookAt needs, and which renderer the
// process draws with (multisampling is worth its cost on a graphics card only).
#include <QString>

namespace glview {

struct Vec3f
{
    float x = 0, y = 0, z = 0;
};

// False when gluLookAt would build a NaN matrix: the eye on the centre, or the up vector
// along the view line.
bool cameraUsable(const Vec3f &eye, const Vec3f &centre, const Vec3f &up);

// GL_RENDERER of a context made the way the views make theirs (probed once per process);
// empty when no OpenGL context can be made.
QString rendererName();
// Whether the views can draw at all. Without OpenGL (the offscreen platform, a desktop
// without a driver) the window puts a note in their places instead.
bool openGLAvailable();
// Mesa's llvmpipe, softpipe or swrast: everything runs on the processor.
bool softwareRenderer();
// Samples per pixel for the views: 4 on a graphics card, none on a software renderer,
// where 4 samples cost about five times the frame time. LANE_GL_SAMPLES overrides.
int defaultSamples();

} // namespace glview
