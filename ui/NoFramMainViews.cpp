// The main window's OpenGL views: the 3D point view in "widget_3D" and the calibration
// page in "widget_Calibration".
#include "ui/NoFramMain.h"

#include "ui/CalibrationPage.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"
#include "views/OverLimit.h"

#include <QLabel>

void NoFramMain::placeViews()
{
    m_calibration = new CalibrationPage;
    fillPlace(QStringLiteral("widget_Calibration"), m_calibration);
    m_calibration->setLane(&m_engine, m_lane);

    if (!glview::openGLAvailable()) {
        // Qt cannot compose an OpenGL view into the window here; the place says so.
        auto *note = new QLabel(QStringLiteral("三维视图不可用：无法创建OpenGL环境"));
        note->setAlignment(Qt::AlignCenter);
        fillPlace(QStringLiteral("widget_3D"), note);
        return;
    }
    m_glView = new GLWidget;
    m_glView->setObjectName(QStringLiteral("GLWidget3D"));
    fillPlace(QStringLiteral("widget_3D"), m_glView);
    connect(this, &NoFramMain::view3DCleared, m_glView, &GLWidget::clearVehicle);
    connect(this, &NoFramMain::view3DVehicleReady, m_glView, [this] {
        m_glView->showVehicle(m_engine.leftFrames(), m_engine.rightFrames());
        // Marked against the declared values the form holds for this vehicle.
        m_glView->setLimits(overLimitRule(m_form));
    });
}
