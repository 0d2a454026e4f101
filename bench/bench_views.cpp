// The 3D view with an 18 m box semi-trailer at 500 mm/s (about 300 000 points): one frame
// of the view at 520 x 270 and 1280 x 700 against a bare draw of the same vertex buffer
// with the same camera, with and without multisampling; showVehicle; the memory a point
// costs. Needs an X display with OpenGL (run it under Xvfb with LIBGL_ALWAYS_SOFTWARE=1 to
// measure Mesa's llvmpipe). The figures are printed after the run.
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"
#include "views/GLRenderer.h"
#include "views/GLWidget.h"

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QOpenGLBuffer>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOffscreenSurface>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <qopengl.h>

#include <GL/glu.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

// Points at the result in main, which is set after the completeness check and lives until main
// returns.
const PassageResult *passage = nullptr;
int points = 0;
// Keys look like "view 520x270", "bare 1280x700", "view 520x270 x4" and "showVehicle"; main's
// printout looks them up by these names.
std::map<std::string, double> fastest; // ms per iteration, the best of the repetitions

// The view's own frame (drawn on its render thread and read back, as the window gets it)
// and, beside it, a bare draw of the same vertices with the same camera into a framebuffer
// of the same size in a context of the bench's own, read back the same way.
class BenchView : public GLWidget
{
public:
    ~BenchView() override
    {
        // Makes the bench's own context current, so the framebuffer and the vertex buffer are
        // freed in the context that created them. If this fails, both are left as they are.
        if (m_context.makeCurrent(&m_surface)) {
            m_fbo.reset();
            m_bare.destroy();
            m_context.doneCurrent();
        }
    }

    // grabFramebuffer renders a frame and reads it back into an image, so the view's time includes
    // the readback.
    void renderView() { grabFramebuffer(); }

    void renderBare()
    {
        // Set up lazily on the first call. Frame makes that call before its timed loop, so upload
        // and allocation are not timed.
        if (!m_context.isValid() && !setUpBare())
            return;
        m_context.makeCurrent(&m_surface);
        m_fbo->bind();
        glViewport(0, 0, width(), height());
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Fixed-function projection with a 60° field of view and depth from 1 to 90000, using the
        // view's own eye, centre and up below.
        gluPerspective(60.0, double(width()) / double(height()), 1.0, 90000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const glview::Vec3f e = viewEye(), c = viewCenter(), u = up();
        gluLookAt(e.x, e.y, e.z, c.x, c.y, c.z, u.x, u.y, u.z);
        glTranslatef(0, 0, -10);
        m_bare.bind();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // The vertices are interleaved: three floats of position and four bytes of colour, each
        // found at its offset inside Vertex, with a stride of sizeof(Vertex).
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, x)));
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<const void *>(offsetof(Vertex, r)));
        glDrawArrays(GL_POINTS, 0, m_bareCount);
        glDisableClientState(GL_COLOR_ARRAY);
        m_bare.release();
        // Reads the pixels back, as grabFramebuffer does for the view, so both sides pay for the
        // transfer.
        m_fbo->toImage();
        m_fbo->release();
        m_context.doneCurrent();
    }

private:
    bool setUpBare()
    {
        m_surface.setFormat(QSurfaceFormat::defaultFormat());
        m_surface.create();
        if (!m_context.create() || !m_context.makeCurrent(&m_surface))
            return false;
        QOpenGLFramebufferObjectFormat format;
        format.setSamples(samples());
        // The framebuffer has the widget's size and sample count, so the bare draw fills the same
        // pixels with the same multisampling.
        m_fbo = std::make_unique<QOpenGLFramebufferObject>(size(), format);
        std::vector<Vertex> v;
        for (const FrameList *list : {&leftFrames(), &rightFrames()})
            for (const ScanFrame &f : *list)
                for (const ProfilePoint &p : f.points)
                    v.push_back(Vertex{float(p.x), float(p.height), float(f.position) - middle(), 0, 51, 255, 255});
        m_bare.create();
        m_bare.bind();
        m_bare.allocate(v.data(), int(v.size() * sizeof(Vertex)));
        m_bare.release();
        m_bareCount = int(v.size());
        m_context.doneCurrent();
        return true;
    }

    QOffscreenSurface m_surface;
    QOpenGLContext m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    QOpenGLBuffer m_bare{QOpenGLBuffer::VertexBuffer};
    int m_bareCount = 0;
};

std::unique_ptr<BenchView> makeView(int w, int h, int samples)
{
    auto view = std::make_unique<BenchView>();
    // The sample count is set before show(), as the view is created with it.
    view->setSamples(samples);
    view->setWindowFlag(Qt::FramelessWindowHint);
    view->resize(w, h);
    view->show();
    view->showVehicle(*passage->leftFrames, *passage->rightFrames);
    view->applyPreset(GLWidget::Preset::Top, passage->overallHeight, passage->overallLength, true);
    // Lets the show, resize and vehicle upload be processed before the caller starts timing.
    QCoreApplication::processEvents();
    return view;
}

void record(const std::string &name, double ms)
{
    auto it = fastest.find(name);
    if (it == fastest.end() || ms < it->second)
        fastest[name] = ms;
}

void Frame(benchmark::State &state)
{
    // The arguments are width, height, sample count and a flag; a non-zero flag times the bare
    // draw instead of the view.
    const int w = int(state.range(0)), h = int(state.range(1)), samples = int(state.range(2));
    const bool bare = state.range(3) != 0;
    auto view = makeView(w, h, samples);
    view->renderView(); // first upload and warm-up
    if (bare)
        view->renderBare();
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (bare)
            view->renderBare();
        else
            view->renderView();
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        // With UseManualTime, only the render call counts, not the loop's bookkeeping.
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    const std::string name = std::string(bare ? "bare " : "view ") + std::to_string(w) + "x" + std::to_string(h)
        + (samples ? " x" + std::to_string(samples) : "");
    // The mean per iteration of this repetition; record keeps the lowest of the three. max(1L, n)
    // keeps the division defined when nothing ran.
    record(name, 1000.0 * total / double(std::max(1L, n)));
    state.counters["points"] = view->pointCount();
}
// Six cases: view and bare at both sizes without multisampling, then the view alone at both sizes
// with four samples.
BENCHMARK(Frame)
    ->Args({520, 270, 0, 0})->Args({520, 270, 0, 1})
    ->Args({1280, 700, 0, 0})->Args({1280, 700, 0, 1})
    ->Args({520, 270, 4, 0})->Args({1280, 700, 4, 0})
    ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0)->Repetitions(3);

void ShowVehicle(benchmark::State &state)
{
    auto view = makeView(520, 270, 0);
    double total = 0;
    long n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        view->showVehicle(*passage->leftFrames, *passage->rightFrames);
        const auto t1 = std::chrono::steady_clock::now();
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        total += s;
        ++n;
    }
    record("showVehicle", 1000.0 * total / double(std::max(1L, n)));
}
BENCHMARK(ShowVehicle)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(3);

long residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// What the view holds per point once shown: its frame copies and its vertices.
double bytesPerPoint()
{
    auto view = makeView(520, 270, 0);
    // Clearing and rendering first puts the context and an empty view into the "before" figure, so
    // the difference holds only what the points add.
    view->clearVehicle();
    view->renderView();
    const long before = residentKiB();
    view->showVehicle(*passage->leftFrames, *passage->rightFrames);
    view->renderView();
    const long after = residentKiB();
    // Example: 60,000 KiB of growth over 300,000 points gives 60000 × 1024 / 300000 ≈ 204.8 bytes
    // a point.
    return double(after - before) * 1024.0 / double(std::max(1, view->pointCount()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false\nviews.info=false"));
    // An empty renderer name is taken as no usable OpenGL context; the program then exits with
    // status 1 before any benchmark.
    if (glview::rendererName().isEmpty()) {
        std::fputs("bench_views: no OpenGL context (run it under Xvfb)\n", stderr);
        return 1;
    }
    QTemporaryDir dir;
    // Points the station settings at the temporary directory, so AnalysisConfig::fromSettings
    // reads nothing of the user's.
    StationSettings::setIniPath(dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
    const QString base = dir.filePath(QStringLiteral("R20260101_100000$"));
    lanemodel::PassageOptions options;
    options.speed = 500;
    // 500 mm/s and a noise sigma of 3 are passed to writeSideRecords, which writes the side
    // records for the box semi-trailer under base.
    options.noiseSigma = 3;
    const lanemodel::Vehicle semi = lanemodel::catalogueVehicle(QStringLiteral("boxsemi"));
    lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(), semi, options);
    AnalysisConfig config = AnalysisConfig::fromSettings(semi.category);
    // Snapshots are turned off, so the analysis only reads and measures.
    config.snapshots = false;
    const PassageResult e = PassageAnalysis::analyse(base.toLocal8Bit().toStdString(), config);
    if (!e.complete()) {
        std::fputs("bench_views: the passage was not measured\n", stderr);
        return 1;
    }
    passage = &e;
    for (const FrameList *list : {e.leftFrames.get(), e.rightFrames.get()})
        for (const ScanFrame &f : *list)
            points += int(f.points.size());

    // Before the benchmarks: afterwards the allocator hands back pages they freed and the
    // resident size no longer grows with the buffer.
    const double bpp = bytesPerPoint();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Shutdown comes before the printout, so the summary follows the library's own report.
    benchmark::Shutdown();

    std::printf("\nrenderer: %s, processors: %d\n", qPrintable(glview::rendererName()), QThread::idealThreadCount());
    std::printf("box semi-trailer at 500 mm/s: %zu + %zu frames, %d points\n", e.leftFrames->size(),
                e.rightFrames->size(), points);
    auto ms = [](const char *name) {
        auto it = fastest.find(name);
        return it == fastest.end() ? 0.0 : it->second;
    };
    for (const char *size : {"520x270", "1280x700"}) {
        const std::string v = std::string("view ") + size, b = std::string("bare ") + size;
        const std::string m = v + " x4";
        // A line is printed only when both of its times were recorded, e.g. when a benchmark
        // filter left one out.
        if (ms(v.c_str()) > 0 && ms(b.c_str()) > 0)
            std::printf("%-9s view %6.1f fps (%.2f ms), bare draw %6.1f fps, view / bare %.2f\n", size,
                        1000.0 / ms(v.c_str()), ms(v.c_str()), 1000.0 / ms(b.c_str()), ms(v.c_str()) / ms(b.c_str()));
        if (ms(m.c_str()) > 0 && ms(v.c_str()) > 0)
            std::printf("%-9s 4 samples %6.1f fps (%.2f ms), %.1f times the frame time without\n", size,
                        1000.0 / ms(m.c_str()), ms(m.c_str()), ms(m.c_str()) / ms(v.c_str()));
    }
    // A missing showVehicle time prints as 0.0 ms.
    std::printf("showVehicle %.1f ms; %.1f bytes a point\n", ms("showVehicle"), bpp);
    return 0;
}
