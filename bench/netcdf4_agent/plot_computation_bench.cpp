// From plot state to finished result for a line of 10^7 points thinned to a zoom window and for a
// 2000 x 2000 heatmap turned into vertex patches, read from a netCDF-4 file written when the
// benchmark starts; beside h5py and numpy doing the same read and reduction on the same file.
// "cold" computations start with an empty cache (the file is read), "warm" ones find the arrays
// in the cache, as a plot that is only zoomed does. Beside them: what freeing a heatmap result
// costs, and how much memory the UI thread's mapping of its patches into meshes holds.

#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/line_data.h"
#include "netcdf4_agent/engine/plot_computation.h"
#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "reference_times.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace bench = vardelo::bench;
using bench::BestTimeReporter;
using namespace netcdf4_agent;

namespace {

constexpr int kRepeats = 5;
constexpr double kWindowMin = 5000.0;  // seconds: 100000 of the 10^7 points
constexpr double kWindowMax = 5100.0;
std::string gPath;

PlotState lineState() {
    std::vector<PlotItem> items;
    items.emplace_back(
        gPath, "/signal",
        DimInfo("signal", "Signal", "V", AxisSelection(AxisSelectionType::notApplicable)),
        std::vector<DimInfo>{DimInfo("/x", "Time", "s", AxisSelection(AxisSelectionType::xAxis))});
    PlotState state(std::move(items), PlotSettings{});
    state.axisLimits().xLimits = LimitSelection{kWindowMin, kWindowMax};
    return state;
}

PlotState heatmapState() {
    std::vector<PlotItem> items;
    items.emplace_back(
        gPath, "/image",
        DimInfo("image", "Image", "V", AxisSelection(AxisSelectionType::notApplicable)),
        std::vector<DimInfo>{
            DimInfo("/row", "Row", "m", AxisSelection(AxisSelectionType::yAxis)),
            DimInfo("/col", "Column", "m", AxisSelection(AxisSelectionType::xAxis))});
    return PlotState(std::move(items), PlotSettings{});
}

void check(const PlotData& d, PlotType expected) {
    if (d.plotType != expected) {
        const auto* e = std::get_if<PlotError>(&d.plotData);
        throw std::runtime_error("unexpected result: " + toString(d.plotType) + " " +
                                 (e ? e->message : ""));
    }
}

// Minor page faults of this process so far: one per fresh 4 KiB page written, one per
// fresh 2 MiB huge page.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Reports the faults per iteration since `before`.
void countFaults(benchmark::State& s, long before) {
    s.counters["faults"] = benchmark::Counter(static_cast<double>(minorFaults() - before),
                                              benchmark::Counter::kAvgIterations);
}

void computeCold(benchmark::State& s, const PlotState& state, PlotType kind) {
    const long before = minorFaults();
    for (auto _ : s) {
        CacheManager cache;
        PlotData d = generatePlotData(1, state, cache);
        check(d, kind);
        benchmark::DoNotOptimize(d);
    }
    countFaults(s, before);
}

void computeWarm(benchmark::State& s, const PlotState& state, PlotType kind) {
    CacheManager cache;
    check(generatePlotData(1, state, cache), kind);
    const long before = minorFaults();
    for (auto _ : s) {
        PlotData d = generatePlotData(1, state, cache);
        benchmark::DoNotOptimize(d);
    }
    countFaults(s, before);
}

void BM_LineCold(benchmark::State& s) {
    computeCold(s, lineState(), PlotType::linePlot);
}
void BM_LineWarm(benchmark::State& s) {
    computeWarm(s, lineState(), PlotType::linePlot);
}
void BM_HeatmapCold(benchmark::State& s) {
    computeCold(s, heatmapState(), PlotType::heatMap);
}
void BM_HeatmapWarm(benchmark::State& s) {
    computeWarm(s, heatmapState(), PlotType::heatMap);
}

// The thinning alone: the 10^7 points to the window.
void BM_LineThinning(benchmark::State& s) {
    const PlotState state = lineState();
    CacheManager cache;
    const RawData raw = fetchPlotItemData(1, state.plotItems.front(), cache, SelectionMode::xyMode);
    for (auto _ : s) {
        SubSampleData d = subSampleXY(*raw.x, *raw.values, raw.errors, kWindowMin, kWindowMax);
        benchmark::DoNotOptimize(d);
    }
}

// The line conversion: the ranges of all 10^7 points and the thinning.
void BM_LineConversion(benchmark::State& s) {
    const PlotState state = lineState();
    CacheManager cache;
    const RawData raw = fetchPlotItemData(1, state.plotItems.front(), cache, SelectionMode::xyMode);
    for (auto _ : s) {
        LinePlotData d = convertRawData2LinePlots({raw}, state);
        benchmark::DoNotOptimize(d);
    }
}

// The heatmap conversion alone: colours, patches, histogram.
void BM_HeatmapPatches(benchmark::State& s) {
    const PlotState state = heatmapState();
    CacheManager cache;
    const RawData raw = fetchPlotItemData(1, state.plotItems.front(), cache, SelectionMode::xyMode);
    const long before = minorFaults();
    for (auto _ : s) {
        HeatMapItemRaw h = convertRawData2Heatmap(raw, state);
        benchmark::DoNotOptimize(h);
    }
    countFaults(s, before);
}

// Freeing a converted result patch by patch, front to back, as the mapper does.
void BM_HeatmapRelease(benchmark::State& s) {
    const PlotState state = heatmapState();
    CacheManager cache;
    const RawData raw = fetchPlotItemData(1, state.plotItems.front(), cache, SelectionMode::xyMode);
    for (auto _ : s) {
        s.PauseTiming();
        auto h = std::make_unique<HeatMapItemRaw>(convertRawData2Heatmap(raw, state));
        s.ResumeTiming();
        for (VertexPatchDataRaw& patch : h->patches) patch = VertexPatchDataRaw{};
        h.reset();
    }
}

// Resident KiB of this process: now (VmRSS) and at most since the last reset (VmHWM).
std::pair<long, long> residentKiB() {
    std::ifstream status("/proc/self/status");
    long now = -1, peak = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) now = std::atol(line.c_str() + 6);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::atol(line.c_str() + 6);
    }
    return {now, peak};
}

// Starts VmHWM again from the resident size now; false where the kernel does not allow it.
bool resetPeakResident() {
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

// A warm heatmap result turned into meshes, as the UI thread does when it arrives; the mapper
// releases each patch once its mesh is made. extra_MB is the most memory the process held
// during the mapping beyond what it held with the result before.
void BM_HeatmapMapping(benchmark::State& s) {
    const PlotState state = heatmapState();
    CacheManager cache;
    long extra = 0;
    bool measured = true;
    for (auto _ : s) {
        s.PauseTiming();
        PlotData raw = generatePlotData(1, state, cache);
        check(raw, PlotType::heatMap);
        measured = resetPeakResident() && measured;
        const long before = residentKiB().first;
        s.ResumeTiming();
        PlotData mapped = plotDataMapper(std::move(raw));
        benchmark::DoNotOptimize(mapped);
        s.PauseTiming();
        extra = std::max(extra, residentKiB().second - before);
        mapped.releaseNativeResources();
        s.ResumeTiming();
    }
    if (measured) s.counters["extra_MB"] = static_cast<double>(extra) / 1024.0;
}

BENCHMARK(BM_LineCold)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_LineWarm)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_LineThinning)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_LineConversion)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_HeatmapCold)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_HeatmapWarm)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_HeatmapPatches)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_HeatmapRelease)->Unit(benchmark::kMicrosecond)->Iterations(10)->Repetitions(kRepeats)->UseRealTime();
BENCHMARK(BM_HeatmapMapping)->Unit(benchmark::kMillisecond)->Repetitions(kRepeats)->UseRealTime();

// Keeps the best real time per benchmark besides the usual console output.
std::map<std::string, double> numpyTimes() {
    return bench::referenceTimes(std::string(VARDELO_PYTHON) + " '" + BENCH_NUMPY + "' '" + gPath + "' " +
                                     std::to_string(kRepeats) + " " + std::to_string(kWindowMin) + " " +
                                     std::to_string(kWindowMax),
                                 "numpy");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fs::path dir;
    try {
        dir = bench::makeTempFolder("vardelo-plotbench");
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    gPath = (dir / "plot.nc").string();
    int status = 0;
    try {
        std::cout << "Writing " << gPath << " ..." << std::endl;
        bench::runOrThrow(std::string(VARDELO_PYTHON) + " '" + BENCH_MAKE_FILE + "' '" + gPath + "'", "writing the file");
        {
            // One untimed pass each, so both sides start from a warm page cache.
            CacheManager cache;
            check(generatePlotData(1, lineState(), cache), PlotType::linePlot);
            check(generatePlotData(2, heatmapState(), cache), PlotType::heatMap);
        }
        // The script runs before and after; each side keeps its best time, which damps the
        // noise of other work on the machine.
        auto numpy = numpyTimes();
        BestTimeReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        for (const auto& [name, seconds] : numpyTimes())
            numpy[name] = std::min(numpy[name], seconds);

        auto best = [&](const char* name) {
            const auto it = reporter.best.find(name);
            return it == reporter.best.end() ? 0.0 : it->second;
        };
        std::printf("\n%-34s %12s %12s %16s\n", "state to result", "ours (ms)", "numpy (ms)",
                    "numpy / ours");
        for (const auto& [bench, key, label] :
             {std::tuple{"BM_LineCold", "line", "line 10^7, zoomed, cold cache"},
              std::tuple{"BM_LineWarm", "line", "line 10^7, zoomed, warm cache"},
              std::tuple{"BM_HeatmapCold", "heatmap", "heatmap 2000 x 2000, cold cache"},
              std::tuple{"BM_HeatmapWarm", "heatmap", "heatmap 2000 x 2000, warm cache"}}) {
            const double ours = best(bench);
            const auto theirs = numpy.find(key);
            if (ours <= 0 || theirs == numpy.end()) continue;
            std::printf("%-34s %12.1f %12.1f %16.2f\n", label, ours * 1e3, theirs->second * 1e3,
                        theirs->second / ours);
        }
        std::printf("%-34s %12.2f %12s %16s\n", "thinning alone (target < 50 ms)",
                    best("BM_LineThinning") * 1e3, "",
                    best("BM_LineThinning") < 0.050 ? "met" : "MISSED");
    } catch (const std::exception& e) {
        std::cerr << "benchmark failed: " << e.what() << "\n";
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    benchmark::Shutdown();
    return status;
}
