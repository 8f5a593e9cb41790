/*
 * Turns the state of a plot into the data drawn for it. generatePlotData runs compute, which reads
 * each plot item through the cache into a RawData and passes the list through optional stages in a
 * fixed order: complex mapping, FFT, correlation, histogram, logarithm. The conversion to line,
 * histogram, heatmap or scatter content comes last, and its kind follows from nDim and the
 * settings. The stages take their input const and return new RawData, since arrays may still be
 * shared with the cache. An exception in compute ends in an error result.
 */
#include "netcdf4_agent/engine/plot_computation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>
#include <string>
#include <utility>

#include <quvo/operations.h>

#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/engine/heatmap_data.h"
#include "netcdf4_agent/engine/line_data.h"
#include "netcdf4_agent/engine/slice_reading.h"
#include "vardelo_logger/line_text.h"
#include "netcdf4_agent/utility/engine_log.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/span_fraction.h"

namespace netcdf4_agent {

namespace {

// The values in base units. With the unit factor 1 a float64 or complex array is already
// in base units and is kept as the cache's shared array (owned = false): it must be copied
// before anything changes it in place.
quvo::ndarray inBaseUnit(const quvo::ndarray& values, double factor, bool& owned) {
    const quvo::DType type = values.dtype();
    // Other types, float32 and integers among them, go through scaledToBaseUnit even with the
    // factor 1, so what leaves here unowned is float64 or complex.
    if (factor == 1.0 && (type == quvo::DType::float64 || quvo::isComplex(type))) {
        owned = false;
        return values;
    }
    owned = true;
    return scaledToBaseUnit(values, factor);
}

quvo::ndarray reshaped(const quvo::ndarray& values, bool owned,
                       const std::vector<std::int64_t>& shape) {
    // reshape changes the object it is called on, so an array still shared with the cache goes
    // through reshapedCopy and the cached one keeps its shape.
    if (!owned) return reshapedCopy(values, shape);
    quvo::ndarray copy = values;
    copy.reshape(shape);
    return copy;
}

// Element k of a coordinate, as the spacing of an FFT needs it.
double coordinateAt(const quvo::ndarray& coords, std::size_t k) {
    const Float64View v(coords);
    if (k >= v.size())
        throw quvo::IndexError(static_cast<std::int64_t>(k), static_cast<std::int64_t>(v.size()));
    return v[k];
}

// The first two coordinates stand for the whole axis, which is taken as evenly spaced; without
// coordinates the spacing is 1. A falling axis gives a negative result (90 then 89.5 gives -0.5),
// so the callers take the absolute value. A single coordinate ends in an IndexError.
double fftSpacing(const std::optional<quvo::ndarray>& coords) {
    if (!coords || coords->size() == 0) return 1.0;
    return coordinateAt(*coords, 1) - coordinateAt(*coords, 0);
}

int binCount(std::int64_t bins) {
    // Zero and negative counts mean the default, and the upper limit keeps the cast to int from
    // overflowing.
    const std::int64_t n = bins < 1 ? kDefaultHistogramBins : bins;
    return static_cast<int>(std::min<std::int64_t>(n, INT_MAX));
}

// The data must be there for the transform that asks for it.
const quvo::ndarray& required(const std::optional<quvo::ndarray>& array, const char* what) {
    if (!array) throw EngineError(std::string("The data has no ") + what);
    return *array;
}

// The first n elements of a 1-D array (the array itself when it is no longer).
quvo::ndarray firstOf(const quvo::ndarray& a, std::int64_t n) {
    if (a.ndim() != 1 || a.size() <= n) return a;
    return std::get<quvo::ndarray>(a[quvo::Slice(0, n, 1)]);
}

void cutLabels(std::optional<std::vector<std::string>>& labels, std::int64_t n) {
    // Only cuts: a list shorter than n keeps its length, since resize would pad it with empty
    // texts.
    if (labels && static_cast<std::int64_t>(labels->size()) > n) labels->resize(static_cast<std::size_t>(n));
}

// A file being written may extend a coordinate between the read of the values and its own (or
// the other way round): values and coordinates both end at the shorter, so that every value
// drawn has its place on the axes and no coordinate goes without values.
void cutToCommonLength(RawData& data, quvo::ndarray& values) {
    // Rows must already follow y here. For values of 100 by 50 with 98 y and 50 x coordinates,
    // rows is 98 and cols 50, so the values lose their last two rows and both coordinates stay as
    // they are.
    if (values.ndim() == 2 && data.x && data.y && data.x->ndim() == 1 && data.y->ndim() == 1) {
        const std::vector<std::int64_t> shape = values.shape();
        const std::int64_t rows = std::min(shape[0], data.y->size());
        const std::int64_t cols = std::min(shape[1], data.x->size());
        if (rows < shape[0] || cols < shape[1])
            values = std::get<quvo::ndarray>(values[{quvo::Slice(0, rows, 1), quvo::Slice(0, cols, 1)}]);
        data.y = firstOf(*data.y, rows);
        data.x = firstOf(*data.x, cols);
        cutLabels(data.yCategories, rows);
        cutLabels(data.xCategories, cols);
    } else if (values.ndim() == 1 && data.x && !data.y && data.x->ndim() == 1) {
        const std::int64_t n = std::min(values.size(), data.x->size());
        values = firstOf(values, n);
        data.x = firstOf(*data.x, n);
        cutLabels(data.xCategories, n);
        if (data.errors && data.errors->ndim() == 1) data.errors = firstOf(*data.errors, n);
    }
}

}  // namespace

// Reads the values and errors of one item and lays them out for its mode. In xyMode the free
// dimensions become x and y, with rows along y. In the other mode the dimension marked show
// becomes y along the last axis, the rest is flattened, and x just numbers the rows; without a
// shown dimension the values become one flat list.
RawData fetchPlotItemData(std::int64_t plotId, const PlotItem& item, CacheManager& cache,
                          SelectionMode mode) {
    std::vector<AxisSlice> slices;
    std::vector<std::int64_t> averaged;
    slices.reserve(item.allDimensions.size());
    for (std::size_t i = 0; i < item.allDimensions.size(); ++i) {
        const AxisSelection& selection = item.allDimensions[i].axisSelection;
        slices.push_back(selection.slice());
        if (selection.type == AxisSelectionType::average)
            averaged.push_back(static_cast<std::int64_t>(i));
    }
    const double factor = item.mainVariable.factor;
    bool owned = false;
    quvo::ndarray values = inBaseUnit(cache.getData(plotId, item.filePath, variableReadPath(item),
                                                    slices, averaged, item.mainVariable.dType),
                                      factor, owned);

    RawData data;
    // The errors are read with the same slices and averaging as the values and scaled by the same
    // factor, so that both cover the same selection.
    if (const auto errorPath = errorVariableReadPath(item)) {
        bool errorsOwned = false;
        data.errors = inBaseUnit(cache.getData(plotId, item.filePath, *errorPath, slices, averaged),
                                 factor, errorsOwned);
    }

    const std::vector<std::size_t> free = item.freeDimensionPositions();
    if (mode == SelectionMode::xyMode) {
        // Positions count the free dimensions, and -1 means not found. A lone y dimension leaves
        // xPosition at -1, below yPosition, and then the ndim test further down keeps the 1-D
        // values from being transposed.
        std::int64_t xPosition = -1;
        std::int64_t yPosition = -1;
        for (std::size_t k = 0; k < free.size(); ++k) {
            const DimInfo& dim = item.allDimensions[free[k]];
            if (dim.axisSelection.type == AxisSelectionType::xAxis) {
                auto [categories, coordinate] = _fetchCoordinate(plotId, item, dim, cache);
                data.x = std::move(coordinate);
                data.xCategories = std::move(categories);
                xPosition = static_cast<std::int64_t>(k);
            } else if (dim.axisSelection.type == AxisSelectionType::yAxis) {
                auto [categories, coordinate] = _fetchCoordinate(plotId, item, dim, cache);
                data.y = std::move(coordinate);
                data.yCategories = std::move(categories);
                yPosition = static_cast<std::int64_t>(k);
            }
        }
        // A lone dimension is drawn along x, whichever axis it was selected for.
        if (data.y && !data.x) {
            data.x = std::move(data.y);
            data.xCategories = std::move(data.yCategories);
            // A moved-from optional still holds a value, so without the reset cutToCommonLength
            // would see a y axis and leave the lengths alone.
            data.y.reset();
            data.yCategories.reset();
        }
        // Rows follow y, whichever of the two dimensions comes first in the dataset.
        if (xPosition < yPosition && values.ndim() >= 2) values = values.T();
        cutToCommonLength(data, values);
    } else {
        std::optional<std::size_t> shown;
        for (const std::size_t position : free) {
            const DimInfo& dim = item.allDimensions[position];
            if (dim.axisSelection.type != AxisSelectionType::show) continue;
            auto [categories, coordinate] = _fetchCoordinate(plotId, item, dim, cache);
            data.y = std::move(coordinate);
            data.yCategories = std::move(categories);
            shown = position;
        }
        if (!shown) {
            values = reshaped(values, owned, {values.size()});
        } else {
            // The shown dimension's axis among those the read kept: averaged dimensions and
            // dimensions sliced to one index have none.
            std::int64_t axis = 0;
            // Take four dimensions: averaged, cut to one index, kept whole, shown. Of the three
            // before the shown one only the third adds to axis, which ends at 1, the second axis
            // of the array read.
            for (std::size_t i = 0; i < *shown; ++i) {
                const AxisSlice& s = slices[i];
                const bool isAveraged =
                    item.allDimensions[i].axisSelection.type == AxisSelectionType::average;
                const bool squeezed = s.stop && *s.stop - s.start == 1;
                if (!isAveraged && !squeezed) ++axis;
            }
            const std::int64_t last = values.ndim() - 1;
            if (axis > last) throw EngineError("The shown dimension has no axis in the data read");
            if (axis != last) {
                // With a shape of 3, 4, 5 and axis 0 the swap gives 5, 4, 3 and the reshape below
                // 20, 3: twenty samples for each of the three shown positions. Setting owned lets
                // reshaped work without reshapedCopy.
                values = quvo::swapaxes(values, static_cast<int>(axis), static_cast<int>(last));
                owned = true;
            }
            const std::int64_t extent = values.shape().back();
            if (extent < 1) throw EngineError("The shown dimension has no values");
            values = reshaped(values, owned, {values.size() / extent, extent});
        }
        data.x = quvo::arange(values.shape().front());
    }
    data.values = std::move(values);
    if (!data.x && !data.y) throw TextError(kNoDimensionsToPlot);
    return data;
}

// Only the values change; coordinates, labels and errors are carried over, and an item without
// complex data comes back as it was.
RawData transformComplexData(const RawData& rawData, const ComplexMapping& mapping) {
    if (!rawData.hasComplexData()) return rawData;
    RawData out = rawData;
    const quvo::ndarray& v = *rawData.values;
    switch (mapping.mode) {
        case ComplexMappingMode::real:
            out.values = quvo::real(v);
            break;
        case ComplexMappingMode::imaginary:
            out.values = quvo::imag(v);
            break;
        case ComplexMappingMode::magnitude:
            out.values = quvo::abs(v);
            break;
        case ComplexMappingMode::magnitudeDB:
            // Decibels of an amplitude: a magnitude of 10 gives 20, a magnitude of 0.1 gives -20.
            out.values = quvo::log10(quvo::abs(v)) * 20.0;
            break;
        case ComplexMappingMode::phase:
            out.values = quvo::angle(v);
            break;
        case ComplexMappingMode::customAngle:
            // rotationAngle counts in units of pi, so 0.5 means a quarter turn.
            out.values = quvo::complexRotate(v, mapping.rotationAngle * std::numbers::pi);
            break;
    }
    return out;
}

// Replaces the values by the magnitudes of their transform and the coordinates by frequencies.
// Text labels have no spacing, so an item with categories is refused before anything is computed.
RawData performFFT(const RawData& rawData) {
    if (rawData.xCategories || rawData.yCategories) throw ArgumentError(kFFTOnTextAxis);
    RawData out = rawData;
    switch (rawData.nDim()) {
        case 1:
            out.values = quvo::abs(quvo::rfft(required(rawData.values, "values")));
            break;
        case 2: {
            const quvo::ndarray& x = required(rawData.x, "x values");
            out.values = quvo::abs(quvo::rfft(required(rawData.values, "values")));
            const double d = fftSpacing(rawData.x);
            out.x = quvo::rFFTfreq(x.size(), std::abs(d));
            // Labels and errors belong to the points before the transform and have no meaning for
            // frequencies.
            out.xCategories.reset();
            out.errors.reset();
            break;
        }
        case 3: {
            out.values = quvo::abs(quvo::rfft2(*rawData.values));
            const double dx = fftSpacing(rawData.x);
            const double dy = fftSpacing(rawData.y);
            out.x = quvo::rFFTfreq(rawData.x->size(), std::abs(dx));
            out.y = quvo::rFFTfreq(rawData.y->size(), std::abs(dy));
            out.xCategories.reset();
            out.yCategories.reset();
            break;
        }
        default:
            break;
    }
    return out;
}

// Pairs the first two items point by point and returns a single one; further items are ignored.
// Both need the same number of elements, since point k takes one coordinate from each.
std::vector<RawData> generateCorrelation(const std::vector<RawData>& rawData) {
    if (rawData.size() < 2) throw ArgumentError(kCorrelationNeedsTwo);
    const RawData& a = rawData[0];
    const RawData& b = rawData[1];
    if (a.nDim() != b.nDim()) throw ArgumentError(kCorrelationSameDims);
    RawData out;
    if (a.nDim() == 3) {
        if (a.values->shape() != b.values->shape()) throw ArgumentError(kCorrelationSameShape);
        out.x = reshapedCopy(*a.values, {a.values->size()});
        out.y = reshapedCopy(*b.values, {b.values->size()});
        // Every point coloured by its y coordinate.
        const Float64View y(*a.y);
        // The y coordinates are repeated once per x, which fits values whose last axis runs along
        // y: with two x and y of 10, 20, 30 the six colours are 10, 20, 30, 10, 20, 30.
        const auto nx = static_cast<std::size_t>(a.x->size());
        std::vector<double> colours(nx * y.size());
        for (std::size_t i = 0; i < nx; ++i)
            std::copy(y.span().begin(), y.span().end(),
                      colours.begin() + static_cast<std::ptrdiff_t>(i * y.size()));
        out.values = float64Array(colours);
    } else if (a.nDim() == 2) {
        const quvo::ndarray& va = required(a.values, "values");
        const quvo::ndarray& vb = required(b.values, "values");
        if (va.size() != vb.size()) throw ArgumentError(kCorrelationSameSize);
        // The second item's values take the place of x, so one line is drawn against the other and
        // the coordinates they shared are dropped.
        out.values = va;
        out.x = vb;
    } else {
        throw UnimplementedError();
    }
    return {std::move(out)};
}

// A histogram bins the finite values; without any there is nothing to bin.
void requireFiniteRange(double lo, double hi) {
    if (std::isnan(lo) || std::isnan(hi)) throw TextError(kNoFiniteValues);
}

// For line items the counts replace the values and the bin edges replace x; all items share one
// range, so bin k covers the same interval in each of them. With three dimensions each item is
// binned on its own range, one histogram per y, and x holds bin centres.
std::vector<RawData> generateHistogram(const std::vector<RawData>& rawData, std::int64_t bins) {
    if (rawData.empty()) return rawData;
    const int nbins = binCount(bins);
    std::vector<RawData> out = rawData;
    const int nDim = rawData.front().nDim();
    if (nDim == 2) {
        // NaN as the start lets the first finite bound win. If it is still there after the loop,
        // no item had a finite value; one item without any does no harm while another has some.
        double lo = std::numeric_limits<double>::quiet_NaN();
        double hi = std::numeric_limits<double>::quiet_NaN();
        for (RawData& item : out) {
            const Float64View values(required(item.values, "values"));
            const auto [min, max] = finiteRange(values.span());
            lo = std::fmin(lo, min);  // a NaN bound gives way to the other
            hi = std::fmax(hi, max);
            item.infiniteValues = hasInfinite(values.span());
        }
        requireFiniteRange(lo, hi);
        for (RawData& item : out) {
            // Infinite values lie outside the finite range and are not counted.
            auto [counts, edges] = quvo::histogramLinBin(*item.values, nbins, lo, hi);
            item.values = std::move(counts);
            item.x = std::move(edges);
            item.xCategories.reset();
            item.errors.reset();
        }
        return out;
    }
    if (nDim == 3) {
        for (RawData& item : out) {
            const Float64View values(*item.values);
            const auto [min, max] = finiteRange(values.span());
            requireFiniteRange(min, max);
            item.infiniteValues = hasInfinite(values.span());
            // A range wider than the largest double is worked in halves.
            const double w = (max - min) / nbins;
            // A range of 0 to 10 in 5 bins has w 2 and the centres 1, 3, 5, 7, 9. If max - min
            // overflows, w is infinite and spanPoint gets the fraction of the range instead, 0.1
            // for the first of 5 bins.
            std::vector<double> centres(static_cast<std::size_t>(nbins));
            for (int k = 0; k < nbins; ++k)
                centres[static_cast<std::size_t>(k)] =
                    std::isfinite(w) ? min + (k + 0.5) * w : spanPoint(min, max, (k + 0.5) / nbins);
            item.x = float64Array(centres);
            item.xCategories.reset();

            const auto ny = static_cast<std::size_t>(item.y->size());
            const std::vector<std::int64_t> shape = item.values->shape();
            const auto columns = static_cast<std::size_t>(shape.back());
            // The loop below reads the last axis as y, so values laid out otherwise must stop
            // here.
            if (columns != ny) {
                throw EngineError("The values have " + std::to_string(columns) + " columns for " +
                                  std::to_string(ny) + " y values");
            }
            const std::size_t rows = values.size() / columns;
            std::vector<double> counts(ny * static_cast<std::size_t>(nbins), 0.0);
            std::vector<double> column(rows);
            for (std::size_t j = 0; j < ny; ++j) {
                // The values lie row by row, so y position j is gathered with a stride of columns:
                // with 3 columns, j = 1 takes the elements 1, 4, 7 and so on.
                for (std::size_t r = 0; r < rows; ++r) column[r] = values[r * columns + j];
                const auto [c, e] = quvo::histogramLinBin(float64Array(column), nbins, min, max);
                const Float64View cv(c);
                std::copy(cv.span().begin(), cv.span().end(),
                          counts.begin() +
                              static_cast<std::ptrdiff_t>(j * static_cast<std::size_t>(nbins)));
            }
            // The new shape has a row per y and a column per bin; with 5 bins the counts of y
            // position 2 start at element 10.
            item.values = float64Array(counts, {static_cast<std::int64_t>(ny), nbins});
            item.errors.reset();
        }
        return out;
    }
    throw ArgumentError(kHistogramDims);
}

// A minimum of zero or less rules the logarithm out, and so does a NaN, which fails the
// comparison.
bool canLog(const quvo::ndarray& array) {
    return nanRange(Float64View(array).span()).first > 0.0;
}

// Answers for one item which of the wanted axes can be logarithmic, without changing it.
// Coordinates with text labels stay linear. compute combines the answers of all items before it
// transforms one.
LogAxes checkLogApplicability(const RawData& r, bool x, bool y, bool z) {
    LogAxes axes;
    switch (r.nDim()) {
        case 1:
            axes.x = x && r.values && canLog(*r.values);
            break;
        case 2:
            axes.x = x && !r.xCategories && r.x && canLog(*r.x);
            axes.y = y && r.values && canLog(*r.values);
            axes.z = z;
            break;
        case 3:
            axes.x = x && !r.xCategories && canLog(*r.x);
            axes.y = y && !r.yCategories && canLog(*r.y);
            axes.z = z && canLog(*r.values);
            break;
        default:
            break;
    }
    return axes;
}

// Each array is tested again before its logarithm is taken, so axes that were not checked
// beforehand stay linear where they must. Below three dimensions the values are governed by y,
// with three by z.
RawData applyLogTransform(const RawData& rawData, bool x, bool y, bool z) {
    RawData out = rawData;
    if (x && out.x && !out.xCategories && canLog(*out.x)) out.x = quvo::log10(*out.x);
    if (out.nDim() < 3) {
        if (y && out.values && canLog(*out.values)) {
            const quvo::ndarray& v = *out.values;
            // The error becomes half the distance between the logarithms of its two ends: a value
            // of 55 with error 45 spans 10 to 100, which gives 0.5. v refers to out.values, so
            // this must come before the values are replaced.
            if (out.errors) {
                out.errors = (quvo::log10(v + *out.errors) - quvo::log10(v - *out.errors)) * 0.5;
            }
            out.values = quvo::log10(v);
        }
    } else {
        if (y && !out.yCategories && canLog(*out.y)) out.y = quvo::log10(*out.y);
        if (z && canLog(*out.values)) out.values = quvo::log10(*out.values);
    }
    return out;
}

// Records on the content which axes already hold logarithms; the numbers are not touched. For line
// content z is ignored, and content of a type not listed, PlotError for instance, is left as it
// is.
void _applyScaleModes(PlotContent& content, AxisScaleMode x, AxisScaleMode y, AxisScaleMode z) {
    if (auto* lines = std::get_if<LinePlotData>(&content)) {
        lines->xInfo.scaleMode = x;
        lines->yInfo.scaleMode = y;
    } else if (auto* heatmap = std::get_if<HeatMapDataRaw>(&content)) {
        for (HeatMapItemRaw& item : heatmap->items) {
            item.xInfo.scaleMode = x;
            item.yInfo.scaleMode = y;
            item.zInfo.scaleMode = z;
        }
    } else if (auto* scatter = std::get_if<Scatter3D>(&content)) {
        scatter->xInfo.scaleMode = x;
        scatter->yInfo.scaleMode = y;
        scatter->zInfo.scaleMode = z;
    }
}

namespace {

// axisValues is filled before the other reads and belongs to the caller, so generatePlotData can
// still return the axes when a later step throws.
PlotData compute(std::int64_t plotId, const PlotState& state, CacheManager& cache,
                 std::vector<AxisValues>& axisValues) {
    if (state.plotItems.empty()) throw EngineError(kNoPlotItems);
    axisValues = fetchAxisData(plotId, state.plotItems.front(), cache);
    const PlotSettings& settings = state.plotSettings;
    const SelectionMode mode = state.selectionMode();

    std::vector<RawData> data;
    data.reserve(state.plotItems.size());
    for (const PlotItem& item : state.plotItems)
        data.push_back(fetchPlotItemData(plotId, item, cache, mode));

    // Worked out before the mapping replaces the complex values, since the result carries this
    // flag.
    const bool hasComplex =
        std::any_of(data.begin(), data.end(), [](const RawData& d) { return d.hasComplexData(); });
    if (hasComplex) {
        for (RawData& d : data) d = transformComplexData(d, settings.complexMapping);
    }
    if (settings.returnFFT) {
        for (RawData& d : data) d = performFFT(d);
    }
    if (settings.returnCorrelation) data = generateCorrelation(data);
    if (settings.returnHistogram) data = generateHistogram(data, settings.histBins);

    AxisScaleMode xMode = AxisScaleMode::linear;
    AxisScaleMode yMode = AxisScaleMode::linear;
    AxisScaleMode zMode = AxisScaleMode::linear;
    if (settings.xLog || settings.yLog || settings.zLog) {
        // An axis becomes logarithmic only if each item allows it: if one of three lines has a
        // zero among its values, y stays linear for all three, so that they share one scale.
        LogAxes on{settings.xLog, settings.yLog, settings.zLog};
        for (const RawData& d : data) {
            const LogAxes allowed =
                checkLogApplicability(d, settings.xLog, settings.yLog, settings.zLog);
            on.x = on.x && allowed.x;
            on.y = on.y && allowed.y;
            on.z = on.z && allowed.z;
        }
        if (on.x || on.y || on.z) {
            for (RawData& d : data) d = applyLogTransform(d, on.x, on.y, on.z);
            xMode = on.x ? AxisScaleMode::log10 : AxisScaleMode::linear;
            yMode = on.y ? AxisScaleMode::log10 : AxisScaleMode::linear;
            zMode = on.z ? AxisScaleMode::log10 : AxisScaleMode::linear;
        }
    }

    if (data.empty()) throw EngineError(kNoPlotItems);
    const RawData& first = data.front();
    PlotType kind;
    PlotContent content = PlotError{};
    if (first.nDim() == 2) {
        // The histogram setting wins over the correlation setting, here and in the branch below.
        if (settings.returnHistogram) {
            kind = PlotType::histogram;
            content = convertRawData2histogram(data, state);
        } else {
            kind = settings.returnCorrelation ? PlotType::scatterPlot : PlotType::linePlot;
            // The cache knows the ranges of the arrays it holds: a zoom step on a long line
            // then looks at no more than the points it sends.
            content = convertRawData2LinePlots(
                data, state, [&cache](const quvo::ndarray& a) { return cache.knownRange(a); });
        }
    } else {
        // Any nDim but 2 comes here, so the three arrays are tested before the conversions to
        // heatmap and scatter use them.
        if (!first.values || !first.x || !first.y) throw TextError(kNotEnoughDimensions);
        if (settings.returnHistogram || !settings.returnCorrelation) {
            kind = PlotType::heatMap;
            HeatMapDataRaw heatmap;
            // Moved in: a braced list would copy the item, patches and all.
            heatmap.items.push_back(convertRawData2Heatmap(first, state));
            if (first.infiniteValues) heatmap.items.back().zInfo.infiniteValues = true;
            content = std::move(heatmap);
        } else {
            kind = PlotType::scatter3D;
            content = convertRawData2scatter3D(data, state);
        }
    }
    _applyScaleModes(content, xMode, yMode, zMode);
    return PlotData(kind, std::move(content), std::move(axisValues), state.stateCode(), hasComplex);
}

// The two outputs are tried separately, so a logger that throws does not keep the text from
// standard error, and no exception reaches the noexcept caller.
void reportFailure(const std::string& text) noexcept {
    try {
        engineLogger().severe(kGeneratingFailed, text);
    } catch (...) {
        // The result carries the failure; a logger that fails must not hide it.
    }
    try {
        std::cerr << vardelo::log::lineText(QString::fromStdString(std::string(kGeneratingFailed) + ": " + text))
                         .toStdString()
                  << std::endl;
    } catch (...) {
        // Out of memory while building the line: the result still carries the failure.
    }
}

}  // namespace

// What is thrown while reading or computing does not leave this call: it is reported, then becomes
// an error result together with the axis values compute had fetched by then.
PlotData generatePlotData(std::int64_t plotId, const PlotState& plotState,
                          CacheManager& cache) noexcept {
    std::vector<AxisValues> axisValues;
    try {
        return cache.readForPlot(plotId, [&] { return compute(plotId, plotState, cache, axisValues); });
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        reportFailure(failureText(failure));
        return PlotData::errorResult(failure, std::move(axisValues));
    }
}

}  // namespace netcdf4_agent
