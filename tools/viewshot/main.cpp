// viewshot RECORD --preset front|side|top [--size WxH] [--category N] [--ini FILE]
//          [--declared L,W,H --check new|inuse] --out FILE.png
// Runs the end-of-vehicle pipeline on a stored recording (RECORD is its "...0.rec" or
// "...1.rec") and renders the station's 3D view of it off screen, with the camera of one
// of the window's view buttons. Needs an X display with OpenGL (Xvfb will do).
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "engine/RecordSet.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"

#include <QApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QStringList>
#include <cstdio>

namespace {

// Separate exit codes let a script tell usage errors, a failed pipeline, a missing or failed GL
// rendering and a failed write apart.
enum ExitCode { Done = 0, BadUsage = 1, PipelineFailed = 2, NoGl = 3, WriteFailed = 4 };

int usage()
{
    std::fputs("usage: viewshot RECORD --preset front|side|top [--size WxH] [--category N]\n"
               "                [--ini FILE] [--declared L,W,H --check new|inuse] --out FILE.png\n"
               "  RECORD is a side record \"...0.rec\" or \"...1.rec\"; the view is 520x270 unless --size\n",
               stderr);
    return BadUsage;
}

// Both parts must parse and be positive. "520x270" passes, while "0x270" or "520" fails.
bool parsePair(const QString &text, QChar sep, int *a, int *b)
{
    const QStringList p = text.split(sep);
    bool ok1 = false, ok2 = false;
    if (p.size() == 2) {
        *a = p[0].toInt(&ok1);
        *b = p[1].toInt(&ok2);
    }
    return ok1 && ok2 && *a > 0 && *b > 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Silences engine debug and views info logging so the run prints little besides the summary.
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false\nviews.info=false"));
    const QStringList args = app.arguments().mid(1);
    QString record, out, ini = QStringLiteral("DIR4azezAduzed.ini");
    GLWidget::Preset preset = GLWidget::Preset::Top;
    bool havePreset = false;
    int width = 520, height = 270, category = 0;
    bool declared = false;
    double dl = 0, dw = 0, dh = 0;
    CheckType check = CheckType::InUse;
    // An option only takes the next argument when one follows; otherwise it reaches the "--"
    // branch and prints usage. The first bare argument is the record, and a second one is refused.
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--preset") && hasValue) {
            const QString p = args[++i];
            havePreset = true;
            if (p == QLatin1String("front"))
                preset = GLWidget::Preset::Front;
            else if (p == QLatin1String("side"))
                preset = GLWidget::Preset::Side;
            else if (p == QLatin1String("top"))
                preset = GLWidget::Preset::Top;
            else
                return usage();
        } else if (a == QLatin1String("--size") && hasValue) {
            if (!parsePair(args[++i], QLatin1Char('x'), &width, &height))
                return usage();
        } else if (a == QLatin1String("--category") && hasValue) {
            bool ok = false;
            category = args[++i].toInt(&ok);
            if (!ok)
                return usage();
        } else if (a == QLatin1String("--ini") && hasValue) {
            ini = args[++i];
        } else if (a == QLatin1String("--declared") && hasValue) {
            const QStringList v = args[++i].split(QLatin1Char(','));
            bool ok[3] = {false, false, false};
            if (v.size() != 3)
                return usage();
            dl = v[0].toDouble(&ok[0]);
            dw = v[1].toDouble(&ok[1]);
            dh = v[2].toDouble(&ok[2]);
            if (!ok[0] || !ok[1] || !ok[2])
                return usage();
            // Limits are applied only when --declared is given, so --check on its own changes
            // nothing.
            declared = true;
        } else if (a == QLatin1String("--check") && hasValue) {
            const QString c = args[++i];
            if (c == QLatin1String("new"))
                check = CheckType::NewVehicle;
            else if (c == QLatin1String("inuse"))
                check = CheckType::InUse;
            else
                return usage();
        } else if (a == QLatin1String("--out") && hasValue) {
            out = args[++i];
        } else if (a.startsWith(QLatin1String("--")) || !record.isEmpty()) {
            return usage();
        } else {
            record = a;
        }
    }
    // There is no default preset; Top above is replaced once --preset is read.
    if (record.isEmpty() || out.isEmpty() || !havePreset)
        return usage();

    // Set before the settings are read so the configuration comes from the chosen ini file.
    StationSettings::setIniPath(ini);
    AnalysisConfig config = AnalysisConfig::fromSettings(category);
    // Snapshots are turned off and pipeline messages go to stderr.
    config.snapshots = false;
    config.messages = stderr;
    const PassageResult passage =
        PassageAnalysis::analyse(records::baseFromSideFile(record).toLocal8Bit().toStdString(), config);
    if (!passage.complete()) {
        std::fprintf(stderr, "viewshot: the pipeline did not complete on %s\n", qPrintable(record));
        return PipelineFailed;
    }

    // An empty renderer name means no GL context could be made; this is checked before any widget
    // exists.
    if (glview::rendererName().isEmpty()) {
        std::fputs("viewshot: no OpenGL context (an X display with OpenGL is needed, e.g. Xvfb)\n", stderr);
        return NoGl;
    }
    GLWidget view;
    // WA_DontShowOnScreen lets show() create the GL surface without putting a window on screen.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(width, height);
    view.show();
    view.showVehicle(*passage.leftFrames, *passage.rightFrames);
    if (declared)
        view.setLimits(dl, dw, dh, check);
    // Applied after the vehicle and the limits are loaded, framing the measured overall height and
    // length.
    view.applyPreset(preset, passage.overallHeight, passage.overallLength, true);
    const QImage image = view.grabFramebuffer();
    // A null image or an invalid widget context both count as a failed render.
    if (image.isNull() || !view.isValid()) {
        std::fputs("viewshot: the view could not be rendered\n", stderr);
        return NoGl;
    }
    if (!image.save(out, "PNG")) {
        std::fprintf(stderr, "viewshot: cannot write %s\n", qPrintable(out));
        return WriteFailed;
    }
    std::printf("%s: %dx%d, %d frames, %d points, %d over the limits, length %.0f width %.0f height %.0f\n",
                qPrintable(out), image.width(), image.height(), view.frameCount(), view.pointCount(),
                view.overLimitPointCount(), double(passage.overallLength), double(passage.overallWidth), double(passage.overallHeight));
    return Done;
}
