// The plottable variables of an HDF5 or netCDF-4 file.
//
// Two layouts are understood: netCDF-4 variables pointing to their dimension scales through
// "DIMENSION_LIST" (normal), and labelled-array files whose variables list their coordinate
// datasets in a "coordinates" attribute, in groups that hold "dim_<n>" datasets (xArray).
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"

namespace h5 {
class H5File;
class H5Group;
class H5Dataset;
}  // namespace h5

namespace netcdf4_agent {

enum class dataSourceType { normal, xArray };

// netCDF-4 names a dimension that has no coordinate variable with this text followed by the
// dimension's length; such a scale holds no coordinates (it reads as zeros).
inline constexpr std::string_view kNetCDFPlaceholderName = "This is a netCDF dimension but not a netCDF variable.";
// Whether the dataset's "NAME" is that placeholder.
bool isNetCDFPlaceholderScale(const h5::H5Dataset& dataset);

// Whether the file starts as netCDF's classic formats do ("CDF" and version 1, 2 or 5): such a
// file holds no HDF5 and cannot be read here.
bool isNetCDFClassicFile(const std::string& path);

// Whether the file carries HDF5's signature where the format puts it (at byte 0, 512, 1024,
// 2048, ...): an HDF5 file, however damaged the rest of it is.
bool hasHDF5Signature(const std::string& path);

// The text for an HDF5 file that the library cannot open although it is one: "The file is
// damaged or cut short: " and the library's reason (such as "truncated file: eof = ...").
std::string damagedFileText(const std::string& libraryReason);

// For a failure to open path: the damaged-file text when the file is an HDF5 file (or an
// empty one: cut to nothing) and the library gave a reason about the file's content; none
// otherwise (a missing file, another format, a failure of the system's file calls such as a
// lock that a writer holds).
std::optional<std::string> damagedFileFailure(const std::string& path, const std::exception& failure);

// Whether the dataset has an attribute of that name.
bool hasAttribute(const h5::H5Dataset& dataset, const std::string& name);

std::string toString(dataSourceType type);  // "dataSourceType.normal"

// The items of the whole file, from its root group. Each group is entered once, however many
// links lead to it; a variable or group that cannot be read is left out with a warning.
std::vector<PlotItem> getPlotItemsFromH5(const std::shared_ptr<h5::H5File>& file);

// The items of the group and of every group below it; those of subgroups come first, depth
// first, in member order. Text variables and variables whose coordinate count differs from
// their rank are not offered.
std::vector<PlotItem> getPlotItemsFromGroup(const std::shared_ptr<h5::H5Group>& group);

// One item for a variable of the group. The coordinates come from "coordinates" (xArray,
// opened as members of the group) or from the first dataset of each "DIMENSION_LIST" entry
// (normal); they get the first roles x / y, x / y, x, average, ... by count.
PlotItem getPlotItemFromDataset(const std::shared_ptr<h5::H5Dataset>& dataset,
                                const std::shared_ptr<h5::H5Group>& group, dataSourceType type,
                                DataType dType = DataType::double_);

// ("long_name", else "NAME", else the dataset's name; "units", else "unit", else "").
// A present attribute must hold text.
std::pair<std::string, std::string> getLabelAndUnit(const std::shared_ptr<h5::H5Dataset>& dataset);

// A variable plots along one coordinate per dimension; any other count would spread its values
// along the wrong axes. Fails with "<path> has <rank> dimensions but <count> coordinates".
void requireOneCoordinatePerDimension(const h5::H5Dataset& dataset, std::size_t coordinates);

// The first axis role of coordinate position of count coordinates.
AxisSelectionType firstAxisRole(std::size_t position, std::size_t count);

}  // namespace netcdf4_agent
