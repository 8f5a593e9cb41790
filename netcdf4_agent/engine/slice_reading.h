// Reading the coordinates and variables of a plot item through the cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/plot_data.h"

namespace netcdf4_agent {

// The path the variable's data is read from: the item's datasetPath (so variables of
// subgroups read their own dataset); the main variable's name when the path is empty.
std::string variableReadPath(const PlotItem& item);
// The path of the variable's error variable, a name in the variable's own group (a name
// starting with "/" is taken as a path); none without one.
std::optional<std::string> errorVariableReadPath(const PlotItem& item);

// A new array of the values in base units. Non-complex numbers become float64 first, so
// integer data with a prefixed unit keep their value; complex arrays keep their type. A NaN
// or infinite factor fails as the array operations do; text arrays fail.
quvo::ndarray scaledToBaseUnit(const quvo::ndarray& values, double factor);
// A float64 copy of a real numeric array (float64 arrays come back as they are).
quvo::ndarray toFloat64(const quvo::ndarray& values);

// The array with every element equal to one of the marks as NaN, as the netCDF libraries read
// fill and missing values. Float arrays are changed in place (compared in their own precision);
// an integer array holding a mark becomes float64 (compared exactly; a mark that no element of
// its type can equal marks nothing). Complex and text arrays stay as they are.
quvo::ndarray withMissingAsNaN(quvo::ndarray array, const std::vector<MissingMark>& marks);

// The elements of a text array in flat order.
std::vector<std::string> extractCategories(const quvo::ndarray& texts);

// The one reader of coordinates. A netCDF dimension without a coordinate variable has the
// indices 0..n-1 as coordinates.
// One AxisValues per entry of the item's allDimensions, each coordinate read whole. The values
// are made once per cached read and shared by every later call (see CacheManager::getAxisValues).
std::vector<AxisValues> fetchAxisData(std::int64_t plotId, const PlotItem& item,
                                      CacheManager& cache);

// The coordinate of one dimension: (labels, 0.0, 1.0, ...) for a text coordinate, else
// (none, the values in base units). A float64 coordinate with the factor 1 is the cache's
// shared array: never change it in place.
std::pair<std::optional<std::vector<std::string>>, quvo::ndarray> _fetchCoordinate(
    std::int64_t plotId, const PlotItem& item, const DimInfo& dimInfo, CacheManager& cache);

}  // namespace netcdf4_agent
