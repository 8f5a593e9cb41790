// One-dimensional results as lines: axis ranges, the thinning of long lines to the visible
// window, and the conversion of the worker's data into a LinePlotData.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "netcdf4_agent/engine/raw_data.h"

namespace netcdf4_agent {

// One thinned line.
struct SubSampleData {
    std::vector<double> x;
    std::vector<double> y;
    std::optional<std::vector<double>> yErr;
    std::int64_t step = 1;
};

// The limits of the state's current configuration, without storing a new entry: automatic
// limits and the initial colour stops when the state has none under its code.
AxisLimitSelection currentAxisLimits(const PlotState& state);

// The range of a line's finite values, or of values - errors .. values + errors: (0, 1) when
// no value is finite, lo - 1 .. hi + 1 when it is a single value (widened by a part of itself
// where 1 does not change it, never beyond the finite doubles).
std::pair<double, double> getLimits(const quvo::ndarray& values,
                                    const std::optional<quvo::ndarray>& errors = std::nullopt);
// The same rules over plain numbers.
std::pair<double, double> getLimits(std::span<const double> values);
// Whether some value is plus or minus infinity.
bool hasInfinite(std::span<const double> values);

// The thinning step for m points: the largest power of two not above ceil(m / 4000), 1 for
// at most 4000 points.
std::int64_t subSampleStep(std::int64_t m);

// Whether x is evenly spaced (also when it ends in NaN values whose part before them is).
// Constant or non-finite spacing counts as uneven, so no window index divides by zero.
bool isLinScale(const quvo::ndarray& x);
bool isLinScale(std::span<const double> x);

// A line of at most 4000 points unchanged; a longer one thinned to the window xMin..xMax
// widened by 20 % on each side, with the step of the points in that window. yErr is optional;
// y and yErr may be shorter than x (histogram counts beside their bin edges).
SubSampleData subSampleXY(const quvo::ndarray& x, const quvo::ndarray& y,
                          const std::optional<quvo::ndarray>& yErr, double xMin, double xMax);

// What is already known of an array's NaN-ignoring (min, max), sparing a pass over all its
// values; none when the array has to be looked at.
using KnownRange = std::function<std::optional<std::pair<double, double>>(const quvo::ndarray&)>;

// One line per item (x and values needed; errors optional), thinned to the x window of the
// state's limits, with the state's axis and graph labels. knownRange, when given, is asked
// first for the range of x and of values without errors.
LinePlotData convertRawData2LinePlots(const std::vector<RawData>& rawData,
                                      const PlotState& plotState, const KnownRange& knownRange = {});
// As convertRawData2LinePlots, with the y axis starting at 0.
LinePlotData convertRawData2histogram(const std::vector<RawData>& rawData,
                                      const PlotState& plotState);

}  // namespace netcdf4_agent
