// Cost of the end-of-vehicle computation against the floor of merely reading and splitting
// the numbers of the same two side records, on one generated passage of about 1000 frames
// per side; and the cost of the two snapshots. The figures are printed after the run.
#include "bench/FastestReporter.h"
#include "config/StationSettings.h"
#include "engine/PassageAnalysis.h"
#include "platform/DrivePathMap.h"
#include "tools/lanemodel/Passage.h"
#include "tools/lanemodel/Vehicle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

// The analysis as the station runs it at a passage's end, without the snapshots.
AnalysisConfig quietConfig(int category = 0)
{
    AnalysisConfig c = AnalysisConfig::fromSettings(category);
    c.snapshots = false;
    return c;
}

std::string baseOf(const QString &recordBase)
{
    return recordBase.toLocal8Bit().toStdString();
}

QTemporaryDir *workDir = nullptr;
QString base;
// Passages for the board, floor and trailer analyses, about 1000 frames per side each.
QString trailerBase;
QString cargoBase;

void makePassage()
{
    workDir = new QTemporaryDir;
    QDir(workDir->path()).mkpath(QStringLiteral("C/VMTemp"));
    platform::DrivePathMap::setDataRoot(workDir->path());
    StationSettings::setIniPath(workDir->filePath(QStringLiteral("DIR4azezAduzed.ini")));
    base = workDir->filePath(QStringLiteral("R20260101_100000$"));
    // A 9000 mm box truck at 225 mm/s passes the scan plane in 40 s: 1000 scans per side.
    lanemodel::PassageOptions options;
    options.speed = 225;
    options.noiseSigma = 3;
    lanemodel::writeSideRecords(base, lanemodel::LaneGeometry(), lanemodel::boxVehicle(9000, 2500, 3600),
                                options);
    // A box semi-trailer (18000 mm) at 455 mm/s and an open cargo truck (9000 mm) at 232 mm/s.
    trailerBase = workDir->filePath(QStringLiteral("R20260101_100100$"));
    options.speed = 455;
    lanemodel::writeSideRecords(trailerBase, lanemodel::LaneGeometry(), lanemodel::catalogueVehicle("boxsemi"),
                                options);
    cargoBase = workDir->filePath(QStringLiteral("R20260101_100200$"));
    options.speed = 232;
    lanemodel::writeSideRecords(cargoBase, lanemodel::LaneGeometry(), lanemodel::catalogueVehicle("cargotruck"),
                                options);
}

// Reads both files and parses every TAB-separated field as an integer: the least any
// reader must do.
long long parseFloor(const QString &recordBase)
{
    long long sum = 0;
    for (const char *side : {"0.rec", "1.rec"}) {
        QFile f(recordBase + QLatin1String(side));
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        const char *p = bytes.constData();
        const char *end = p + bytes.size();
        while (p < end) {
            const char *q = p;
            while (q < end && *q != '\t' && *q != '\n' && *q != '\r')
                ++q;
            int v = 0;
            std::from_chars(p, q, v);
            sum += v;
            p = q + 1;
        }
    }
    return sum;
}

void ParseFloor(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFloor(base));
}
BENCHMARK(ParseFloor)->Unit(benchmark::kMillisecond)->Repetitions(7);

// Everything the pipeline computes on a stored passage: both reads with conversion, speed
// check, preparation, mirrors, the category's analyses and the dimensions.
void PipelineCompute(benchmark::State &state)
{
    const AnalysisConfig config = quietConfig();
    PassageResult r;
    for (auto _ : state) {
        r = PassageAnalysis::analyse(baseOf(base), config);
        benchmark::DoNotOptimize(r);
    }
    state.counters["leftFrames"] = double(r.leftFrames ? r.leftFrames->size() : 0);
    state.counters["rightFrames"] = double(r.rightFrames ? r.rightFrames->size() : 0);
}
BENCHMARK(PipelineCompute)->Unit(benchmark::kMillisecond)->Repetitions(7);

// The floor and the pipeline in alternation, so that both meet the same machine: on a
// shared machine whose speed changes by the second, two separate runs can each see
// another speed. The ratio of the summed times is the figure.
struct Alternation
{
    double floorMs = 0;
    double pipelineMs = 0;
    long iterations = 0;
    double ratio() const { return floorMs > 0 ? pipelineMs / floorMs : 0; }
};
std::map<std::string, Alternation> alternations;

void Alternate(benchmark::State &state, const QString *recordBase, int category, const char *name)
{
    using Clock = std::chrono::steady_clock;
    const AnalysisConfig config = quietConfig(category);
    const auto timed = [](auto &&work) {
        const auto t0 = Clock::now();
        work();
        return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    };
    const auto floor = [&] { benchmark::DoNotOptimize(parseFloor(*recordBase)); };
    const auto pipeline = [&] { benchmark::DoNotOptimize(PassageAnalysis::analyse(baseOf(*recordBase), config)); };
    Alternation a;
    for (auto _ : state) {
        // Each goes first every other time, so neither always finds the other's caches.
        if (a.iterations % 2 == 0) {
            a.floorMs += timed(floor);
            a.pipelineMs += timed(pipeline);
        } else {
            a.pipelineMs += timed(pipeline);
            a.floorMs += timed(floor);
        }
        ++a.iterations;
    }
    state.counters["ratio"] = a.ratio();
    alternations[name] = a;
}
BENCHMARK_CAPTURE(Alternate, boxTruckCategory0, &base, 0, "box truck, category 0")
    ->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(Alternate, boxSemiTrailerCategory3, &trailerBase, 3, "box semi-trailer, category 3")
    ->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK_CAPTURE(Alternate, cargoTruckCategory0, &cargoBase, 0, "cargo truck, category 0")
    ->Unit(benchmark::kMillisecond)->MinTime(3);

// The pipeline of a category with all its analyses.
void PipelineComputeOf(benchmark::State &state, const QString *recordBase, int category)
{
    const AnalysisConfig config = quietConfig(category);
    PassageResult r;
    for (auto _ : state) {
        r = PassageAnalysis::analyse(baseOf(*recordBase), config);
        benchmark::DoNotOptimize(r);
    }
    state.counters["leftFrames"] = double(r.leftFrames ? r.leftFrames->size() : 0);
    state.counters["rightFrames"] = double(r.rightFrames ? r.rightFrames->size() : 0);
}
BENCHMARK_CAPTURE(PipelineComputeOf, boxSemiTrailerCategory3, &trailerBase, 3)->Unit(benchmark::kMillisecond);
// The trailer passage as category 6, which runs no board or trailer analysis: the
// difference is what the analyses cost.
BENCHMARK_CAPTURE(PipelineComputeOf, boxSemiTrailerCategory6, &trailerBase, 6)->Unit(benchmark::kMillisecond);

// The two snapshot pictures of that passage, rendered and written as JPEG.
void Snapshots(benchmark::State &state)
{
    PassageAnalysis engine(quietConfig());
    // The frames as the category-0 run leaves them when the pictures are taken.
    engine.readSideRecord(baseOf(base) + "0.rec");
    engine.readSideRecord(baseOf(base) + "1.rec");
    engine.prepareFrames();
    engine.removeMirrorFrames();
    engine.markMirrorFrames(true);
    engine.markMirrorFrames(false);
    engine.computeDimensions();
    for (auto _ : state) {
        engine.renderSnapshot(true);
        engine.renderSnapshot(false);
    }
}
BENCHMARK(Snapshots)->Unit(benchmark::kMillisecond)->Repetitions(7);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*=false"));
    makePassage();
    // The repetitions of the separate benchmarks run in random order among each other, so
    // that the fastest of each comes from the same stretches of time as the others'.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    FastestReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    std::FILE *ratios = reporter.summaryStream();
    std::fprintf(ratios, "\n");
    // The alternating runs measure the ratio on the same machine state; the separate
    // benchmarks give the absolute times. Both clocks: on a shared machine the wall clock
    // also counts the other processes.
    for (const auto &[name, a] : alternations)
        std::fprintf(ratios, "[alternating] %s: pipeline %.2f ms / parse floor %.2f ms = %.2f (limit 2.00), %ld runs\n",
                    name.c_str(), a.pipelineMs / double(a.iterations), a.floorMs / double(a.iterations), a.ratio(),
                    a.iterations);
    for (const auto *times : {&reporter.real, &reporter.cpu}) {
        const auto get = [&](const char *n) {
            const auto it = times->find(n);
            return it == times->end() ? 0.0 : it->second;
        };
        const char *clock = times == &reporter.real ? "wall" : "cpu";
        const double floor = get("ParseFloor");
        const double pipeline = get("PipelineCompute");
        const double snapshots = get("Snapshots");
        if (floor > 0 && pipeline > 0)
            std::fprintf(ratios, "[%s] ParseFloor = %.2f ms, PipelineCompute = %.2f ms (limit 15), fastest of each: ratio %.2f "
                        "(limit 2.00)\n",
                        clock, floor, pipeline, pipeline / floor);
        if (snapshots > 0)
            std::fprintf(ratios, "[%s] Snapshots (both pictures) = %.2f ms (limit 80)\n", clock, snapshots);
        const double with = get("PipelineComputeOf/boxSemiTrailerCategory3");
        const double without = get("PipelineComputeOf/boxSemiTrailerCategory6");
        if (with > 0 && without > 0)
            std::fprintf(ratios, "[%s] box semi-trailer: category 3 / category 6 (the trailer analysis's share) = %.3f\n",
                        clock, with / without);
    }
    benchmark::Shutdown();
    delete workDir;
    return 0;
}
