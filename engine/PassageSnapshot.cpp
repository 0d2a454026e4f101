// The two result pictures of a measurement: side view and top view of the point cloud.
#include "engine/PassageAnalysis.h"
#include "engine/EngineLog.h"
#include "engine/SnapshotCanvas.h"
#include "platform/DrivePathMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kImageWidth = 1024;
constexpr int kImageHeight = 768;
// 0.364 is tan 20°, half of the 40° field of view set below; a half-extent divided by it is the
// camera distance at which that extent just fills the view, e.g. length 10000 puts the side camera
// 10000 * 0.45 / 0.364 ≈ 12363 away.
constexpr double kTan20 = 0.364;
const SnapshotCanvas::Rgb kWhite{255, 255, 255};
const SnapshotCanvas::Rgb kGrid{204, 204, 204};
const SnapshotCanvas::Rgb kBlue{0, 0, 255};

} // namespace

QString PassageAnalysis::snapshotPath(bool sideView) const
{
    // The side view goes to "_1.jpg" and the top view to "_2.jpg", both named by the passage's
    // image name and mapped to a local path.
    const QString name = QStringLiteral("C:\\VMTemp\\") + QString::fromLocal8Bit(m_imageName.c_str()) +
                         (sideView ? QStringLiteral("_1.jpg") : QStringLiteral("_2.jpg"));
    return platform::DrivePathMap::toLocal(name);
}

bool PassageAnalysis::renderSnapshot(bool sideView)
{
    SnapshotCanvas canvas(kImageWidth, kImageHeight);
    canvas.clear(kWhite);
    canvas.setPerspective(40.0, 1.333, 1.0, 30000.0);
    const double H = m_height;
    const double L = m_length;
    // The side camera stands off along x at the vehicle's height; the top camera looks down from
    // above with -x as up; both aim at mid-height.
    const bool cameraOk = sideView
        ? canvas.lookAt({L * 0.45 / kTan20, H, 0}, {0, H / 2, 0}, {0, 1, 0})
        : canvas.lookAt({0, L * 0.5 / kTan20, 0}, {0, H / 2, 0}, {-1, 0, 0});
    if (!cameraOk)
        qCWarning(lcSnapshot) << "snapshot camera undefined (length" << L << "height" << H << ")";

    // With an undefined camera, or five or fewer left frames for the side view, the picture is
    // still written, but as a blank white image.
    const bool draw = cameraOk && !(sideView && m_leftFrames.size() <= 5);
    if (draw) {
        for (int i = -30; i < 30; ++i)
            canvas.drawLine({100.0 * i, 0, -10000}, {100.0 * i, 0, 10000}, kGrid);
        for (int i = -100; i < 100; ++i)
            canvas.drawLine({-3000, 0, 100.0 * i}, {3000, 0, 100.0 * i}, kGrid);
        // Without left frames there is no travel to centre on; the cloud stays where it is.
        double mid = 0;
        if (!m_leftFrames.empty()) {
            const double first = m_leftFrames.front().position;
            const double last = m_leftFrames.back().position;
            // The midpoint of the first and last left positions becomes z = 0, e.g. 2000 and 8000
            // give mid 5000, so the cloud spans -3000 to 3000.
            mid = last + (first - last) / 2;
        }
        for (const FrameList *list : {&m_leftFrames, &m_rightFrames})
            for (const ScanFrame &f : *list)
                for (const ProfilePoint &p : f.points)
                    canvas.drawPoint({p.x, p.height, f.position - mid}, kBlue);
    }

    const QByteArray jpeg = canvas.toJpeg(100);
    const QString path = snapshotPath(sideView);
    // A fresh station has no picture folder yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (jpeg.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(jpeg) != jpeg.size() || !file.flush()) {
        qCWarning(lcSnapshot) << "snapshot not written:" << path << file.errorString();
        // A half-written picture is removed so that no truncated image is left at the path.
        file.remove();
        return false;
    }
    return true;
}
