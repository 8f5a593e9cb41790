/*
 * Turns arrays of x, values and optional errors into lines ready to plot, with one pair of axis
 * ranges covering every line. The conversion takes each line's ranges from the full data first,
 * because an automatic window bound falls back to the x range, and only then thins the line to the
 * window. Thinning goes by index arithmetic when x is evenly spaced and by testing each x value
 * otherwise. The histogram conversion runs the line conversion and then adjusts the y axis. The
 * functions keep no state between calls, and the plot state is only read.
 */
#include "netcdf4_agent/engine/line_data.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include <quvo/operations.h>

#include "netcdf4_agent/data_structures/axis_labels.h"
#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/utility/errors.h"

namespace netcdf4_agent {

namespace {

// lo and hi are finite or NaN (no finite value). A single value is widened by 1, or by a
// part of itself where 1 would not change it, kept within the finite doubles.
std::pair<double, double> adjustedRange(double lo, double hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) return {0.0, 1.0};
    if (lo == hi) {
        // The 2^-20 part takes over once the magnitude passes 2^20: 5 gives 4..6, while 2^30 is
        // widened by 1024 on each side. The clamp below stops a value near the largest double from
        // widening to infinity.
        const double d = std::max(1.0, std::abs(lo) * 0x1p-20);
        constexpr double kMax = std::numeric_limits<double>::max();
        return {std::max(lo - d, -kMax), std::min(hi + d, kMax)};
    }
    return {lo, hi};
}

// A window index from a quotient. Bounded first so that the margin arithmetic cannot
// overflow; the bound lies far outside any array, and every index is clamped to the array.
std::int64_t windowIndex(double quotient) {
    // With both indices within 2^60, their difference is at most 2^61, and adding a fifth of that
    // as margin still fits in 64 bits. An infinite window bound ends up here as plus or minus
    // 2^60.
    constexpr double kBound = 1152921504606846976.0;  // 2^60
    if (std::isnan(quotient)) return 0;
    return static_cast<std::int64_t>(std::clamp(quotient, -kBound, kBound));
}

// Every step-th element of v from start up to (not including) stop, bounded by v's length.
std::vector<double> strided(std::span<const double> v, std::int64_t start, std::int64_t stop,
                            std::int64_t step) {
    std::vector<double> out;
    // The arrays of one line share start, stop and step, so a y shorter than x simply ends earlier
    // and its samples stay paired with the same x indices.
    const std::int64_t end = std::min<std::int64_t>(stop, static_cast<std::int64_t>(v.size()));
    if (start >= end) return out;
    // Rounded up, since a partial last step still yields an element: 0 to 10 by 4 gives 3, for
    // indices 0, 4 and 8.
    out.reserve(static_cast<std::size_t>((end - start + step - 1) / step));
    for (std::int64_t i = start; i < end; i += step) out.push_back(v[static_cast<std::size_t>(i)]);
    return out;
}

}  // namespace

AxisLimitSelection currentAxisLimits(const PlotState& state) {
    // Uses find because the state is const and a lookup must not add an entry for a configuration
    // that has none.
    const auto found = state.limitsByStateCode.find(state.stateCode());
    return found == state.limitsByStateCode.end() ? AxisLimitSelection{} : found->second;
}

std::pair<double, double> getLimits(std::span<const double> values) {
    const auto [lo, hi] = finiteRange(values);
    return adjustedRange(lo, hi);
}

bool hasInfinite(std::span<const double> values) {
    // An infinity, if present, must be the smallest or the largest value, so checking the two
    // extremes is enough.
    const auto [lo, hi] = nanRange(values);
    return std::isinf(lo) || std::isinf(hi);
}

std::pair<double, double> getLimits(const quvo::ndarray& values,
                                    const std::optional<quvo::ndarray>& errors) {
    const Float64View v(values);
    if (!errors) return getLimits(v.span());
    const Float64View e(*errors);
    if (e.size() != v.size()) {
        throw EngineError("The error values (" + std::to_string(e.size()) +
                          ") do not match the values (" + std::to_string(v.size()) + ")");
    }
    // The low and high ends are tracked separately because one sum can overflow while the other
    // stays finite. A NaN value or error makes both non-finite, so that point affects neither end.
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool anyLo = false;
    bool anyHi = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const double a = v[i] - e[i];
        const double b = v[i] + e[i];
        if (std::isfinite(a)) {
            anyLo = true;
            lo = a < lo ? a : lo;
        }
        if (std::isfinite(b)) {
            anyHi = true;
            hi = b > hi ? b : hi;
        }
    }
    if (!anyLo || !anyHi) return {0.0, 1.0};
    return adjustedRange(lo, hi);
}

std::int64_t subSampleStep(std::int64_t m) {
    if (m <= 0) return 1;
    // Rounds up, then the exponent is cut down to a whole number: 10000 points give k = 3,
    // exponent 1 and step 2, leaving 5000. A thinned line can therefore exceed kMaxLinePoints, but
    // stays below about twice that.
    const std::int64_t k = (m + kMaxLinePoints - 1) / kMaxLinePoints;
    const double exponent = std::trunc(std::log(static_cast<double>(k)) / std::log(2.0));
    return static_cast<std::int64_t>(std::pow(2.0, exponent));
}

bool isLinScale(std::span<const double> x) {
    const auto n = static_cast<std::int64_t>(x.size());
    if (n < 2) return false;
    const double dx = x[1] - x[0];
    // A zero or non-finite spacing would make the window indices a division by zero.
    if (!std::isfinite(x[0]) || !std::isfinite(dx) || dx == 0.0) return false;
    // Extrapolates the first spacing to the last index and compares it with the actual last value,
    // so the cost doesn't grow with the length of x.
    const double predicted = x[0] + static_cast<double>(n - 1) * dx;
    if (quvo::isClose(predicted, x[static_cast<std::size_t>(n - 1)])) return true;
    if (!std::isnan(x[static_cast<std::size_t>(n - 1)])) return false;
    std::int64_t k = n - 1;
    while (std::isnan(x[static_cast<std::size_t>(k)])) {
        --k;
        // At least index 2 is needed: the spacing was taken from indices 0 and 1, so a match at
        // index 1 would prove nothing.
        if (k < 2) return false;
    }
    return quvo::isClose(x[static_cast<std::size_t>(k)], x[0] + static_cast<double>(k) * dx);
}

bool isLinScale(const quvo::ndarray& x) {
    return isLinScale(Float64View(x).span());
}

SubSampleData subSampleXY(const quvo::ndarray& xArray, const quvo::ndarray& yArray,
                          const std::optional<quvo::ndarray>& yErrArray, double xMin, double xMax) {
    const Float64View xv(xArray);
    const Float64View yv(yArray);
    std::optional<Float64View> ev;
    if (yErrArray) ev.emplace(*yErrArray);
    const std::span<const double> x = xv.span();
    const std::span<const double> y = yv.span();
    const auto n = static_cast<std::int64_t>(x.size());

    SubSampleData out;
    // Short lines are returned whole, whatever the window, and keep the default step of 1.
    if (n <= kMaxLinePoints) {
        out.x.assign(x.begin(), x.end());
        out.y.assign(y.begin(), y.end());
        if (ev) out.yErr.emplace(ev->span().begin(), ev->span().end());
        return out;
    }
    // An automatic window (NaN) is the whole line.
    if (std::isnan(xMin)) xMin = -std::numeric_limits<double>::infinity();
    // Infinite bounds pass through both branches below: the index branch clamps them to the ends
    // of the array, and the value branch accepts every x that is not NaN.
    if (std::isnan(xMax)) xMax = std::numeric_limits<double>::infinity();

    if (isLinScale(x)) {
        const double dx = x[1] - x[0];
        // Relies on isLinScale having ruled out a zero or non-finite dx. A descending x has a
        // negative dx, which swaps the two indices, hence the min and max below.
        const std::int64_t i1 = windowIndex((xMin - x[0]) / dx);
        const std::int64_t i2 = windowIndex((xMax - x[0]) / dx);
        const std::int64_t span = std::llabs(i2 - i1);
        const auto margin = static_cast<std::int64_t>(0.2 * static_cast<double>(span));
        const std::int64_t lo = std::clamp<std::int64_t>(std::min(i1, i2) - margin, 0, n);
        std::int64_t hi = std::clamp<std::int64_t>(std::max(i1, i2) + margin, 0, n);
        const std::int64_t step = subSampleStep(hi - lo);
        // A start on a multiple of the step keeps the same samples in every window.
        std::int64_t start = lo - lo % step;
        // A window holding only a few points, or none, gets two more steps on each side so that
        // there is still something to draw. For a window past the end, lo and hi are both n and
        // the last two points are kept. Moving by whole steps preserves the alignment of start,
        // and so does the clamp to 0.
        if (hi - start < 5 * step) {
            start -= 2 * step;
            hi += 2 * step;
        }
        start = std::max<std::int64_t>(start, 0);
        hi = std::min(hi, n);
        out.x = strided(x, start, hi, step);
        out.y = strided(y, start, hi, step);
        if (ev) out.yErr = strided(ev->span(), start, hi, step);
        out.step = step;
        return out;
    }

    // Without even spacing the window can't be turned into indices, so x is scanned twice: once to
    // count the points inside and choose the step, once to collect them.
    const double margin = (xMax - xMin) * 0.2;
    const double low = xMin - margin;
    const double high = xMax + margin;
    auto kept = [&](double v) { return v >= low && v <= high; };  // false for NaN
    std::int64_t count = 0;
    for (const double v : x) count += kept(v) ? 1 : 0;
    const std::int64_t step = subSampleStep(count + 1);
    out.step = step;
    const auto reserve = static_cast<std::size_t>(count / step + 1);
    out.x.reserve(reserve);
    out.y.reserve(reserve);
    if (ev) out.yErr.emplace().reserve(reserve);
    std::int64_t c = 0;
    for (std::size_t j = 0; j < x.size(); ++j) {
        if (!kept(x[j])) continue;
        // c counts only the points inside the window, so the first of them is always taken and
        // then each step-th one after it. Unlike in the evenly spaced branch, which samples are
        // taken depends on where the window starts.
        if (c++ % step != 0) continue;
        out.x.push_back(x[j]);
        // x may have more entries than y, as bin edges do beside counts; the surplus x values are
        // kept without a partner.
        if (j < y.size()) out.y.push_back(y[j]);
        if (ev && j < ev->size()) out.yErr->push_back((*ev)[j]);
    }
    return out;
}

LinePlotData convertRawData2LinePlots(const std::vector<RawData>& rawData,
                                      const PlotState& plotState, const KnownRange& knownRange) {
    auto limits = [&](const quvo::ndarray& values) {
        if (knownRange) {
            // A known range with an infinite end says nothing about the finite extremes, so the
            // values are scanned instead. A NaN range is accepted and becomes (0, 1).
            if (const auto range = knownRange(values);
                range && !std::isinf(range->first) && !std::isinf(range->second))
                return adjustedRange(range->first, range->second);
        }
        return getLimits(values);
    };
    const AxisLabels labels = plotState.returnAxisLabels();
    const std::vector<std::string> graphLabels = plotState.returnGraphLabels();
    const AxisLimitSelection window = currentAxisLimits(plotState);

    LinePlotData data;
    std::vector<double> xBounds;
    std::vector<double> yBounds;
    bool infiniteY = false;
    for (std::size_t i = 0; i < rawData.size(); ++i) {
        const RawData& item = rawData[i];
        if (!item.x || !item.values) throw EngineError("A line needs x values and values");
        LinePlotItem line;
        // The state's labels are used only when there is exactly one per item; otherwise every
        // line gets a numbered one, starting at "label 0".
        line.label =
            rawData.size() == graphLabels.size() ? graphLabels[i] : "label " + std::to_string(i);
        const auto xRange = limits(*item.x);
        // A known range covers the values alone, so items with errors are always scanned to
        // include the error bars.
        const auto yRange = item.errors ? getLimits(*item.values, item.errors) : limits(*item.values);
        xBounds.insert(xBounds.end(), {xRange.first, xRange.second});
        yBounds.insert(yBounds.end(), {yRange.first, yRange.second});
        // Checked on the full values, because yRange covers finite numbers only and thinning could
        // drop the infinite sample.
        infiniteY = infiniteY || hasInfinite(Float64View(*item.values).span());
        // Each bound falls back on its own, so a window may fix one side and leave the other
        // automatic.
        const double windowMin = std::isnan(window.xLimits.min) ? xRange.first : window.xLimits.min;
        const double windowMax =
            std::isnan(window.xLimits.max) ? xRange.second : window.xLimits.max;
        SubSampleData thinned =
            subSampleXY(*item.x, *item.values, item.errors, windowMin, windowMax);
        line.x = std::move(thinned.x);
        line.y = std::move(thinned.y);
        line.yErr = std::move(thinned.yErr);
        line.subSampleStep = thinned.step;
        // Judged by the original length rather than the step: a long line cut to a narrow window
        // has step 1 but still lacks points.
        data.isSubSampled = data.isSubSampled || item.x->size() > kMaxLinePoints;
        data.items.push_back(std::move(line));
    }
    // The bounds gathered from each line are reduced to one range per axis. They come from the
    // whole data, so zooming in doesn't change them.
    const auto xRange = getLimits(xBounds);
    const auto yRange = getLimits(yBounds);
    data.xInfo = AxisInfo(xRange.first, xRange.second, 0, labels.x.label(), labels.x.unit(),
                          rawData.empty() ? std::nullopt : rawData.front().xCategories);
    data.yInfo = AxisInfo(yRange.first, yRange.second, 0, labels.y.label(), labels.y.unit());
    data.yInfo.infiniteValues = infiniteY;
    return data;
}

LinePlotData convertRawData2histogram(const std::vector<RawData>& rawData,
                                      const PlotState& plotState) {
    LinePlotData data = convertRawData2LinePlots(rawData, plotState);
    // Only the lower end is replaced. If every count is 7, the line conversion gives 6..8 and the
    // axis becomes 0..8.
    data.yInfo.minVal = 0.0;
    // Adds the items' own flags to what the line conversion found by looking at the values, so
    // either source is enough to set it.
    for (const RawData& item : rawData) data.yInfo.infiniteValues = data.yInfo.infiniteValues || item.infiniteValues;
    return data;
}

}  // namespace netcdf4_agent
