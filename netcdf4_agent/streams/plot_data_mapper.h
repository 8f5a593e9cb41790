// Turns the worker's heatmap patches into drawable meshes on the UI thread.
#pragma once

#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {

// One HeatMapItem per HeatMapItemRaw, in order, each with one mesh per patch in patch order
// and a zero offset. The meshes take the patches' arrays over, and a rectilinear grid's
// cells are also kept as a raster for drawing.
HeatMapData toHeatMapData(HeatMapDataRaw raw);

// The same result, with a HeatMapDataRaw content replaced by its HeatMapData when the kind
// is heatMap; every other result passes unchanged. Throws std::invalid_argument for a patch
// whose arrays do not make a mesh (nothing is kept of the meshes made before it).
PlotData plotDataMapper(PlotData plotData);

}  // namespace netcdf4_agent
