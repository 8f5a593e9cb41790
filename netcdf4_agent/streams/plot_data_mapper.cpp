/*
 * Converts a raw heatmap into the form that is drawn, moving its arrays along, and later gives up
 * what the meshes hold. plotDataMapper picks out raw heatmaps for toHeatMapData, which makes the
 * meshes before the raster because the raster may be derived from them.
 */
#include "netcdf4_agent/streams/plot_data_mapper.h"

#include <utility>

#include "netcdf4_agent/streams/cell_raster.h"
#include "netcdf4_agent/streams/triangle_mesh.h"

namespace netcdf4_agent {

HeatMapData toHeatMapData(HeatMapDataRaw raw) {
    HeatMapData data;
    data.items.reserve(raw.items.size());
    for (HeatMapItemRaw& in : raw.items) {
        HeatMapItem item;
        item.xInfo = std::move(in.xInfo);
        item.yInfo = std::move(in.yInfo);
        item.zInfo = std::move(in.zInfo);
        item.zHistogram = std::move(in.zHistogram);
        item.vertices.reserve(in.patches.size());
        for (VertexPatchDataRaw& patch : in.patches) {
            item.vertices.push_back(std::make_shared<TriangleMesh>(std::move(patch)));  // no copy
        }
        item.size = in.size;
        item.offset = PlotOffset{0.0, 0.0};
        item.zValues = std::move(in.zValues);
        item.xEdges = std::move(in.xEdges);
        item.yEdges = std::move(in.yEdges);
        item.cellColoring = std::move(in.cellColoring);
        // A raster that came with the patches is taken over; otherwise the meshes are tried, but
        // only for a size of at least 1 by 1, since a negative size has no meaning as an unsigned
        // count.
        if (in.cellRaster)
            item.cellRaster = std::make_shared<const CellRaster>(std::move(*in.cellRaster));
        else if (in.size.width >= 1 && in.size.height >= 1)
            item.cellRaster = cellRasterOf(item.vertices, static_cast<std::size_t>(in.size.width),
                                           static_cast<std::size_t>(in.size.height));
        data.items.push_back(std::move(item));
    }
    return data;
}

PlotData plotDataMapper(PlotData plotData) {
    if (plotData.plotType != PlotType::heatMap) return plotData;
    if (auto* raw = std::get_if<HeatMapDataRaw>(&plotData.plotData)) {
        // Built in a local first, because raw points into the variant that the next assignment
        // replaces.
        HeatMapData mapped = toHeatMapData(std::move(*raw));
        plotData.plotData = std::move(mapped);
    }
    return plotData;
}

void HeatMapData::releaseVertices() {
    for (HeatMapItem& item : items) {
        // Meshes are shared, so dropping these pointers alone would not free a mesh that someone
        // else still holds.
        for (const auto& mesh : item.vertices)
            if (mesh) mesh->release();
        item.vertices.clear();
        item.cellRaster.reset();
    }
}

void PlotData::releaseNativeResources() {
    if (auto* heatmap = std::get_if<HeatMapData>(&plotData)) heatmap->releaseVertices();
}

}  // namespace netcdf4_agent
