// Plot results: what the plot worker computes for one plot and sends to the UI thread.
//
// Every record the worker makes is a plain value made of numbers, texts and contiguous typed
// vectors; none refers to native memory, so a PlotData can cross threads by value. The one
// thing copies share is the axis values' coordinate arrays, which nobody changes once made
// (SharedValues). Only the UI thread turns a heatmap's patches into drawable meshes
// (HeatMapData), which never go back to the worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "netcdf4_agent/engine/patch_storage.h"
#include "netcdf4_agent/engine/shared_values.h"

namespace netcdf4_agent {

// The kind of a result; the order is the value's index.
enum class PlotType : std::uint8_t {
    linePlot = 0,     // LinePlotData
    heatMap = 1,      // HeatMapDataRaw from the worker, HeatMapData on the UI thread
    scatterPlot = 2,  // LinePlotData
    scatter3D = 3,    // Scatter3D
    histogram = 4,    // LinePlotData
    error = 5,        // PlotError
    empty = 6,        // PlotError, placeholders on the UI side
};

// The scale of one axis. With log10 the values are already decimal logarithms.
enum class AxisScaleMode : std::uint8_t { linear = 0, log10 = 1 };

std::string toString(PlotType type);       // "PlotType.linePlot"
std::string toString(AxisScaleMode mode);  // "AxisScaleMode.linear"

// Points of a line sent unthinned; more make the line thinned and the result subsampled.
inline constexpr std::int64_t kMaxLinePoints = 4000;
// Cells of one vertex patch: 4 vertices each, so 16-bit indices address all of them.
inline constexpr std::int64_t kMaxCellsPerPatch = 16384;
// Bins of a heatmap's z histogram and the nValues of its z axis.
inline constexpr std::int64_t kZHistogramBins = 1000;

// Placeholder messages of a plot stream.
inline constexpr const char* kRenderingData = "Rendering data";
inline constexpr const char* kPlotDisposed = "Plot disposed";
// A read that met another program writing the file: the panel keeps the plot's last complete
// read and the plot is read again as the writer goes on.
inline constexpr const char* kFileBeingWritten =
    "The file is being written; showing its last complete read";

// The coordinate values of one dimension, times its unit factor; 0, 1, 2, ... with the
// labels for a text coordinate. The values are shared with the worker's cache and every other
// result of the same coordinate.
struct AxisValues {
    SharedValues values;
    std::optional<std::vector<std::string>> categories;
    friend bool operator==(const AxisValues&, const AxisValues&) = default;
};

// One axis of a result.
struct AxisInfo {
    AxisInfo() = default;
    AxisInfo(double minVal, double maxVal, std::int64_t nValues, std::string label,
             std::string unit, std::optional<std::vector<std::string>> categories = std::nullopt)
        : minVal(minVal),
          maxVal(maxVal),
          nValues(nValues),
          label(std::move(label)),
          unit(std::move(unit)),
          categories(std::move(categories)) {}

    double minVal = 0.0;
    double maxVal = 1.0;
    // Coordinates of a heatmap x or y axis, 1000 for a heatmap z axis, 0 otherwise.
    std::int64_t nValues = 0;
    std::string label;
    std::string unit;  // without SI prefix
    AxisScaleMode scaleMode = AxisScaleMode::linear;
    std::optional<std::vector<std::string>> categories;  // labels of a text axis
    // Some value is infinite: it is left out of the range, and the plot says it is there.
    bool infiniteValues = false;

    std::string toString() const;
    friend bool operator==(const AxisInfo&, const AxisInfo&) = default;
};

// One line.
struct LinePlotItem {
    std::string label;
    std::vector<double> x;
    std::vector<double> y;                    // as many as x
    std::optional<std::vector<double>> yErr;  // error half-widths, as many as x
    std::int64_t subSampleStep = 1;           // 1, or a power of two when thinned
    friend bool operator==(const LinePlotItem&, const LinePlotItem&) = default;
};

// Content of linePlot, scatterPlot and histogram.
struct LinePlotData {
    AxisInfo xInfo;
    AxisInfo yInfo;
    std::vector<LinePlotItem> items;
    bool isSubSampled = false;
    friend bool operator==(const LinePlotData&, const LinePlotData&) = default;
};

// A contiguous typed array of a vertex patch (see PatchAllocator).
template <class T>
using PatchArray = std::vector<T, PatchAllocator<T>>;

// Up to 16384 heatmap cells as triangles: 8 positions, 4 colours and 6 indices per cell.
struct VertexPatchDataRaw {
    PatchArray<float> positions;          // x, y of the four corners, in the unit square
    PatchArray<std::uint32_t> colors;     // ARGB, the same for the four corners
    PatchArray<std::uint16_t> indices;    // two triangles per cell

    // A zero-filled patch sized for cells cells (at most kMaxCellsPerPatch).
    static VertexPatchDataRaw forCells(std::int64_t cells);
    std::int64_t cellCount() const { return static_cast<std::int64_t>(colors.size() / 4); }
    friend bool operator==(const VertexPatchDataRaw&, const VertexPatchDataRaw&) = default;
};

struct PlotSize {
    double width = 0.0;   // number of x coordinates
    double height = 0.0;  // number of y coordinates
    friend bool operator==(const PlotSize&, const PlotSize&) = default;
};

struct PlotOffset {
    double dx = 0.0;
    double dy = 0.0;
    friend bool operator==(const PlotOffset&, const PlotOffset&) = default;
};

// A heatmap's cells as one colour each between shared column and row edges: 4 bytes a cell,
// and drawing it costs what the shown pixels cost, not what the cells cost. The worker makes
// it for every grid whose edges run one way; it may hold fewer cells than the data, each
// reduced cell then showing the most extreme value it covers.
struct CellRaster {
    std::size_t columns = 0;
    std::size_t rows = 0;
    std::vector<float> xs;  // columns + 1 edges in the unit square, from the left
    std::vector<float> ys;  // rows + 1 edges from the top: cell row i lies between ys[i] and ys[i + 1]
    std::vector<std::uint32_t> colors;  // premultiplied ARGB, row-major: columns * i + j
    // Where each cell's value lies in the colour range, 0 to kLevelTop, kLevelNotFinite for
    // infinity, kLevelNoValue for NaN; empty when unknown. A view that shows several cells in
    // one pixel shows the most extreme of them by it (a cell without a value only when the
    // pixel holds nothing else).
    std::vector<std::uint16_t> levels;
    static constexpr std::uint16_t kLevelNotFinite = 0xFFFF;
    static constexpr std::uint16_t kLevelNoValue = 0xFFFE;
    static constexpr std::uint16_t kLevelTop = 0xFFFD;
    // Each cell covers blocks of reduction x reduction data cells (fewer at the grid's far
    // edges), the first block starting at data row firstRow and column firstColumn; cellBudget
    // is what it was reduced within (0: not reduced by the worker).
    std::int64_t reduction = 1;
    std::size_t firstRow = 0;
    std::size_t firstColumn = 0;
    std::int64_t cellBudget = 0;
    friend bool operator==(const CellRaster&, const CellRaster&) = default;
};

// A colour stop placed on the value axis.
struct ValueColorStop {
    double value = 0.0;
    std::uint32_t color = 0;  // ARGB
    friend bool operator==(const ValueColorStop&, const ValueColorStop&) = default;
};

// How a heatmap's values became its raster's colours and levels, kept so that a part of the
// grid can be made again at a finer reduction with the same colours.
struct CellColoring {
    std::vector<ValueColorStop> stops;
    double levelMin = 0.0;  // the value of level 0
    double levelMax = 0.0;  // the value of the top level
    friend bool operator==(const CellColoring&, const CellColoring&) = default;
};

// Premultiplied from straight ARGB.
inline std::uint32_t premultipliedArgb(std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 255) return argb;
    if (a == 0) return 0;
    auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (mul((argb >> 16) & 0xFF) << 16) | (mul((argb >> 8) & 0xFF) << 8) | mul(argb & 0xFF);
}

// One heatmap as the worker computes it.
struct HeatMapItemRaw {
    AxisInfo xInfo;                  // range of the cell edges, nValues the x coordinates
    AxisInfo yInfo;                  // range of the cell edges, nValues the y coordinates
    AxisInfo zInfo;                  // data range, nValues 1000
    std::vector<double> zHistogram;  // 1000 counts rescaled to 0..1
    // The cells as triangles; only for grids the raster cannot draw (edges that turn back).
    std::vector<VertexPatchDataRaw> patches;
    std::optional<CellRaster> cellRaster;  // the cells of every other grid, without patches
    PlotSize size;
    PlotOffset offset;            // always (0, 0)
    SharedValues zValues;         // row-major: y index major, x index minor; shared, not copied
    std::vector<double> xEdges;   // one more than the x coordinates
    std::vector<double> yEdges;   // one more than the y coordinates
    CellColoring cellColoring;
    friend bool operator==(const HeatMapItemRaw&, const HeatMapItemRaw&) = default;
};

// Content of heatMap on the worker: always exactly one item.
struct HeatMapDataRaw {
    std::vector<HeatMapItemRaw> items;
    friend bool operator==(const HeatMapDataRaw&, const HeatMapDataRaw&) = default;
};

class TriangleMesh;  // netcdf4_agent/streams/triangle_mesh.h

// One heatmap as the UI thread draws it: the fields of HeatMapItemRaw, with one mesh per
// vertex patch in place of the patches. Copies share the meshes.
struct HeatMapItem {
    AxisInfo xInfo;
    AxisInfo yInfo;
    AxisInfo zInfo;
    std::vector<double> zHistogram;
    std::vector<std::shared_ptr<TriangleMesh>> vertices;
    PlotSize size;
    PlotOffset offset;  // always (0, 0)
    SharedValues zValues;
    std::vector<double> xEdges;
    std::vector<double> yEdges;
    // The cells as one colour each, for drawing: the worker's raster, or the meshes' cells when
    // they form a rectilinear grid; null otherwise (then the meshes are drawn themselves).
    std::shared_ptr<const CellRaster> cellRaster;
    CellColoring cellColoring;
    friend bool operator==(const HeatMapItem&, const HeatMapItem&) = default;
};

// Content of heatMap on the UI thread (see plotDataMapper, streams/plot_data_mapper.h).
struct HeatMapData {
    std::vector<HeatMapItem> items;
    // Releases every mesh of every item now and leaves each item without vertices.
    void releaseVertices();
    friend bool operator==(const HeatMapData&, const HeatMapData&) = default;
};

// Content of scatter3D; the views draw nothing for it.
struct Scatter3D {
    AxisInfo xInfo;
    AxisInfo yInfo;
    AxisInfo zInfo;
    friend bool operator==(const Scatter3D&, const Scatter3D&) = default;
};

// Content of error and empty.
struct PlotError {
    std::string message;
    friend bool operator==(const PlotError&, const PlotError&) = default;
};

using PlotContent = std::variant<LinePlotData, HeatMapDataRaw, Scatter3D, PlotError, HeatMapData>;

// Whether content is the record that a result of kind type carries.
bool contentFitsType(PlotType type, const PlotContent& content);

// One result.
struct PlotData {
    // Throws std::invalid_argument when the content is not the record of the kind.
    PlotData(PlotType plotType, PlotContent plotData, std::vector<AxisValues> axisValues,
             std::int64_t stateCode, bool hasComplexData);

    // A placeholder of kind empty: no axis values, state code -1, no complex data.
    static PlotData placeholder(const std::string& message);
    // The result of a failed computation: kind error, the failure's text form as message,
    // the axis values read before the failure, state code -1, no complex data.
    static PlotData errorResult(const std::exception_ptr& failure,
                                std::vector<AxisValues> axisValuesReadSoFar = {});
    static PlotData errorResult(const std::exception& failure,
                                std::vector<AxisValues> axisValuesReadSoFar = {});

    PlotType plotType;
    PlotContent plotData;
    // The coordinates of every dimension of the plot's first item; empty in placeholders.
    std::vector<AxisValues> axisValues;
    std::int64_t stateCode;  // -1 in error results and placeholders
    bool hasComplexData;     // some item had complex values before the complex mapping

    // Releases the meshes of a HeatMapData content at once; nothing for any other content.
    void releaseNativeResources();

    friend bool operator==(const PlotData&, const PlotData&) = default;
};

// Whether a result that arrives leaves the shown one in place: a read that met the file being
// written (kFileBeingWritten) while a line, histogram or heat map is shown keeps it as the last
// complete read.
bool keepsLastCompleteRead(const PlotData& shown, const PlotData& incoming);

}  // namespace netcdf4_agent
