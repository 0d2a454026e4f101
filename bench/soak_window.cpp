// A bounded soak of the main window on the simulated lane (outside CI): the window with its
// real devices measures N passages in a row, as an operator runs them, and the figures of
// each passage are printed: the longest event-loop stall, VehicleOut to the values shown,
// and the resident memory, with a summary at the end.
//   soak_window [--count N] [--vehicle NAME] [--speed MM_PER_S] [--trace MS]
// --trace names every event the GUI thread spends longer than MS on (receiver, event type,
// nesting depth), to find what a stall is made of.
// Run it in a network namespace of its own (the lane binds fixed loopback ports).
#include "config/StationSettings.h"
#include "station/state/StationState.h"
#include "bench/WindowBenchSupport.h"
#include "ui/NoFramMain.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

using benchwindow::waitFor;

// Times each event delivery on the GUI thread. A timer of its own ticks every 5 ms; when a
// tick comes more than `traceMs` late, the events delivered since the last tick (those of
// 2 ms or more, nested ones indented) are printed: what the stall was made of.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;

    void startTrace(qint64 ms)
    {
        m_traceMs = ms;
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(5);
        QObject::connect(&m_tick, &QTimer::timeout, [this] {
            const qint64 gap = m_sinceTick.isValid() ? m_sinceTick.restart() : (m_sinceTick.start(), 0);
            if (gap - 5 >= m_traceMs) {
                std::fprintf(stderr, "stall %lld ms:\n", gap - 5);
                for (const QByteArray &line : m_events)
                    std::fprintf(stderr, "%s\n", line.constData());
            }
            m_events.clear();
        });
        m_tick.start();
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_traceMs < 0 || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const int type = int(event->type()); // the event may be gone after delivery
        const QByteArray name = QByteArray(receiver->metaObject()->className()) + " \""
            + receiver->objectName().toUtf8() + "\"";
        const int at = int(m_events.size());
        ++m_depth;
        const bool r = QApplication::notify(receiver, event);
        --m_depth;
        const qint64 ms = t.elapsed();
        if (ms >= 2)
            m_events.insert(std::min(at, int(m_events.size())),
                            QByteArray(2 * m_depth + 2, ' ') + QByteArray::number(ms) + " ms event "
                                + QByteArray::number(type) + " " + name);
        return r;
    }

private:
    qint64 m_traceMs = -1;
    int m_depth = 0;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    QList<QByteArray> m_events;
};

int fail(const char *what)
{
    std::fprintf(stderr, "soak_window: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    TracingApplication app(argc, argv);
    int count = 50;
    QString vehicle = QStringLiteral("boxtruck");
    int speed = 1000;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--count"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--vehicle"))
            vehicle = args[i + 1];
        else if (args[i] == QLatin1String("--speed"))
            speed = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--trace"))
            app.startTrace(args[i + 1].toInt());
    }
    QLoggingCategory::setFilterRules(QStringLiteral("devices.*.debug=false\nengine.*.debug=false\nui.status.info=false\nworkflow.status.info=false"));
    qRegisterMetaType<std::string>("std::string");
    benchwindow::BenchLane lane;
    QString error = lane.prepare();
    if (error.isEmpty())
        error = lane.startSimulator();
    if (!error.isEmpty())
        return fail(qPrintable(error));
    lane.logIn();
    QProcess &sim = lane.simulator();
    NoFramMainOptions options;
    options.quit = [] {};
    auto window = std::make_unique<NoFramMain>(StationServices{}, options);
    window->show();

    window->workflow().VSSystemInit();
    if (!waitFor([&] { return window->scannersStarted(); }, 30000))
        return fail("scanners not started");
    window->workflow().VSSystemBuildBackground();
    if (!waitFor([&] { return window->backgroundReady() && window->engineState() == 6; }, 60000))
        return fail("background not learnt");

    std::vector<NoFramMain::PassageFigures> figures;
    for (int n = 0; n < count; ++n) {
        window->workflow().NewMeasurement();
        VehicleForm &f = window->form();
        f.cb_VehicleType.text = QStringLiteral("H21 中型普通货车");
        f.le_plateNo.text = QStringLiteral("SOAK%1").arg(n);
        f.le_length.text = QStringLiteral("9000");
        f.le_width.text = QStringLiteral("2500");
        f.le_height.text = QStringLiteral("3500");
        window->pushForm();
        window->VehicleTypeChange(f.cb_VehicleType.text);
        const int before = window->lastPassage().count;
        window->workflow().StartMeasure();
        // With axle and kingpin measuring the start waits for the light curtain.
        if (!waitFor([&] { return window->engineState() == 9; }, 15000))
            return fail("not armed");
        sim.write(QStringLiteral("drive %1 %2\n").arg(vehicle).arg(speed).toLatin1());
        if (!waitFor([&] { return window->lastPassage().count > before; }, 300000))
            return fail("passage did not end");
        const NoFramMain::PassageFigures p = window->lastPassage();
        figures.push_back(p);
        std::printf("%2d %-9s stall_max_ms=%lld results_ms=%lld rss_kb=%lld length=%s\n", n + 1,
                    qPrintable(p.outcome), p.stallMaxMs, p.resultsMs, p.rssKb, qPrintable(f.le_length_m.text));
        std::fflush(stdout);
        // The vehicle leaves the simulated lane before the next one is ordered.
        sim.readAllStandardError();
        waitFor([] { return false; }, 1500);
    }

    qint64 stall = 0, resultsMin = 1 << 30, resultsMax = 0, resultsSum = 0;
    int complete = 0;
    for (const auto &p : figures) {
        stall = std::max(stall, p.stallMaxMs);
        if (p.resultsMs >= 0) {
            resultsMin = std::min(resultsMin, p.resultsMs);
            resultsMax = std::max(resultsMax, p.resultsMs);
            resultsSum += p.resultsMs;
        }
        complete += p.outcome == QLatin1String("complete");
    }
    std::printf("passages %d, complete %d; longest stall %lld ms; VehicleOut to results %lld..%lld ms (mean %lld)",
                int(figures.size()), complete, stall, resultsMin, resultsMax,
                figures.empty() ? 0 : resultsSum / qint64(figures.size()));
    // The first passages fill caches; growth is counted from the tenth on.
    if (figures.size() > 10)
        std::printf("; rss after 10 passages %lld kB, after %d %lld kB (growth %lld kB)", figures[9].rssKb,
                    int(figures.size()), figures.back().rssKb, figures.back().rssKb - figures[9].rssKb);
    else if (!figures.empty())
        std::printf("; rss after %d %lld kB (growth counted from passage 10 on)", int(figures.size()),
                    figures.back().rssKb);
    std::printf("\n");
    window->workflow().VSSystemSystemShutdown();
    waitFor([&] { return !window->scannersStarted(); }, 10000);
    window.reset();
    sim.write("quit\n");
    sim.waitForFinished(10000);
    return 0;
}
