// The plot computation: one PlotState becomes one PlotData on the plot worker.
//
// The data of every plot item is read through the cache and arranged for the plot's axes,
// then the switches are applied in a fixed order (complex mapping, FFT, correlation,
// histogram, logarithmic scales) and the kind of plot follows from the dimensionality of the
// result. generatePlotData never throws: a failure becomes a result of kind error.
//
// Arrays read from the cache are shared with it and never changed here: every step that
// changes data makes new arrays.
#pragma once

#include <cstdint>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "netcdf4_agent/engine/cache_manager.h"
#include "netcdf4_agent/engine/plot_data.h"
#include "netcdf4_agent/engine/raw_data.h"

namespace netcdf4_agent {

inline constexpr const char* kNoDimensionsToPlot =
    "Cannot process the request. No dimensions to plot.";
inline constexpr const char* kNotEnoughDimensions =
    "Cannot process the request. Not enough dimensions present in the data to plot.";
inline constexpr const char* kFFTOnTextAxis =
    "Cannot compute an FFT along a text axis: it has no sample spacing. Slice that axis, or put a "
    "numeric axis on x.";
inline constexpr const char* kCorrelationNeedsTwo =
    "Correlation can only be calculated for two variables!";
inline constexpr const char* kCorrelationSameDims =
    "Correlation can only be calculated for two variables of the same dimensionality!";
inline constexpr const char* kCorrelationSameShape =
    "A correlation plot can only be generated if two variables have the same shape!";
inline constexpr const char* kCorrelationSameSize =
    "A correlation plot can only be generated if two variables have the same size!";
inline constexpr const char* kHistogramDims =
    "Histogram can only be calculated for 1D and 2D data!";
inline constexpr const char* kNoPlotItems = "The plot has no plot items";
inline constexpr const char* kGeneratingFailed = "Error in generating plots data";
inline constexpr const char* kNoFiniteValues = "The data has no finite values to make a histogram of";

// Bins of a histogram whose histBins is below 1.
inline constexpr std::int64_t kDefaultHistogramBins = 50;

// The result of the state: its kind, content, the coordinates of the first item's
// dimensions, the state code and whether any item had complex values. The plot id is
// registered with the cache as a user of every dataset read. Never throws.
PlotData generatePlotData(std::int64_t plotId, const PlotState& plotState,
                          CacheManager& cache) noexcept;

// The item's values (times its unit factor), errors and coordinates, arranged for the mode:
// in xyMode 2-D values have one row per y value; in isMode the values are pooled into one
// dimension, or into rows of the shown dimension, over an index x.
RawData fetchPlotItemData(std::int64_t plotId, const PlotItem& item, CacheManager& cache,
                          SelectionMode mode);

// Complex values as real ones by the mapping; other records unchanged.
RawData transformComplexData(const RawData& rawData, const ComplexMapping& mapping);

// The magnitude of the real FFT of the values, over frequencies in place of x (and y).
RawData performFFT(const RawData& rawData);

// One record of the first two: the first variable over the second (1-D data), or both
// variables' values as x and y coloured by the first one's y coordinate (2-D data).
std::vector<RawData> generateCorrelation(const std::vector<RawData>& rawData);

// Bin counts in place of the values: over a common range and bin edges as x for 1-D data;
// per record one row of counts per y value, over the bin centres as x, for 2-D data.
std::vector<RawData> generateHistogram(const std::vector<RawData>& rawData, std::int64_t bins);

struct LogAxes {
    bool x = false;
    bool y = false;
    bool z = false;
    friend bool operator==(const LogAxes&, const LogAxes&) = default;
};

// Which of the requested axes this record can show logarithmically.
LogAxes checkLogApplicability(const RawData& rawData, bool x, bool y, bool z);
// Whether the NaN-ignoring minimum is above 0.
bool canLog(const quvo::ndarray& array);
// The record with the chosen axes replaced by their decimal logarithms (errors of a line
// become half the width of the logarithmic error bar).
RawData applyLogTransform(const RawData& rawData, bool x, bool y, bool z);

// Sets the scale modes of the content's axes.
void _applyScaleModes(PlotContent& content, AxisScaleMode x, AxisScaleMode y, AxisScaleMode z);

}  // namespace netcdf4_agent
