#include "netcdf4_agent/engine/heatmap_data.h"

#include "netcdf4_agent/utility/span_fraction.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include <quvo/memory_advice.h>
#include <quvo/operations.h>

#include "netcdf4_agent/data_structures/axis_labels.h"
#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/engine/line_data.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/helper_threads.h"

namespace netcdf4_agent {

namespace {

std::uint32_t channel(std::uint32_t color, int shift) {
    return (color >> shift) & 0xFFu;
}

// One channel of the blend, rounded half away from zero and kept on 0..255.
std::uint32_t blendChannel(std::uint32_t a, std::uint32_t b, double t) {
    const double v = static_cast<double>(a) + (static_cast<double>(b) - static_cast<double>(a)) * t;
    const double rounded = std::floor(v + 0.5);
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 255.0));
}

std::uint32_t blend(std::uint32_t c0, std::uint32_t c1, double t) {
    return blendChannel(channel(c0, 24), channel(c1, 24), t) << 24 |
           blendChannel(channel(c0, 16), channel(c1, 16), t) << 16 |
           blendChannel(channel(c0, 8), channel(c1, 8), t) << 8 |
           blendChannel(channel(c0, 0), channel(c1, 0), t);
}

// The same blend from a channel's value and its step to the next stop, both prepared once.
// On 0 <= v + 0.5 < 256, where every blend of two channels lies, the floor is the
// truncation and the clamp does nothing; anything else goes the long way.
inline std::uint32_t blendPrepared(double a, double step, double t) {
    const double v = a + step * t;
    const double w = v + 0.5;
    if (w >= 0.0 && w < 256.0) return static_cast<std::uint32_t>(static_cast<std::int32_t>(w));
    const double rounded = std::floor(w);
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 255.0));
}

// data2color for millions of lookups: each channel of each stop as a double with its step
// to the next stop, so a lookup does only the arithmetic of the blend (the same operations,
// so the same colours).
class ColorScale {
  public:
    explicit ColorScale(std::span<const ValueColorStop> stops) : stops_(stops) {
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            Segment s;
            for (int c = 0; c < 4; ++c) {
                const int shift = 24 - 8 * c;
                s.base[c] = static_cast<double>(channel(stops[i].color, shift));
                s.span[c] = static_cast<double>(channel(stops[i + 1].color, shift)) - s.base[c];
            }
            segments_.push_back(s);
        }
    }

    std::uint32_t operator()(double x) const {
        if (std::isnan(x)) return kNoValueColor;
        if (!std::isfinite(x) || stops_.empty()) return kOpaqueBlack;
        if (x < stops_.front().value) return stops_.front().color;
        for (std::size_t i = 0; i + 1 < stops_.size(); ++i) {
            const ValueColorStop& a = stops_[i];
            const ValueColorStop& b = stops_[i + 1];
            if (a.value <= x && x < b.value) {
                const double t = spanFraction(x, a.value, b.value);
                const Segment& s = segments_[i];
                return blendPrepared(s.base[0], s.span[0], t) << 24 |
                       blendPrepared(s.base[1], s.span[1], t) << 16 |
                       blendPrepared(s.base[2], s.span[2], t) << 8 | blendPrepared(s.base[3], s.span[3], t);
            }
        }
        return stops_.back().color;
    }

  private:
    struct Segment {
        double base[4];
        double span[4];
    };
    std::span<const ValueColorStop> stops_;
    std::vector<Segment> segments_;
};

// The index pattern of a full patch: the same in every patch, so it is built once per run.
const std::vector<std::uint16_t>& fullPatchIndices() {
    static const std::vector<std::uint16_t> indices = [] {
        std::vector<std::uint16_t> v(static_cast<std::size_t>(6 * kMaxCellsPerPatch));
        for (std::size_t w = 0; w < static_cast<std::size_t>(kMaxCellsPerPatch); ++w) {
            const auto b = static_cast<std::uint16_t>(4 * w);
            std::uint16_t* p = v.data() + 6 * w;
            p[0] = b;
            p[1] = static_cast<std::uint16_t>(b + 1);
            p[2] = static_cast<std::uint16_t>(b + 2);
            p[3] = static_cast<std::uint16_t>(b + 1);
            p[4] = static_cast<std::uint16_t>(b + 2);
            p[5] = static_cast<std::uint16_t>(b + 3);
        }
        return v;
    }();
    return indices;
}

// Bytes of patches below which the ordinary heap serves them: malloc recycles such blocks,
// and a mapping of their own would cost a whole huge page.
constexpr std::size_t kMappedPatchBytes = std::size_t{4} << 20;

// Every patch of totalCells cells at its final size; the positions, colours and indices are
// left unset, for the cells and the index pattern to be written once each. Large meshes share
// one mapped block (PatchStorage).
std::vector<VertexPatchDataRaw> sizedPatches(std::int64_t totalCells) {
    const auto count = static_cast<std::size_t>((totalCells + kMaxCellsPerPatch - 1) / kMaxCellsPerPatch);
    constexpr std::size_t kCellBytes = 8 * sizeof(float) + 4 * sizeof(std::uint32_t) + 6 * sizeof(std::uint16_t);
    const std::size_t bytes = PatchStorage::blockBytes(3 * count, kCellBytes * static_cast<std::size_t>(totalCells));
    std::shared_ptr<PatchStorage> storage;
    if (bytes >= kMappedPatchBytes) {
        void* block = quvo::mapHugeBlock(bytes);
        try {
            storage = std::make_shared<PatchStorage>(block, bytes, &quvo::unmapHugeBlock);
        } catch (...) {
            quvo::unmapHugeBlock(block, bytes);
            throw;
        }
    }
    std::vector<VertexPatchDataRaw> patches(count);
    std::int64_t remaining = totalCells;
    for (VertexPatchDataRaw& patch : patches) {
        const auto cells = static_cast<std::size_t>(std::min(remaining, kMaxCellsPerPatch));
        remaining -= static_cast<std::int64_t>(cells);
        if (storage) {
            patch.positions = PatchArray<float>(PatchAllocator<float>(storage));
            patch.colors = PatchArray<std::uint32_t>(PatchAllocator<std::uint32_t>(storage));
            patch.indices = PatchArray<std::uint16_t>(PatchAllocator<std::uint16_t>(storage));
        }
        patch.positions.resize(8 * cells);
        patch.colors.resize(4 * cells);
        patch.indices.resize(6 * cells);  // the pattern is written with the cells
    }
    if (storage) storage->endSizing();  // arrays that grow from here on get zeros
    return patches;
}

bool inOneDirection(const std::vector<float>& edges) {
    return std::is_sorted(edges.begin(), edges.end()) || std::is_sorted(edges.rbegin(), edges.rend());
}

// The value a block of cells shows when reduced to one: its most extreme value, the largest
// or the smallest, whichever lies farther from the block's mean, so that a single hot (or
// cold) cell stays visible. An infinite value is the most extreme of all; NaN counts only
// when the block holds nothing else.
double blockValue(const double* v, std::int64_t nx, std::int64_t i0, std::int64_t i1, std::int64_t j0,
                  std::int64_t j1) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t finite = 0;
    for (std::int64_t i = i0; i < i1; ++i) {
        const double* row = v + nx * i;
        for (std::int64_t j = j0; j < j1; ++j) {
            const double x = row[j];
            if (std::isnan(x)) continue;
            if (std::isinf(x)) return x;
            lo = x < lo ? x : lo;
            hi = x > hi ? x : hi;
            sum += x;
            ++finite;
        }
    }
    if (finite == 0) return std::numeric_limits<double>::quiet_NaN();
    const double mean = sum / static_cast<double>(finite);
    return hi - mean >= mean - lo ? hi : lo;
}

// The raster of the grid, each raster cell covering blocks of f x f cells (fewer at the far
// edges). Rows are shared out among helper threads.
std::uint16_t levelOf(double v, double lo, double hi) {
    if (std::isnan(v)) return CellRaster::kLevelNoValue;
    if (!std::isfinite(v)) return CellRaster::kLevelNotFinite;
    const double t = hi > lo ? spanFraction(v, lo, hi) : 0.0;
    return static_cast<std::uint16_t>(std::clamp(t, 0.0, 1.0) * CellRaster::kLevelTop + 0.5);
}

// n zeros in a fresh array, a large one advised for huge pages before the zeros are written:
// this machine's page faults cost more than the raster's colours, and 24 MiB fault a dozen
// times instead of 6,000.
template <class T>
void sizedFresh(std::vector<T>& v, std::size_t n) {
    v.reserve(n);
    quvo::adviseHugePages(v.data(), n * sizeof(T));
    v.resize(n);
}

// The raster of rows [i0, i1) and columns [j0, j1) of the grid (nx values a row), each raster
// cell covering blocks of f x f cells from (i0, j0) on (fewer at the far edges). Rows are
// shared out among helper threads.
CellRaster rasterOf(const double* v, std::int64_t nx, std::int64_t i0, std::int64_t i1, std::int64_t j0,
                    std::int64_t j1, const std::vector<float>& xn, const std::vector<float>& yn,
                    const ColorScale& colorOf, std::int64_t f, double lo, double hi) {
    CellRaster r;
    r.columns = static_cast<std::size_t>((j1 - j0 + f - 1) / f);
    r.rows = static_cast<std::size_t>((i1 - i0 + f - 1) / f);
    r.reduction = f;
    r.firstRow = static_cast<std::size_t>(i0);
    r.firstColumn = static_cast<std::size_t>(j0);
    r.xs.resize(r.columns + 1);
    r.ys.resize(r.rows + 1);
    const auto uf = static_cast<std::size_t>(f);
    for (std::size_t j = 0; j < r.columns; ++j) r.xs[j] = xn[static_cast<std::size_t>(j0) + j * uf];
    r.xs[r.columns] = xn[static_cast<std::size_t>(j1)];
    for (std::size_t i = 0; i < r.rows; ++i) r.ys[i] = yn[static_cast<std::size_t>(i0) + i * uf];
    r.ys[r.rows] = yn[static_cast<std::size_t>(i1)];
    sizedFresh(r.colors, r.columns * r.rows);
    sizedFresh(r.levels, r.columns * r.rows);
    std::uint32_t* out = r.colors.data();
    std::uint16_t* levels = r.levels.data();
    const std::size_t columns = r.columns;
    std::atomic<std::size_t> nextRow{0};
    auto work = [&] {
        for (std::size_t i = nextRow++; i < r.rows; i = nextRow++) {
            std::uint32_t* line = out + columns * i;
            std::uint16_t* lineLevels = levels + columns * i;
            const std::int64_t b0 = i0 + static_cast<std::int64_t>(i) * f;
            if (f == 1) {
                const double* row = v + nx * b0 + j0;
                for (std::size_t j = 0; j < columns; ++j) {
                    line[j] = premultipliedArgb(colorOf(row[j]));
                    lineLevels[j] = levelOf(row[j], lo, hi);
                }
                continue;
            }
            const std::int64_t b1 = std::min(b0 + f, i1);
            for (std::size_t j = 0; j < columns; ++j) {
                const std::int64_t c0 = j0 + static_cast<std::int64_t>(j) * f;
                const double shown = blockValue(v, nx, b0, b1, c0, std::min(c0 + f, j1));
                line[j] = premultipliedArgb(colorOf(shown));
                lineLevels[j] = levelOf(shown, lo, hi);
            }
        }
    };
    runOnHelperThreads(r.rows, work);
    return r;
}

// Each cell is written once, straight into its patch, and each patch's index pattern.
// Patches are independent, so helper threads take whole patches: the writing and the
// kernel's clearing of the fresh pages it touches are shared out.
std::vector<VertexPatchDataRaw> vertexPatches(const double* v, std::int64_t nx, std::int64_t ny,
                                              const std::vector<float>& xn, const std::vector<float>& yn,
                                              const ColorScale& colorOf) {
    std::vector<VertexPatchDataRaw> patches = sizedPatches(nx * ny);
    const float* xe = xn.data();
    const float* ye = yn.data();
    const std::vector<std::uint16_t>& fullIndices = fullPatchIndices();
    auto writePatch = [&](std::size_t p) {
        VertexPatchDataRaw& patch = patches[p];
        const std::int64_t cells = patch.cellCount();
        const std::int64_t first = static_cast<std::int64_t>(p) * kMaxCellsPerPatch;
        std::int64_t i = first / nx, j = first % nx;
        float* pos = patch.positions.data();
        std::uint32_t* col = patch.colors.data();
        for (std::int64_t c = 0; c < cells; ++c, pos += 8, col += 4) {
            const std::uint32_t color = colorOf(v[nx * i + j]);
            const float left = xe[j], right = xe[j + 1];
            const float top = ye[i], bottom = ye[i + 1];
            pos[0] = left;
            pos[1] = top;
            pos[2] = right;
            pos[3] = top;
            pos[4] = left;
            pos[5] = bottom;
            pos[6] = right;
            pos[7] = bottom;
            col[0] = color;
            col[1] = color;
            col[2] = color;
            col[3] = color;
            if (++j == nx) {
                j = 0;
                ++i;
            }
        }
        std::memcpy(patch.indices.data(), fullIndices.data(), patch.indices.size() * sizeof(std::uint16_t));
    };
    std::atomic<std::size_t> nextPatch{0};
    auto work = [&] {
        for (std::size_t p = nextPatch++; p < patches.size(); p = nextPatch++) writePatch(p);
    };
    runOnHelperThreads(patches.size(), work);
    return patches;
}

std::vector<float> normalizedEdges(const std::vector<double>& edges, bool flipped) {
    const std::vector<double> n = quvo::normalize(float64Array(edges)).asTypedList();
    std::vector<float> out(n.size());
    for (std::size_t i = 0; i < n.size(); ++i)
        out[i] = static_cast<float>(flipped ? 1.0 - n[i] : n[i]);
    return out;
}

}  // namespace

namespace {

std::vector<double> edgesBetween(std::span<const double> c) {
    const std::size_t n = c.size();
    if (n < 2) return {c[0] - 0.5, c[0] + 0.5};
    std::vector<double> e(n + 1);
    e[0] = c[0] - spanPart(c[0], c[1], 2);
    for (std::size_t i = 1; i < n; ++i) e[i] = midpoint(c[i - 1], c[i]);
    e[n] = c[n - 1] + spanPart(c[n - 2], c[n - 1], 2);
    // Half a spacing beyond coordinates near the largest doubles is beyond the doubles.
    constexpr double kMax = std::numeric_limits<double>::max();
    if (std::isinf(e[0]) && std::isfinite(c[0])) e[0] = std::copysign(kMax, e[0]);
    if (std::isinf(e[n]) && std::isfinite(c[n - 1])) e[n] = std::copysign(kMax, e[n]);
    return e;
}

}  // namespace

std::vector<double> computeCellEdges(std::span<const double> c) {
    const std::size_t n = c.size();
    if (n == 0) throw EngineError("A heatmap axis needs at least one coordinate");
    std::vector<double> finite;
    finite.reserve(n);
    for (const double v : c)
        if (!std::isnan(v)) finite.push_back(v);
    if (finite.size() == n || finite.empty()) return edgesBetween(c);
    // A coordinate without a value (NaN) has no place on the axis: its cell gets no height,
    // both its edges at the boundary of its finite neighbours, whose cells are laid out as if
    // it were not there. Otherwise the NaN spreads into the edges of both neighbours.
    const std::vector<double> between = edgesBetween(finite);
    std::vector<double> e(n + 1);
    std::size_t before = 0;  // finite coordinates before position i
    for (std::size_t i = 0; i <= n; ++i) {
        e[i] = between[before];
        if (i < n && !std::isnan(c[i])) ++before;
    }
    return e;
}

quvo::ndarray computeCellEdges(const quvo::ndarray& coords) {
    return float64Array(computeCellEdges(Float64View(coords).span()));
}

std::pair<double, double> getAxisLimits(const quvo::ndarray& values) {
    return getLimits(Float64View(values).span());
}

std::pair<double, double> getAxisLimitsReg(std::span<const double> edges) {
    return nanRange(edges);
}

std::vector<ValueColorStop> generateColorMaping(const LimitSelectionWithColorInfo& colorInfo,
                                                std::pair<double, double> maxMin) {
    const auto [max, min] = maxMin;
    std::vector<ValueColorStop> stops;
    stops.reserve(colorInfo.heatmapColors.size());
    for (const ColorStop& s : colorInfo.heatmapColors)
        stops.push_back({spanPoint(min, max, s.position), s.color});
    std::stable_sort(
        stops.begin(), stops.end(),
        [](const ValueColorStop& a, const ValueColorStop& b) { return a.value < b.value; });
    return stops;
}

std::uint32_t data2color(std::span<const ValueColorStop> stops, double x) {
    if (std::isnan(x)) return kNoValueColor;
    if (!std::isfinite(x) || stops.empty()) return kOpaqueBlack;
    if (x < stops.front().value) return stops.front().color;
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        const ValueColorStop& a = stops[i];
        const ValueColorStop& b = stops[i + 1];
        if (a.value <= x && x < b.value)
            return blend(a.color, b.color, spanFraction(x, a.value, b.value));
    }
    return stops.back().color;
}

VertexPatchManager::VertexPatchManager(std::int64_t totalCells) : totalCells(totalCells) {
    _allocateNextPatch();
}

void VertexPatchManager::_allocateNextPatch() {
    const auto full =
        patches.empty() ? std::int64_t{0} : static_cast<std::int64_t>(patches.size()) - 1;
    const std::int64_t remaining = totalCells - full * kMaxCellsPerPatch - cellsInPatch;
    if (remaining <= 0) return;
    const std::int64_t cells = std::min(remaining, kMaxCellsPerPatch);
    VertexPatchDataRaw patch = VertexPatchDataRaw::forCells(cells);
    std::memcpy(patch.indices.data(), fullPatchIndices().data(),
                patch.indices.size() * sizeof(std::uint16_t));
    patches.push_back(std::move(patch));
    cellsInPatch = 0;
}

std::int64_t heatmapReduction(std::int64_t nx, std::int64_t ny, std::int64_t cellBudget) {
    const std::int64_t budget = std::max<std::int64_t>(cellBudget, 1);
    if (nx <= 0 || ny <= 0 || nx <= budget / ny) return 1;
    auto fits = [&](std::int64_t f) { return ((nx + f - 1) / f) * ((ny + f - 1) / f) <= budget; };
    auto f = static_cast<std::int64_t>(std::sqrt(static_cast<double>(nx) * static_cast<double>(ny) /
                                                 static_cast<double>(budget)));
    f = std::max<std::int64_t>(f, 1);
    while (f > 1 && fits(f - 1)) --f;
    while (!fits(f)) ++f;
    return f;
}

HeatMapItemRaw convertRawData2Heatmap(const RawData& rawData, const PlotState& plotState, HeatmapCells cells,
                                      std::int64_t cellBudget) {
    if (!rawData.x || !rawData.y || !rawData.values)
        throw EngineError("A heatmap needs x, y and values");
    const Float64View x(*rawData.x);
    const Float64View y(*rawData.y);
    const Float64View values(*rawData.values);
    const auto nx = static_cast<std::int64_t>(x.size());
    const auto ny = static_cast<std::int64_t>(y.size());
    const std::vector<std::int64_t> shape = rawData.values->shape();
    if (shape.size() != 2 || shape[1] != nx || shape[0] < ny) {
        std::string text;
        for (std::size_t i = 0; i < shape.size(); ++i)
            text += (i ? ", " : "") + std::to_string(shape[i]);
        throw EngineError("The heatmap values of shape [" + text + "] do not fit " +
                          std::to_string(ny) + " y and " + std::to_string(nx) + " x coordinates");
    }

    HeatMapItemRaw item;
    item.xEdges = computeCellEdges(x.span());
    item.yEdges = computeCellEdges(y.span());
    const auto xRange = getAxisLimitsReg(item.xEdges);
    const auto yRange = getAxisLimitsReg(item.yEdges);
    const auto [zMin, zMax] = getLimits(values.span());

    const AxisLimitSelection limits = currentAxisLimits(plotState);
    const LimitSelectionWithColorInfo& z = limits.zLimits;
    const double colorMin = std::isfinite(z.min) ? z.min : zMin;
    const double colorMax = std::isfinite(z.max) ? z.max : zMax;
    const std::vector<ValueColorStop> stops = generateColorMaping(z, {colorMax, colorMin});

    // The largest y edge at the top (0), the smallest at the bottom (1).
    const std::vector<float> xn = normalizedEdges(item.xEdges, false);
    const std::vector<float> yn = normalizedEdges(item.yEdges, true);

    const ColorScale colorOf(stops);
    const double* v = values.data();
    const bool ordered = inOneDirection(xn) && inOneDirection(yn);
    item.cellColoring = CellColoring{stops, colorMin, colorMax};
    if (cells == HeatmapCells::automatic && ordered) {
        item.cellRaster = rasterOf(v, nx, 0, ny, 0, nx, xn, yn, colorOf, heatmapReduction(nx, ny, cellBudget),
                                   colorMin, colorMax);
        item.cellRaster->cellBudget = cellBudget;
    } else {
        if (cells == HeatmapCells::automatic && nx * ny > kHeatmapPatchCellLimit)
            throw EngineError("The heatmap's coordinates are not in order and it has " + std::to_string(nx * ny) +
                              " cells; such a grid is drawn only up to " + std::to_string(kHeatmapPatchCellLimit) +
                              " cells. Sort the coordinates or select a smaller part");
        item.patches = vertexPatches(v, nx, ny, xn, yn, colorOf);
    }

    const AxisLabels labels = plotState.returnAxisLabels();
    item.xInfo = AxisInfo(xRange.first, xRange.second, nx, labels.x.label(), labels.x.unit(),
                          rawData.xCategories);
    item.yInfo = AxisInfo(yRange.first, yRange.second, ny, labels.y.label(), labels.y.unit(),
                          rawData.yCategories);
    item.zInfo = AxisInfo(zMin, zMax, kZHistogramBins, labels.z.label(), labels.z.unit());
    item.zInfo.infiniteValues = hasInfinite(values.span());

    const auto [counts, edges] =
        quvo::histogramLinBin(values.array(), static_cast<int>(kZHistogramBins), zMin, zMax);
    item.zHistogram = quvo::normalize(counts).asTypedList();

    item.size = PlotSize{static_cast<double>(nx), static_cast<double>(ny)};
    item.offset = PlotOffset{0.0, 0.0};
    // The values stay where they are (the cache's array, or the view's own float64 copy).
    item.zValues = SharedValues(std::make_shared<const quvo::ndarray>(values.array()), values.span());
    return item;
}

namespace {

// The cells [begin, end) whose edges reach into [lo, hi] (edges in either order); an empty
// range when none does.
std::pair<std::int64_t, std::int64_t> cellsReaching(const std::vector<float>& edges, double lo, double hi) {
    std::int64_t begin = -1, end = -1;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const double a = std::min(edges[k], edges[k + 1]), b = std::max(edges[k], edges[k + 1]);
        if (b < lo || a > hi) continue;
        if (begin < 0) begin = static_cast<std::int64_t>(k);
        end = static_cast<std::int64_t>(k) + 1;
    }
    if (begin < 0) return {0, 0};
    return {begin, end};
}

struct RegionCells {
    HeatmapBlock block;
    std::vector<float> xn, yn;
};

RegionCells regionCells(const HeatMapItem& item, UnitRegion region, std::int64_t cellBudget) {
    RegionCells out;
    const auto nx = static_cast<std::int64_t>(item.size.width), ny = static_cast<std::int64_t>(item.size.height);
    if (nx <= 0 || ny <= 0 || item.xEdges.size() != static_cast<std::size_t>(nx) + 1 ||
        item.yEdges.size() != static_cast<std::size_t>(ny) + 1)
        return out;
    out.xn = normalizedEdges(item.xEdges, false);
    out.yn = normalizedEdges(item.yEdges, true);
    const auto [j0, j1] = cellsReaching(out.xn, region.left, region.right);
    const auto [i0, i1] = cellsReaching(out.yn, region.top, region.bottom);
    if (j1 <= j0 || i1 <= i0) return out;
    // Blocks start at multiples of the reduction, as the whole grid's do, so a block here holds
    // the same cells (and shows the same extreme) as there.
    HeatmapBlock& b = out.block;
    for (std::int64_t f = heatmapReduction(j1 - j0, i1 - i0, cellBudget);; ++f) {
        b.columnBegin = j0 / f * f;
        b.columnEnd = std::min(nx, (j1 + f - 1) / f * f);
        b.rowBegin = i0 / f * f;
        b.rowEnd = std::min(ny, (i1 + f - 1) / f * f);
        b.reduction = f;
        const std::int64_t cells = ((b.columnEnd - b.columnBegin + f - 1) / f) * ((b.rowEnd - b.rowBegin + f - 1) / f);
        if (cells <= std::max<std::int64_t>(cellBudget, 1)) break;
    }
    return out;
}

}  // namespace

HeatmapBlock heatmapRegionBlock(const HeatMapItem& item, UnitRegion region, std::int64_t cellBudget) {
    return regionCells(item, region, cellBudget).block;
}

std::shared_ptr<const CellRaster> heatmapRegionRaster(const HeatMapItem& item, UnitRegion region,
                                                      std::int64_t cellBudget) {
    if (item.cellColoring.stops.empty()) return nullptr;
    const RegionCells cells = regionCells(item, region, cellBudget);
    const HeatmapBlock& b = cells.block;
    const auto nx = static_cast<std::int64_t>(item.size.width), ny = static_cast<std::int64_t>(item.size.height);
    if (b.empty() || item.zValues.size() < static_cast<std::size_t>(nx * ny)) return nullptr;
    const ColorScale colorOf(item.cellColoring.stops);
    auto raster = std::make_shared<CellRaster>(rasterOf(item.zValues.data(), nx, b.rowBegin, b.rowEnd, b.columnBegin,
                                                        b.columnEnd, cells.xn, cells.yn, colorOf, b.reduction,
                                                        item.cellColoring.levelMin, item.cellColoring.levelMax));
    raster->cellBudget = cellBudget;
    return raster;
}

Scatter3D convertRawData2scatter3D(const std::vector<RawData>& rawData,
                                   const PlotState& plotState) {
    if (rawData.empty()) throw EngineError("A 3-D scatter needs data");
    const RawData& first = rawData.front();
    if (!first.x || !first.y || !first.values)
        throw EngineError("A 3-D scatter needs x, y and values");
    const auto xRange = getLimits(*first.x);
    const auto yRange = getLimits(*first.y);
    const auto zRange = getLimits(*first.values);
    const AxisLabels labels = plotState.returnAxisLabels();
    Scatter3D s;
    s.xInfo = AxisInfo(xRange.first, xRange.second, 0, labels.x.label(), labels.x.unit(),
                       first.xCategories);
    s.yInfo = AxisInfo(yRange.first, yRange.second, 0, labels.y.label(), labels.y.unit(),
                       first.yCategories);
    s.zInfo = AxisInfo(zRange.first, zRange.second, 0, labels.z.label(), labels.z.unit());
    return s;
}

}  // namespace netcdf4_agent
