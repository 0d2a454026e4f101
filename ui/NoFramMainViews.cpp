// The main window's OpenGL views: the 3D point view in "widget_3D" and the calibration
// page in "widget_Calibration".
#include "ui/NoFramMain.h"

#include "platform/DrivePathMap.h"
#include "ui/CalibrationPage.h"
#include "ui/UiLog.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"
#include "station/judgement/OverLimit.h"

#include <QLabel>
#include <QThread>
#include <memory>
#include <utility>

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

namespace {

// What a stored recording's reader hands back to the GUI thread.
struct StoredRecording
{
    bool ok = false;
    std::string base;
    FrameList left, right;
    float length = 0;
};

} // namespace

void NoFramMain::showStoredRecording(const QString &path)
{
    if (m_storedLoad) {
        // The newest browse wins; the one being read is dropped when it ends.
        m_storedNext = path;
        return;
    }
    loadStoredRecording(path);
}

void NoFramMain::loadStoredRecording(const QString &path)
{
    // A reader of its own: the files carry their own scanner configuration, which must not
    // replace the live scanners' one, and the live engine stays untouched until the
    // frames are ready.
    auto *reader = new Dimensor;
    auto result = std::make_shared<StoredRecording>();
    const QString local = platform::DrivePathMap::toLocal(path);
    QThread *thread = QThread::create([reader, local, result] {
        result->ok = reader->loadStoredRecording(local);
        if (result->ok) {
            result->base = reader->recordBase();
            result->left = std::move(reader->leftFrames());
            result->right = std::move(reader->rightFrames());
            result->length = reader->provisionalLength();
        }
        delete reader;
    });
    reader->moveToThread(thread);
    m_storedLoad = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, path, result] {
        m_storedLoad = nullptr;
        if (!m_storedNext.isEmpty()) {
            const QString next = std::exchange(m_storedNext, QString());
            loadStoredRecording(next);
            return;
        }
        // A passage started meanwhile owns the engine and the view.
        if (!result->ok || m_computing || m_engine.state() == 9 || !m_form.SavedRecordShown) {
            if (!result->ok)
                qCWarning(lcWorkflow).noquote() << "stored recording not shown:" << path;
            emit storedRecordingShown(path, false);
            return;
        }
        m_engine.reset();
        m_engine.setRecordBase(result->base);
        m_engine.leftFrames() = std::move(result->left);
        m_engine.rightFrames() = std::move(result->right);
        // The stored record's measured width and height frame the view; the length is the
        // span the files cover.
        m_engine.setDimensions(m_form.le_width_m.text.toFloat(), m_form.le_height_m.text.toFloat(),
                               result->length);
        emit view3DCleared();
        emit view3DVehicleReady();
        widget3DTopView();
        emit storedRecordingShown(path, true);
    });
    thread->start();
}
