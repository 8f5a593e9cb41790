/*
 * Implements the plot state: which role each free dimension plays, how roles change with the plot
 * mode, and how a state is checked, hashed and printed. The mode is derived from the histogram and
 * correlation flags, and switching it reads the roles of the first item, converts them and writes
 * them to every item. Items address their free dimensions through positions computed from
 * lockedDimensions, so edits land in allDimensions. Hashes build up from AxisSelection through
 * DimInfo and PlotItem to PlotState::stateCode, which is the key under which axis limits are kept.
 * The setters here do not call validateState; that is left to the caller.
 */
#include "netcdf4_agent/data_structures/plot_state.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/hashing.h"
#include "netcdf4_agent/utility/text_form.h"
#include "netcdf4_agent/utility/units.h"

namespace netcdf4_agent {

namespace {

// The roles reserved for xyMode; validateState rejects them in isMode.
bool isAxis(AxisSelectionType t) {
    return t == AxisSelectionType::xAxis || t == AxisSelectionType::yAxis;
}

// The counterpart for isMode: validateState rejects these in xyMode, and updateAxisSelectionMode
// turns them back into axes.
bool isPooled(AxisSelectionType t) {
    return t == AxisSelectionType::show || t == AxisSelectionType::include;
}

}  // namespace

std::string toString(AxisSelectionType type) {
    switch (type) {
        case AxisSelectionType::xAxis:
            return "AxisSelectionType.xAxis";
        case AxisSelectionType::yAxis:
            return "AxisSelectionType.yAxis";
        case AxisSelectionType::average:
            return "AxisSelectionType.average";
        case AxisSelectionType::slice:
            return "AxisSelectionType.slice";
        case AxisSelectionType::include:
            return "AxisSelectionType.include";
        case AxisSelectionType::show:
            return "AxisSelectionType.show";
        case AxisSelectionType::notApplicable:
            return "AxisSelectionType.notApplicable";
    }
    // Reached for a value outside the enumerators, which is printed as its number.
    return cat("AxisSelectionType.", std::to_string(static_cast<int>(type)));
}

std::string toString(SelectionMode mode) {
    return mode == SelectionMode::xyMode ? "SelectionMode.xyMode" : "SelectionMode.isMode";
}

std::string toString(ComplexMappingMode mode) {
    switch (mode) {
        case ComplexMappingMode::real:
            return "ComplexMappingMode.real";
        case ComplexMappingMode::imaginary:
            return "ComplexMappingMode.imaginary";
        case ComplexMappingMode::magnitude:
            return "ComplexMappingMode.magnitude";
        case ComplexMappingMode::magnitudeDB:
            return "ComplexMappingMode.magnitudeDB";
        case ComplexMappingMode::phase:
            return "ComplexMappingMode.phase";
        case ComplexMappingMode::customAngle:
            return "ComplexMappingMode.customAngle";
    }
    return cat("ComplexMappingMode.", std::to_string(static_cast<int>(mode)));
}

std::string toString(DataType type) {
    return type == DataType::complex ? "DataType.complex" : "DataType.double";
}

// --- AxisSelection ---

AxisSlice AxisSelection::slice() const {
    switch (type) {
        case AxisSelectionType::slice:
            // The stop is exclusive, so index 4 gives start 4, stop 5, step 1: a single element.
            return {sliceIndex, sliceIndex + 1, 1};
        case AxisSelectionType::average:
            // A range needs its start, while a missing end leaves the stop unset. A range of 2 to
            // 5 gives start 2, stop 6.
            if (!range[0]) throw ArgumentError("An averaged axis needs the start of its range");
            // The range's end is the last averaged index (what the range slider shows), so it
            // is included: a range whose two ends meet averages that one value.
            return {*range[0], range[1] ? std::optional<std::int64_t>(*range[1] + 1) : std::nullopt, 1};
        default:
            // The remaining roles use the whole dimension: start 0 and no stop.
            return {0, std::nullopt, 1};
    }
}

// Covers sliceIndex and range whatever the type is, so changing the slice index of an averaged
// axis still changes the hash, and with it the state code.
std::uint64_t AxisSelection::hash() const {
    std::uint64_t h = hashing::ofInt(static_cast<std::int64_t>(type));
    h = hashing::combine(h, hashing::ofInt(sliceIndex));
    h = hashing::combine(h, hashing::ofOptionalInt(range[0]));
    return hashing::combine(h, hashing::ofOptionalInt(range[1]));
}

std::string AxisSelection::toString() const {
    // The namespace qualifier is required, because inside this member the plain name finds the
    // member toString and hides the free overloads.
    std::string text = cat("AxisSelection with type: ", netcdf4_agent::toString(type));
    if (type == AxisSelectionType::slice) {
        text += cat(" with slice: ", std::to_string(sliceIndex));
    } else if (type == AxisSelectionType::average) {
        auto bound = [](const std::optional<std::int64_t>& v) {
            return v ? std::to_string(*v) : std::string("null");
        };
        text += cat(" with range: ", bound(range[0]), " to ", bound(range[1]));
    }
    return text;
}

// --- DimInfo ---

DimInfo::DimInfo(std::string datasetName, std::string label, std::string_view unit,
                 AxisSelection axisSelection, DataType dType,
                 std::optional<std::string> datasetNameOfYErrVar)
    : datasetName(std::move(datasetName)),
      datasetNameOfYErrVar(std::move(datasetNameOfYErrVar)),
      label(std::move(label)),
      dType(dType),
      axisSelection(axisSelection) {
    // The original unit text is not kept, just its base form and the factor that goes with it.
    // Both come from the same call, so they stay consistent with each other.
    UnitAndFactor base = toBaseUnit(unit);
    baseUnit = std::move(base.unit);
    factor = base.factor;
}

// dType and datasetNameOfYErrVar take no part, so two dimensions that differ in those alone are
// equal. hash() covers the same five fields; change both together.
bool operator==(const DimInfo& a, const DimInfo& b) {
    return a.datasetName == b.datasetName && a.label == b.label && a.baseUnit == b.baseUnit &&
           a.factor == b.factor && a.axisSelection == b.axisSelection;
}

std::uint64_t DimInfo::hash() const {
    std::uint64_t h = hashing::ofString(datasetName);
    h = hashing::combine(h, hashing::ofString(label));
    h = hashing::combine(h, hashing::ofString(baseUnit));
    h = hashing::combine(h, hashing::ofDouble(factor));
    return hashing::combine(h, axisSelection.hash());
}

// --- PlotItem ---

PlotItem::PlotItem(std::string filePath, std::string datasetPath, DimInfo mainVariable,
                   std::vector<DimInfo> allDimensions, std::vector<std::int64_t> lockedDimensions,
                   std::optional<std::string> joinPlotDatasetName)
    : filePath(std::move(filePath)),
      datasetPath(std::move(datasetPath)),
      mainVariable(std::move(mainVariable)),
      allDimensions(std::move(allDimensions)),
      lockedDimensions(std::move(lockedDimensions)),
      joinPlotDatasetName(std::move(joinPlotDatasetName)) {}

// lockedDimensions holds positions in allDimensions, not names. With four dimensions and position
// 1 locked, the result is 0, 2, 3. Duplicate or out-of-range locks have no effect. The list is
// computed anew on each call, so it follows edits to either vector.
std::vector<std::size_t> PlotItem::freeDimensionPositions() const {
    std::vector<std::size_t> positions;
    positions.reserve(allDimensions.size());
    for (std::size_t i = 0; i < allDimensions.size(); ++i) {
        const bool locked = std::find(lockedDimensions.begin(), lockedDimensions.end(),
                                      static_cast<std::int64_t>(i)) != lockedDimensions.end();
        if (!locked) positions.push_back(i);
    }
    return positions;
}

std::int64_t PlotItem::nFreeDimensions() const {
    return static_cast<std::int64_t>(freeDimensionPositions().size());
}

// The index counts free dimensions, not positions: with position 1 locked, index 1 refers to
// allDimensions[2]. The reference points into that vector and dangles once it reallocates.
DimInfo& PlotItem::freeDimension(std::size_t i) {
    const std::vector<std::size_t> positions = freeDimensionPositions();
    if (i >= positions.size()) throw std::out_of_range(cat("free dimension ", std::to_string(i)));
    return allDimensions[positions[i]];
}

const DimInfo& PlotItem::freeDimension(std::size_t i) const {
    // Shares the lookup with the other overload. The cast relies on that overload not modifying
    // the item, so keep it read-only.
    return const_cast<PlotItem*>(this)->freeDimension(i);
}

// Returns copies, so edits to them do not reach the item; use freeDimension or the positions to
// change a role.
std::vector<DimInfo> PlotItem::freeDimensions() const {
    std::vector<DimInfo> dims;
    for (std::size_t position : freeDimensionPositions()) dims.push_back(allDimensions[position]);
    return dims;
}

// joinPlotDatasetName is left out, so items that differ in it alone hash alike. The free
// dimensions are hashed in addition to the full list and the locks.
std::uint64_t PlotItem::hash() const {
    auto ofDim = [](const DimInfo& d) { return d.hash(); };
    const std::vector<std::size_t> free = freeDimensionPositions();
    std::uint64_t h = hashing::ofString(filePath);
    h = hashing::combine(h, hashing::ofString(datasetPath));
    h = hashing::combine(h, mainVariable.hash());
    h = hashing::combine(
        h, hashing::ofList(free, [this](std::size_t p) { return allDimensions[p].hash(); }));
    h = hashing::combine(h, hashing::ofList(allDimensions, ofDim));
    return hashing::combine(h, hashing::ofList(lockedDimensions, hashing::ofInt));
}

std::string PlotItem::toString() const {
    std::string text = cat("PlotItem with main variable: ", mainVariable.label,
                           ". The dependent variables are:\n");
    // Locked dimensions are not listed, as they play no part in the selection.
    for (std::size_t position : freeDimensionPositions()) {
        const DimInfo& d = allDimensions[position];
        text += cat("\t", d.label,
                    " with axis selection: ", netcdf4_agent::toString(d.axisSelection.type), "\n");
    }
    return text;
}

// --- Settings and limits ---

std::string ComplexMapping::toString() const {
    return cat("ComplexMapping(mode: ", netcdf4_agent::toString(mode),
               ", rotationAngle: ", doubleText(rotationAngle), ")");
}

std::string PlotSettings::toString() const {
    return cat("PlotSettings\n\treturnFFT: ", boolText(returnFFT),
               ", returnHistogram: ", boolText(returnHistogram),
               " (histBins: ", std::to_string(histBins),
               "), returnCorrelation: ", boolText(returnCorrelation), "\n\txLog: ", boolText(xLog),
               ", yLog: ", boolText(yLog), ", zLog: ", boolText(zLog),
               "\n\tcomplexMapping: ", complexMapping.toString());
}

std::string LimitSelectionWithColorInfo::toString() const {
    std::string stops = "[";
    for (std::size_t i = 0; i < heatmapColors.size(); ++i) {
        char color[16];
        // The colour is padded to eight hex digits, so 255 prints as 0x000000FF. With the prefix
        // and terminator that takes 11 of the 16 characters.
        std::snprintf(color, sizeof color, "0x%08X", static_cast<unsigned>(heatmapColors[i].color));
        if (i > 0) stops += ", ";
        stops += cat("(", doubleText(heatmapColors[i].position), ", ", color, ")");
    }
    stops += "]";
    return cat("LimitSelectionWithColorInfo\n\tmin: ", doubleText(min), ", max: ", doubleText(max),
               "\n\theatmapColors: ", stops);
}

// --- PlotState ---

SelectionMode PlotState::selectionMode() const {
    // Derived from the flags on each call and never stored, so setting a flag directly changes the
    // mode without converting the roles of the dimensions.
    return plotSettings.returnHistogram || plotSettings.returnCorrelation ? SelectionMode::isMode
                                                                          : SelectionMode::xyMode;
}

// The first item stands for all of them, and a state without items gives an empty list.
std::vector<AxisSelection> PlotState::axisSelection() const {
    std::vector<AxisSelection> selections;
    if (plotItems.empty()) return selections;
    for (const DimInfo& d : plotItems.front().freeDimensions())
        selections.push_back(d.axisSelection);
    return selections;
}

std::int64_t PlotState::getNdim() const {
    return plotItems.empty() ? 0 : plotItems.front().nFreeDimensions();
}

void PlotState::updateAxisSelection(const std::vector<AxisSelection>& selections) {
    // Checked before anything is written, so a mismatch leaves every item as it was. Without items
    // the expected count is 0, and an empty list passes.
    if (static_cast<std::int64_t>(selections.size()) != getNdim()) {
        throw ArgumentError(
            "Number of dimensions in the plotItems does not match the number of "
            "axisSelectionTypes");
    }
    for (PlotItem& item : plotItems) {
        // An item with more free dimensions than the first keeps the roles of the rest.
        const std::vector<std::size_t> positions = item.freeDimensionPositions();
        // An item with fewer free dimensions takes the leading selections and drops the rest.
        const std::size_t n = std::min(positions.size(), selections.size());
        for (std::size_t i = 0; i < n; ++i) {
            // Copies the whole selection, including slice index and range. With position 0 locked,
            // selections[0] lands in allDimensions[1].
            item.allDimensions[positions[i]].axisSelection = selections[i];
        }
    }
}

void PlotState::setReturnHistogram(bool on) {
    // The mode has to be read before the flag changes, since it is computed from that flag. If
    // returnCorrelation is already on, both readings are isMode and the roles stay untouched.
    const SelectionMode before = selectionMode();
    plotSettings.returnHistogram = on;
    const SelectionMode after = selectionMode();
    if (after != before) updateAxisSelectionMode(after);
}

// Converts the first item's roles and then gives the result to all items, so roles that differed
// between items are made the same.
void PlotState::updateAxisSelectionMode(SelectionMode mode) {
    std::vector<AxisSelection> selections = axisSelection();
    if (mode == SelectionMode::isMode) {
        for (AxisSelection& s : selections) {
            // Both axes turn into include, while averaged and sliced dimensions keep their roles.
            // Which axis was x is lost here: y, x comes back from a round trip as x, y.
            if (isAxis(s.type)) s.type = AxisSelectionType::include;
        }
    } else {
        // The total is needed up front, because the role of a pooled dimension depends on how many
        // follow it.
        const auto n = static_cast<std::size_t>(
            std::count_if(selections.begin(), selections.end(),
                          [](const AxisSelection& s) { return isPooled(s.type); }));
        std::size_t k = 0;
        for (AxisSelection& s : selections) {
            if (!isPooled(s.type)) continue;
            const std::size_t left = n - k;
            // The last two pooled dimensions become x and y, and earlier ones are averaged: with
            // three, left runs 3, 2, 1 and gives average, x, y. The test for n == 1 is needed
            // because a lone dimension has left 1 and would otherwise land on y.
            if (n == 1 || left == 2) {
                s.type = AxisSelectionType::xAxis;
            } else if (left == 1) {
                s.type = AxisSelectionType::yAxis;
            } else {
                s.type = AxisSelectionType::average;
            }
            // Advances for pooled dimensions alone, since the continue above skips the others;
            // otherwise left would be too small.
            ++k;
        }
    }
    updateAxisSelection(selections);
}

// Throws at the first broken rule and changes nothing. Roles are counted per item, so each item
// may have its own x axis. Having no axis or no show role at all is accepted, as are averaged and
// sliced dimensions in either mode.
void PlotState::validateState() const {
    const bool histogramMode = selectionMode() == SelectionMode::isMode;
    for (const PlotItem& item : plotItems) {
        int xAxes = 0, yAxes = 0, shows = 0;
        for (const DimInfo& d : item.freeDimensions()) {
            const AxisSelectionType t = d.axisSelection.type;
            if (histogramMode && isAxis(t)) {
                throw ArgumentError(
                    "Cannot set a x or y axis selection in correlation or histogram mode");
            }
            if (!histogramMode && isPooled(t)) {
                throw ArgumentError("Cannot set a show or include axis selection in normal mode");
            }
            // Each comparison adds 0 or 1. In isMode the first two counts stay 0, because an axis
            // role has already thrown.
            xAxes += t == AxisSelectionType::xAxis;
            yAxes += t == AxisSelectionType::yAxis;
            shows += t == AxisSelectionType::show;
        }
        if (histogramMode) {
            // Any number of include roles is allowed beside the single show.
            if (shows > 1) {
                throw ArgumentError(
                    "Cannot set more than one show axis selection in correlation or histogram "
                    "mode");
            }
        } else {
            if (xAxes > 1) {
                throw ArgumentError("Cannot set more than one x axis selection in normal mode");
            }
            if (yAxes > 1) {
                throw ArgumentError("Cannot set more than one y axis selection in normal mode");
            }
        }
    }
}

std::int64_t PlotState::stateCode() const {
    // Log flags, histBins and the complex mapping are not hashed, so changing them keeps the same
    // limits. Slice indexes and ranges are part of the item hashes, so moving a slice leads to
    // another code.
    std::uint64_t h = hashing::ofList(plotItems, [](const PlotItem& item) { return item.hash(); });
    h = hashing::combine(h, hashing::ofBool(plotSettings.returnFFT));
    h = hashing::combine(h, hashing::ofBool(plotSettings.returnHistogram));
    h = hashing::combine(h, hashing::ofBool(plotSettings.returnCorrelation));
    // The conversion keeps the 64 bits, so codes can be negative.
    return static_cast<std::int64_t>(h);
}

AxisLimitSelection& PlotState::axisLimits() {
    // Creates default limits when the current code has none, so even a lookup can add an entry.
    // Call it again after changing items or transform flags, because an earlier reference belongs
    // to the previous code.
    return limitsByStateCode.try_emplace(stateCode()).first->second;
}

std::string PlotState::toString() const {
    std::string text = "PlotState with the following plotItems:\n";
    // An item's text already ends in a newline, so the one added here leaves a blank line after
    // each item.
    for (const PlotItem& item : plotItems) text += cat("- ", item.toString(), "\n");
    text += cat("PlotSettings: ", plotSettings.toString(), "\n");
    return text;
}

}  // namespace netcdf4_agent
