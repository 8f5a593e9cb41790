// The UI thread's share of a heatmap result: turning the worker's vertex patches of a
// 2000 x 2000 heatmap (4 * 10^6 cells in 245 patches) into drawable meshes, and releasing
// them again. This runs on the UI thread when the result arrives, so it has to stay well
// below a frame or two of a large plot's own computation time. The reference is a plain copy
// of the same arrays (what any hand-over to a drawing layer costs at least).

#include "netcdf4_agent/streams/plot_data_mapper.h"
#include "netcdf4_agent/streams/triangle_mesh.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace netcdf4_agent;

namespace {

constexpr std::int64_t kSide = 2000;

PlotData rawHeatmap() {
    HeatMapItemRaw item;
    std::int64_t cells = kSide * kSide;
    while (cells > 0) {
        const std::int64_t n = std::min(cells, kMaxCellsPerPatch);
        VertexPatchDataRaw patch = VertexPatchDataRaw::forCells(n);
        for (std::int64_t c = 0; c < n; ++c) {
            const auto v = static_cast<std::uint16_t>(4 * c);
            const std::uint16_t cell[6] = {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + 2),
                                           static_cast<std::uint16_t>(v + 2), static_cast<std::uint16_t>(v + 3), v};
            std::copy(cell, cell + 6, patch.indices.begin() + 6 * c);
        }
        item.patches.push_back(std::move(patch));
        cells -= n;
    }
    item.size = PlotSize{double(kSide), double(kSide)};
    item.zValues = std::vector<double>(static_cast<std::size_t>(kSide * kSide), 1.0);
    return PlotData(PlotType::heatMap, HeatMapDataRaw{{std::move(item)}}, {}, 1, false);
}

void BM_MapHeatmapToMeshes(benchmark::State& state) {
    const PlotData raw = rawHeatmap();
    for (auto _ : state) {
        state.PauseTiming();
        PlotData copy = raw;  // the worker's message, which the mapper consumes
        state.ResumeTiming();
        PlotData mapped = plotDataMapper(std::move(copy));
        benchmark::DoNotOptimize(mapped);
        mapped.releaseNativeResources();
    }
    state.counters["cells"] = double(kSide * kSide);
    state.counters["meshes_left"] = double(TriangleMesh::liveCount());
}

void BM_CopyPatchesReference(benchmark::State& state) {
    const PlotData raw = rawHeatmap();
    const auto& patches = std::get<HeatMapDataRaw>(raw.plotData).items[0].patches;
    for (auto _ : state) {
        std::vector<VertexPatchDataRaw> copy = patches;
        benchmark::DoNotOptimize(copy);
    }
}

}  // namespace

BENCHMARK(BM_MapHeatmapToMeshes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPatchesReference)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
