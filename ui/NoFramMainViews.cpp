// The main window's OpenGL views: the 3D point view in "widget_3D" and the calibration
// page in "widget_Calibration".
#include "ui/NoFramMain.h"

#include "engine/PassageAnalysis.h"
#include "engine/RecordSet.h"
#include "platform/DrivePathMap.h"
#include "platform/HandOver.h"
#include "station/judgement/OverLimit.h"
#include "ui/CalibrationPage.h"
#include "ui/UiLog.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"
#include "views/PictureLoader.h"

#include <QFileInfo>
#include <QLabel>
#include <QThread>
#include <memory>
#include <utility>

void NoFramMain::placeViews()
{
    m_calibration = new CalibrationPage;
    fillPlace(QStringLiteral("widget_Calibration"), m_calibration);
    m_calibration->setLane(&m_engine);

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
        static const FrameList none;
        // Marked against the declared values the form holds for this vehicle. The rule goes
        // first, while the view holds no points: each call builds the vertices anew.
        m_glView->setLimits(overLimitRule(m_form));
        m_glView->showVehicle(m_shown3D.leftFrames ? *m_shown3D.leftFrames : none,
                              m_shown3D.rightFrames ? *m_shown3D.rightFrames : none);
    });
}

namespace {
// The loader's slots: the live frames by camera number, the snapshots after them.
constexpr int kSnapshotSlot = 10;
} // namespace

void NoFramMain::bindPictures()
{
    m_pictures = new PictureLoader(this);
    connect(m_flow->services().cameras.get(), &CameraService::liveFrame, this, [this](int camera, const QImage &picture) {
        QLabel *area = camera == 1 ? m_frontCamera : m_rearCamera;
        m_pictures->scale(camera, picture, area->size());
    });
    connect(m_flow->services().cameras.get(), &CameraService::snapshotTaken, this,
            [this](int camera, const QString &path, bool ok) {
                QLabel *l = camera == 1 ? m_frontImage : m_rearImage;
                if (ok) {
                    m_pictures->load(kSnapshotSlot + camera, path, l->size());
                    return;
                }
                m_pictures->cancel(kSnapshotSlot + camera);
                l->clear();
                l->setText(QStringLiteral("图片不存在"));
                l->show();
            });
    connect(m_pictures, &PictureLoader::loaded, this, [this](int slot, const QImage &picture, bool ok) {
        if (slot < kSnapshotSlot) {
            (slot == 1 ? m_frontCamera : m_rearCamera)->setPixmap(QPixmap::fromImage(picture));
            return;
        }
        QLabel *l = slot == kSnapshotSlot + 1 ? m_frontImage : m_rearImage;
        if (ok) {
            l->setPixmap(QPixmap::fromImage(picture));
        } else {
            l->clear();
            l->setText(QStringLiteral("图片不存在"));
        }
        l->show();
    });
}

void NoFramMain::cancelSnapshots()
{
    if (!m_pictures)
        return;
    m_pictures->cancel(kSnapshotSlot + 1);
    m_pictures->cancel(kSnapshotSlot + 2);
}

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
    // Read on a thread of its own: the files carry their own scanner configuration, which
    // never touches the live scanners, and the window stays free while they are read.
    auto result = std::make_shared<PassageResult>();
    const QString local = platform::DrivePathMap::toLocal(path);
    QThread *thread = QThread::create([local, result] {
        if (QFileInfo::exists(local))
            *result = PassageAnalysis::readForDisplay(records::baseFromSideFile(local).toLocal8Bit().toStdString(),
                                                      AnalysisConfig());
        else
            result->outcome = PassageOutcome::FileReadFailed;
        // Read by the window once the thread's end has come through the event queue.
        handover::release(result.get());
    });
    m_storedLoad = thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, path, result] {
        handover::acquire(result.get());
        m_storedLoad = nullptr;
        if (!m_storedNext.isEmpty()) {
            const QString next = std::exchange(m_storedNext, QString());
            loadStoredRecording(next);
            return;
        }
        // A passage started meanwhile owns the view.
        const bool ok = result->complete();
        if (!ok || m_computing || m_engine.state() == 9 || !m_form.SavedRecordShown) {
            if (!ok)
                qCWarning(lcWorkflow).noquote() << "stored recording not shown:" << path;
            emit storedRecordingShown(path, false);
            return;
        }
        m_engine.reset();
        m_engine.setRecordBase(result->recordBase);
        // The stored record's measured width and height frame the view; the length is the
        // span the files cover.
        m_shown3D = *result;
        m_shown3D.overallWidth = m_form.le_width_m.text.toFloat();
        m_shown3D.overallHeight = m_form.le_height_m.text.toFloat();
        emit view3DCleared();
        emit view3DVehicleReady();
        widget3DTopView();
        emit storedRecordingShown(path, true);
    });
    thread->start();
}
