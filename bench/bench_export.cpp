// The point-cloud export's figures on the 12 m bus sample: the analysis (the measurement's
// reading and pipeline, without the live pauses and snapshots) and writing the PLY file,
// with the file's size and point count as counters.
#include "config/StationSettings.h"
#include "station/evidence/PointCloudFile.h"
#include "station/evidence/RecordingAnalysis.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QString kBus = QStringLiteral(LANE_SOURCE_DIR "/samples/bus/R20260101_100000$0.rec");
constexpr int kBusCategory = 6;

void useSampleLane()
{
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false"));
    StationSettings::setIniPath(QStringLiteral(LANE_SOURCE_DIR "/samples/DIR4azezAduzed.ini"));
}

void ExportAnalysis(benchmark::State &state)
{
    useSampleLane();
    for (auto _ : state) {
        const PassageResult r = analyseRecording(kBus, kBusCategory);
        if (!r.complete())
            state.SkipWithError("the bus sample did not measure");
        benchmark::DoNotOptimize(r.length);
    }
}
BENCHMARK(ExportAnalysis)->Unit(benchmark::kMillisecond)->Repetitions(5);

void ExportWrite(benchmark::State &state)
{
    useSampleLane();
    const PassageResult r = analyseRecording(kBus, kBusCategory);
    if (!r.complete() || !r.leftFrames || !r.rightFrames) {
        state.SkipWithError("the bus sample did not measure");
        return;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bus.ply"));
    // Declared 200 mm lower than measured, so the marking has points to colour.
    OverLimitRule rule;
    rule.length = r.length;
    rule.width = r.width;
    rule.height = r.height - 200;
    rule.check = CheckType::NewVehicle;
    PointCloudWrite w;
    for (auto _ : state) {
        w = writePointCloud(path, *r.leftFrames, *r.rightFrames, rule);
        if (!w.ok)
            state.SkipWithError("cannot write the PLY file");
    }
    state.counters["points"] = double(w.points);
    state.counters["overLimit"] = double(w.overLimit);
    state.counters["bytes"] = double(w.bytes);
}
BENCHMARK(ExportWrite)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

BENCHMARK_MAIN();
