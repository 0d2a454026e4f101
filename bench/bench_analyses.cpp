// Board, floor and trailer analyses inside the pipeline: a 1000-frame passage of a box
// semi-trailer (category 3) and of an open cargo truck (category 0), each measured against
// merely reading and splitting the numbers of the same two side files (the parse floor).
#include "app/config/StationSettings.h"
#include "engine/Dimensor.h"
#include "tools/lanemodel/Passage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>

namespace {

struct TrailerPassage
{
    QString base;
    int category = 0;
};

// Speeds that give about 1000 frames per side at 25 scans per second.
const TrailerPassage &passage(const char *vehicle, int category, double speed)
{
    static QTemporaryDir dir;
    static std::map<std::string, TrailerPassage> made;
    auto it = made.find(vehicle);
    if (it != made.end())
        return it->second;
    QLoggingCategory::setFilterRules(QStringLiteral("engine.*.debug=false"));
    StationSettings::setIniPath(dir.filePath(QStringLiteral("DIR4azezAduzed.ini")));
    lanemodel::PassageOptions options;
    options.speed = speed;
    TrailerPassage p;
    p.base = dir.filePath(QString::fromLatin1(vehicle) + QStringLiteral("$"));
    p.category = category;
    lanemodel::writeSideRecords(p.base, lanemodel::LaneGeometry(), lanemodel::catalogueVehicle(vehicle), options);
    return made.emplace(vehicle, p).first->second;
}

// Reads both side files and converts every TAB-separated field to a number.
int64_t parseFloor(const QString &base)
{
    int64_t sum = 0;
    for (const char *side : {"0.rec", "1.rec"}) {
        QFile f(base + QLatin1String(side));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray all = f.readAll();
        const char *p = all.constData();
        const char *end = p + all.size();
        while (p < end) {
            const char *stop = p;
            while (stop < end && *stop != '\t' && *stop != '\n')
                ++stop;
            double v = 0;
            std::from_chars(p, stop, v);
            sum += int64_t(v);
            p = stop + 1;
        }
    }
    return sum;
}

bool pipeline(const TrailerPassage &p)
{
    Dimensor engine;
    engine.setLiveWaits(false);
    engine.setSnapshotsEnabled(false);
    engine.setCategory(p.category);
    return engine.offlineTest(p.base + QStringLiteral("0.rec"));
}

// Both in one benchmark so that the ratio comes from one run on the same files.
void analysesAgainstParseFloor(benchmark::State &state, const char *vehicle, int category, double speed)
{
    const TrailerPassage &p = passage(vehicle, category, speed);
    double floorNs = 0, pipelineNs = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(parseFloor(p.base));
        floorNs += double(t.nsecsElapsed());
        t.restart();
        benchmark::DoNotOptimize(pipeline(p));
        pipelineNs += double(t.nsecsElapsed());
    }
    {
        Dimensor engine;
        engine.readSideRecord((p.base + QStringLiteral("1.rec")).toStdString());
        frames = int64_t(engine.leftFrames().size());
    }
    const double n = double(state.iterations());
    state.counters["framesPerSide"] = double(frames);
    state.counters["parseFloorMs"] = floorNs / n / 1e6;
    state.counters["pipelineMs"] = pipelineNs / n / 1e6;
    state.counters["ratioToFloor"] = floorNs > 0 ? pipelineNs / floorNs : 0;
}

} // namespace

BENCHMARK_CAPTURE(analysesAgainstParseFloor, boxSemiTrailerCategory3, "boxsemi", 3, 455.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysesAgainstParseFloor, cargoTruckCategory0, "cargotruck", 0, 232.0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(analysesAgainstParseFloor, boxSemiWithoutAnalysesCategory6, "boxsemi", 6, 455.0)
    ->Unit(benchmark::kMillisecond);
