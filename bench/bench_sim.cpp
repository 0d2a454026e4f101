// What the simulated lane costs: the work behind one scan of the three ROD4 scanners
// (ray casting a semi-trailer and formatting the telegrams), printed as the share of one
// processor that 25 such scans a second take.
#include "tools/lanesim/LaneWorld.h"
#include "tools/lanesim/Wire.h"

#include <benchmark/benchmark.h>
#include <ctime>

using namespace lanesim;

namespace {

// Processor seconds per second of scanning at 25 scans/s, in percent of one core.
void reportShare(benchmark::State &state, std::clock_t cpu0)
{
    const double perScan = double(std::clock() - cpu0) / CLOCKS_PER_SEC / double(state.iterations());
    state.counters["core_percent_at_25Hz"] = 100.0 * 25.0 * perScan;
}

void BM_ThreeScannerScan(benchmark::State &state)
{
    LaneWorld world;
    const bool withVehicle = state.range(0) != 0;
    if (withVehicle) // a semi-trailer half way through the side scanners' plane
        world.startPassage(lanemodel::catalogueVehicle(QStringLiteral("boxsemi")), 1000, {}, -12.0);
    std::vector<uint16_t> ranges;
    quint32 scan = 0;
    const double t = 0; // the vehicle stands: every iteration sees the same lane
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        ++scan;
        world.sideRanges(true, t, world.lane.start, world.lane.end, ranges);
        benchmark::DoNotOptimize(framed(rod4PolarPayload(scan, 1, ranges)));
        world.sideRanges(false, t, world.lane.start, world.lane.end, ranges);
        benchmark::DoNotOptimize(framed(rod4PolarPayload(scan, 1, ranges)));
        world.frontRanges(t, world.layout.frontStart, world.layout.frontEnd, ranges);
        benchmark::DoNotOptimize(framed(rod4PolarPayload(scan, 1, ranges)));
    }
    reportShare(state, cpu0);
}
BENCHMARK(BM_ThreeScannerScan)->Arg(0)->Arg(1)->ArgName("vehicle");

void BM_LmsTelegram(benchmark::State &state)
{
    LaneWorld world;
    world.startPassage(lanemodel::catalogueVehicle(QStringLiteral("boxsemi")), 1000, {}, -12.0);
    std::vector<double> phis;
    for (int j = 0; j < 570; ++j)
        phis.push_back(j / 6.0 * 3.14159265358979323846 / 180.0);
    std::vector<uint16_t> ranges;
    LmsScanHeader header;
    const std::clock_t cpu0 = std::clock();
    for (auto _ : state) {
        world.planarRanges(0, phis, ranges);
        benchmark::DoNotOptimize(lmsScanTelegram("sSN", header, LmsOutputRange{}, ranges));
    }
    reportShare(state, cpu0);
}
BENCHMARK(BM_LmsTelegram);

} // namespace

BENCHMARK_MAIN();
