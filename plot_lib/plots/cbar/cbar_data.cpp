/*
 * Holds the colour bar's state and turns handle drags, zooms and colour edits into changes of a
 * limits record owned elsewhere. Limits are stored as data values but moved as fractions of the
 * data range, so a drag reads the fractions, shifts them and writes values back. Zoom and offset
 * affect only where things appear and how far a drag reaches. The edit methods notify the listener
 * once their change is complete, while setData and setLimits leave that to the caller.
 */
#include "plot_lib/plots/cbar/cbar_data.h"

#include "netcdf4_agent/utility/span_fraction.h"

#include <algorithm>
#include <cmath>

namespace vardelo::plot {

namespace {
constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 5;
}  // namespace

// Built once on the first call and shared afterwards. Each map is in ascending order with stops at
// 0 and 1, so colorHandleGetSorted has nothing to add to it.
const std::array<std::vector<ColorStop>, 7>& colorMaps() {
    static const std::array<std::vector<ColorStop>, 7> maps{{
        {{0.0, 0xFF2166ACu}, {0.5, 0xFFFFFFFFu}, {1.0, 0xFFB2182Bu}},
        {{0.0, 0xFFF9FB0Eu}, {0.25, 0xFFD9BA56u}, {0.5, 0xFF38B99Eu}, {0.75, 0xFF1485D4u}, {1.0, 0xFF352A87u}},
        {{0.0, 0xFF440154u}, {0.25, 0xFF3B528Bu}, {0.5, 0xFF21918Cu}, {0.75, 0xFF5EC962u}, {1.0, 0xFFFDE725u}},
        {{0.0, 0xFF0D0887u}, {0.25, 0xFF7E03A8u}, {0.5, 0xFFCC4778u}, {0.75, 0xFFF89540u}, {1.0, 0xFFF0F921u}},
        {{0.0, 0xFF3F3F3Fu},
         {0.16, 0xFFBFBF00u},
         {0.33, 0xFFBF00BFu},
         {0.5, 0xFF00BFBFu},
         {0.66, 0xFFFF0000u},
         {0.83, 0xFF007F00u},
         {1.0, 0xFF0000FFu}},
        {{0.0, 0xFFFDEA45u}, {0.25, 0xFFBBAF71u}, {0.5, 0xFF7F7C75u}, {0.75, 0xFF3C4D6Eu}, {1.0, 0xFF002051u}},
        {{0.0, 0xFF000004u}, {0.25, 0xFF51127Cu}, {0.5, 0xFFB73779u}, {0.75, 0xFFFC8961u}, {1.0, 0xFFFCFDBFu}},
    }};
    return maps;
}

// Keeps the address of zLimits, so that record must outlive this object or be replaced through
// setZLimits first.
CBarData::CBarData(AxisInfo zInfo, std::vector<double> zHistogram, LimitSelectionWithColorInfo& zLimits,
                   AxisScaleMode scaleMode)
    : zInfo_(std::move(zInfo)), zHistogram_(std::move(zHistogram)), zLimits_(&zLimits), scaleMode_(scaleMode) {}

void CBarData::setData(AxisInfo zInfo, std::vector<double> zHistogram, AxisScaleMode scaleMode) {
    zInfo_ = std::move(zInfo);
    zHistogram_ = std::move(zHistogram);
    scaleMode_ = scaleMode;
}

// Any limit that is not finite, NaN included, counts as automatic and falls back to the data's own
// bound.
double CBarData::zMin() const { return std::isfinite(zLimits_->min) ? zLimits_->min : zInfo_.minVal; }
double CBarData::zMax() const { return std::isfinite(zLimits_->max) ? zLimits_->max : zInfo_.maxVal; }

double CBarData::fractionOf(double value) const { return netcdf4_agent::spanFraction(value, zInfo_.minVal, zInfo_.maxVal); }
double CBarData::valueOf(double fraction) const {
    return netcdf4_agent::spanPoint(zInfo_.minVal, zInfo_.maxVal, fraction);
}

std::pair<double, double> CBarData::limits() const {
    double lo = fractionOf(zMin());
    double hi = fractionOf(zMax());
    // Only these two bounds; NaN passes both comparisons unchanged.
    if (lo < 0) lo = 0;
    if (hi > 1) hi = 1;
    return {lo, hi};
}

// Writes both limits even when only one handle moved, so an automatic limit on the other side is
// replaced by the value at its fraction.
void CBarData::setLimits(double lo, double hi) {
    if (lo < 0) lo = 0;
    if (hi > 1) hi = 1;
    zLimits_->min = valueOf(lo);
    zLimits_->max = valueOf(hi);
}

std::pair<double, double> CBarData::limitHandleRenderPositions() const {
    const auto [lo, hi] = limits();
    auto place = [this](double f) {
        // Equals 1 - (1 - f) * zoom + offset, so at offset 0 the top stays put while zooming. With
        // zoom 2 and offset 0.5, f = 0.5 lands at 0.5 and f = 1 at 1.5, which is held at 1.
        return std::clamp(f * histogramZoom + 1 - histogramZoom + histogramOffset, 0.0, 1.0);
    };
    return {place(lo), place(hi)};
}

std::vector<ColorStop> CBarData::colorHandleGetSorted() const {
    std::vector<ColorStop> sorted = zLimits_->heatmapColors;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ColorStop& a, const ColorStop& b) { return a.position < b.position; });
    if (sorted.empty()) return sorted;
    if (sorted.front().position != 0) sorted.insert(sorted.begin(), ColorStop{0, sorted.front().color});
    if (sorted.back().position != 1) sorted.push_back(ColorStop{1, sorted.back().color});
    return sorted;
}

void CBarData::limitHandlePositionSetter(double a, double b) {
    a = std::clamp(a, 0.0, 1.0);
    b = std::clamp(b, 0.0, 1.0);
    // The upper limit wins: a low handle dragged past it stops there, while a high handle dragged
    // below the low one takes it along.
    if (a > b) a = b;
    setLimits(a, b);
    notifyListeners();
}

// d is the step since the last update, as it is applied to the current limits. Downward movement
// lowers the fraction, and zoom shrinks the step: at zoom 2, d = 0.1 moves a limit from 0.3 to
// 0.25. Any index but 0 moves the upper limit.
void CBarData::limitHandleDragUpdate(int index, double d) {
    const auto [lo, hi] = limits();
    if (index == 0) {
        limitHandlePositionSetter(lo - d / histogramZoom, hi);
    } else {
        limitHandlePositionSetter(lo, hi - d / histogramZoom);
    }
}

// Needs limitHandleDragStart at the start of the drag, since the width from then is what the band
// returns to.
void CBarData::limitRegionDragUpdate(double d) {
    const auto [lo, hi] = limits();
    const auto [lo0, hi0] = dragStartLimits;
    double a = lo - d / histogramZoom;
    double b = hi - d / histogramZoom;
    const double width = hi - lo;
    const double width0 = hi0 - lo0;
    // A band held at an end narrowed during this drag: moving back first widens it again.
    if (width < width0) {
        // A band that began as 0.6 to 0.9 and was pushed to 0.8 to 1 has lost 0.1. A step of d =
        // 0.05 gives a = 0.75 and b = 0.95 + 0.1, held at 1, so only the lower edge moves until
        // the width is 0.3 again.
        if (d > 0 && hi == 1) {
            b += width0 - width;
        } else if (d < 0 && lo == 0) {
            a -= width0 - width;
        }
    }
    limitHandlePositionSetter(a, b);
}

void CBarData::histogramUpdateZoom(double factor, double anchor) {
    const double z = histogramZoom;
    const double o = histogramOffset;
    double zoom = z * factor;
    // Clamped zooms land exactly on the bounds, so repeated steps stop there.
    if (zoom < kMinZoom) {
        // The factor is recomputed to the one really applied; at a bound it becomes 1 and the
        // offset below no longer moves.
        factor = kMinZoom / z;
        zoom = kMinZoom;
    } else if (zoom > kMaxZoom) {
        factor = kMaxZoom / z;
        zoom = kMaxZoom;
    }
    histogramZoom = zoom;
    // Keeps the point at distance anchor from the top in place. From zoom 1 and offset 0, factor 2
    // at anchor 0.25 gives offset 0.25, and fraction 0.75 is still drawn at 0.75.
    histogramOffset = o + (anchor + o) * (factor - 1);
    notifyListeners();
}

// Also undoes zoom and offset; the colour stops stay as they are.
void CBarData::resetLimits() {
    zLimits_->min = netcdf4_agent::kAutomaticLimit;
    zLimits_->max = netcdf4_agent::kAutomaticLimit;
    histogramZoom = 1;
    histogramOffset = 0;
    notifyListeners();
}

void CBarData::colorHandleUpdateIdx(std::size_t index, ColorStop stop) {
    auto& stops = zLimits_->heatmapColors;
    // An index past the end is ignored without notifying.
    if (index >= stops.size()) return;
    stops[index] = stop;
    notifyListeners();
}

void CBarData::colorHandlePop(std::size_t index) {
    auto& stops = zLimits_->heatmapColors;
    if (index >= stops.size()) return;
    // The last stop can be removed too; colorHandleGetSorted then returns an empty list.
    stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(index));
    notifyListeners();
}

void CBarData::colorHandleUpdateAll(const std::vector<ColorStop>& stops) {
    // The copy is complete before the assignment, so stops may be the stored list itself.
    zLimits_->heatmapColors = std::vector<ColorStop>(stops.begin(), stops.end());
    notifyListeners();
}

void CBarData::notifyListeners() {
    // Runs the listener within the edit call; without one, edits still take effect.
    if (listener_) listener_();
}

}  // namespace vardelo::plot
