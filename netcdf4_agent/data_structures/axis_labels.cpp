/*
 * Collects the label and unit of every plot item per axis and rewrites them to match the
 * transforms switched on in the plot settings. PlotState::returnAxisLabels drives it: each item
 * goes through AxisLabels::add, then complex mapping, FFT, histogram and correlation follow in
 * that order. The steps share nDims, which add derives from the axis roles seen so far and which
 * tells the later steps which axis holds the main variables. Entries stay separate through all of
 * this and are merged into one text when label() or unit() is asked for.
 */
#include "netcdf4_agent/data_structures/axis_labels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"
#include "netcdf4_agent/utility/units.h"

namespace netcdf4_agent {

namespace {

constexpr const char* kFourier = "\u2131";  // ℱ

// Picks the field through a member pointer, so labels and units share one routine. The linear
// search keeps first-seen order: the units V, A, V give V, A.
std::vector<std::string> distinct(const std::vector<WidgetLabel::Entry>& entries,
                                  std::string WidgetLabel::Entry::*field) {
    std::vector<std::string> seen;
    for (const WidgetLabel::Entry& e : entries) {
        if (std::find(seen.begin(), seen.end(), e.*field) == seen.end()) seen.push_back(e.*field);
    }
    return seen;
}

// Replaces the first `from` in text by `to`; false when text has no `from`.
bool replaceFirst(std::string& text, const std::string& from, const std::string& to) {
    // The search is case-sensitive and stops at the first hit, which is why callers try the
    // lower-case and the capitalised word in turn. On false the text is unchanged.
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
}

// The angle in degrees without decimals, halves away from zero.
std::string degreesText(double rotationAngle) {
    // The angle counts in half turns, so 0.5 becomes 90 degrees.
    const double degrees = rotationAngle * 180.0;
    // Infinity and NaN must leave here, because converting them to an integer below would be
    // undefined.
    if (!std::isfinite(degrees)) return doubleText(degrees);
    const double rounded = std::round(degrees);
    // The bound keeps the value inside the range of long long. The integer form also drops the
    // sign of a negative zero: -0.001 gives -0.18 degrees, rounds to -0 and prints as 0.
    if (std::fabs(rounded) < 1e18) return std::to_string(static_cast<long long>(rounded));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", rounded);
    return buffer;
}

// Wraps the label in the notation of the mapping and keeps the unit, except that magnitudeDB and
// phase replace it with dB and rad. With customAngle and an angle of 0.5, the label Z becomes
// ∠90°(Z).
std::pair<std::string, std::string> complexMappedEntry(const ComplexMapping& mapping,
                                                       const std::string& label,
                                                       const std::string& unit) {
    switch (mapping.mode) {
        case ComplexMappingMode::real:
            return {cat("Re(", label, ")"), unit};
        case ComplexMappingMode::imaginary:
            return {cat("Im(", label, ")"), unit};
        case ComplexMappingMode::magnitude:
            return {cat("|", label, "|"), unit};
        case ComplexMappingMode::magnitudeDB:
            return {cat("|", label, "|"), "dB"};
        case ComplexMappingMode::phase:
            return {cat("\u03C6(", label, ")"), "rad"};
        case ComplexMappingMode::customAngle:
            return {cat("\u2220", degreesText(mapping.rotationAngle), "\u00B0(", label, ")"), unit};
    }
    // Reached when mode holds a value outside the enumerators; the entry then passes through
    // unchanged.
    return {label, unit};
}

}  // namespace

// --- WidgetLabel ---

void WidgetLabel::addLabelAndUnit(const std::string& label, const std::string& unit) {
    // The factor that toBaseUnit returns is dropped, since a label needs the unit's name alone.
    // The transforms below also add their rewritten entries through here, so a unit can be reduced
    // more than once.
    entries_.push_back({label, toBaseUnit(unit).unit});
}

void WidgetLabel::addDimInfo(const DimInfo& dimInfo) {
    entries_.push_back({dimInfo.label, toBaseUnit(dimInfo.baseUnit).unit});
}

// Two items that share a label count once here, while entries() still lists both;
// toCorrelationPlot depends on that difference.
std::vector<std::string> WidgetLabel::rawLabels() const {
    return distinct(entries_, &Entry::label);
}

std::vector<std::string> WidgetLabel::rawUnits() const {
    return distinct(entries_, &Entry::unit);
}

std::string WidgetLabel::label() const {
    const std::vector<std::string> labels = rawLabels();
    if (labels.empty()) return "";
    return labels.size() == 1 ? labels.front() : kMultipleItems;
}

std::string WidgetLabel::unit() const {
    const std::vector<std::string> units = rawUnits();
    // An empty unit counts as a distinct value, so entries with V and with no unit give two units
    // and fall back to the arbitrary one.
    if (units.size() == 1 && !units.front().empty()) return units.front();
    return kArbitraryUnit;
}

// Not virtual: AxisLabel hides it with its own version, and a call through a WidgetLabel reference
// gets this prefix.
std::string WidgetLabel::toString() const {
    return cat("WidgetLabel: ", label(), " (", unit(), ")");
}

// --- AxisLabel ---

std::pair<std::string, std::string> fftOfAxisLabelSingle(const std::string& label,
                                                         const std::string& unit) {
    std::string text = label;
    if (unit == "s") {
        // The || order matters little to the result, but a label with neither spelling, such as
        // Delay, ends up as ℱ(Delay) and still gets Hz.
        if (!replaceFirst(text, "time", "frequency") && !replaceFirst(text, "Time", "Frequency")) {
            text = cat(kFourier, "(", label, ")");
        }
        return {text, "Hz"};
    }
    if (unit == "Hz") {
        // The full words must be tried before their short forms, otherwise "frequency" would match
        // "freq" and turn into "timeuency".
        if (!replaceFirst(text, "frequency", "time") && !replaceFirst(text, "Frequency", "Time") &&
            !replaceFirst(text, "freq", "time") && !replaceFirst(text, "Freq", "Time")) {
            text = cat(kFourier, "(", label, ")");
        }
        return {text, "s"};
    }
    // Any other unit is inverted and the label wrapped: Position in m becomes ℱ(Position) in 1/m.
    return {cat(kFourier, "(", label, ")"), cat("1/", unit)};
}

AxisLabel AxisLabel::convertToFFTLabels(const AxisLabel& other) {
    AxisLabel converted;
    for (const Entry& e : other.entries_) {
        auto [label, unit] = fftOfAxisLabelSingle(e.label, e.unit);
        converted.addLabelAndUnit(label, unit);
    }
    return converted;
}

std::string AxisLabel::toString() const {
    return cat("AxisLabel: ", label(), " (", unit(), ")");
}

// --- AxisLabels ---

void AxisLabels::add(const DimInfo& mainDimInfo, const std::vector<DimInfo>& freeDims) {
    // Runs once per item, and both the entries and rolesSeen_ accumulate across calls.
    for (const DimInfo& d : freeDims) {
        switch (d.axisSelection.type) {
            case AxisSelectionType::xAxis:
                x.addDimInfo(d);
                break;
            case AxisSelectionType::yAxis:
                y.addDimInfo(d);
                break;
            case AxisSelectionType::include:
                // Included dimensions are pooled, so x gets a generic item count in place of the
                // dimension's own name.
                x.addLabelAndUnit("Item", "#");
                break;
            case AxisSelectionType::show:
                y.addDimInfo(d);
                break;
            default:
                // This continues the loop, not the switch: a dimension with another role, such as
                // average or slice, takes no axis and must not reach the insert below.
                continue;
        }
        rolesSeen_.insert(d.axisSelection.type);
    }
    // A set counts each role once, so two included dimensions add one to nDims. Because roles of
    // earlier items count too, main variables share an axis when the items bring the same roles.
    nDims = static_cast<int>(rolesSeen_.size());
    switch (nDims) {
        case 0:
            x.addDimInfo(mainDimInfo);
            break;
        case 1:
            y.addDimInfo(mainDimInfo);
            break;
        case 2:
            z.addDimInfo(mainDimInfo);
            break;
        default:
            break;  // every axis is a dimension
    }
}

AxisLabels& AxisLabels::toComplexMapping(const ComplexMapping& mapping) {
    // Selects the axis on which add placed the main variables, so this has to run before
    // toHistogram moves them and raises nDims.
    AxisLabel& target = nDims == 0 ? x : nDims == 1 ? y : z;
    AxisLabel mapped;
    for (const WidgetLabel::Entry& e : target.entries()) {
        auto [label, unit] = complexMappedEntry(mapping, e.label, e.unit);
        mapped.addLabelAndUnit(label, unit);
    }
    // The new entries are built aside because the loop above still reads the target's own entries.
    target = std::move(mapped);
    return *this;
}

AxisLabels& AxisLabels::toFFT() {
    // Converts dimension axes and leaves the main variable's axis alone: with nDims 1, x goes from
    // Time in s to Frequency in Hz while y keeps its label.
    if (nDims > 0) x = AxisLabel::convertToFFTLabels(x);
    if (nDims > 1) y = AxisLabel::convertToFFTLabels(y);
    return *this;
}

AxisLabels& AxisLabels::toHistogram() {
    AxisLabel frequency;
    frequency.addLabelAndUnit("Frequency", "#");
    switch (nDims) {
        case 0:
            throw EngineError("Histogram plot not implemented for 0D data");
        case 1:
            // The variable moves to x before y is overwritten with the count; the reverse order
            // would lose its label.
            x = y;
            y = frequency;
            break;
        case 2:
            // y keeps the label of its dimension, and the variable on z makes room for the count.
            x = z;
            z = frequency;
            break;
        default:
            throw EngineError("Histogram plot not implemented for 3D data");
    }
    // A correlation that follows sees the raised value: two roles become 3, which
    // toCorrelationPlot rejects.
    ++nDims;
    return *this;
}

AxisLabels AxisLabels::toCorrelationPlot() const {
    if (nDims >= 3) throw EngineError("Correlation plot not implemented for 3D data");
    std::vector<WidgetLabel::Entry> variables;
    // These are the axes where add put the main variables. With nDims 0 the list stays empty, so
    // the size check below rejects that case as well.
    if (nDims == 1) variables = y.entries();
    if (nDims == 2) variables = z.entries();
    if (variables.size() < 2) {
        throw EngineError("Correlation plots cannot be made with less than 2 variables");
    }
    AxisLabels correlation;
    // The first two variables in item order become x and y; further ones are ignored.
    correlation.x.addLabelAndUnit(variables[0].label, variables[0].unit);
    correlation.y.addLabelAndUnit(variables[1].label, variables[1].unit);
    correlation.nDims = 1;
    if (nDims == 2) {
        // x and y now hold variables, so the dimension that was on y moves to z.
        correlation.z = y;
        correlation.nDims = 2;
    }
    return correlation;
}

std::string AxisLabels::toString() const {
    return cat("AxisLabels: x: ", x.toString(), ", y: ", y.toString(), ", z: ", z.toString());
}

// --- PlotState label operations ---

AxisLabels PlotState::returnAxisLabels() const {
    AxisLabels labels;
    for (const PlotItem& item : plotItems) labels.add(item.mainVariable, item.freeDimensions());
    const bool complex = std::any_of(plotItems.begin(), plotItems.end(), [](const PlotItem& i) {
        return i.mainVariable.dType == DataType::complex;
    });
    // Must come before the histogram step. With one role, toHistogram moves the variable from y to
    // x and sets nDims to 2, so a later mapping would look at z and miss it.
    if (complex) labels.toComplexMapping(plotSettings.complexMapping);
    if (plotSettings.returnFFT) labels.toFFT();
    if (plotSettings.returnHistogram) labels.toHistogram();
    if (plotSettings.returnCorrelation) return labels.toCorrelationPlot();
    return labels;
}

// Gives one label per item in item order, duplicates included. Under FFT it wraps each label and
// does not swap time for frequency as the axis labels do.
std::vector<std::string> PlotState::returnGraphLabels() const {
    std::vector<std::string> labels;
    for (const PlotItem& item : plotItems) {
        const std::string& label = item.mainVariable.label;
        labels.push_back(plotSettings.returnFFT ? cat(kFourier, "(", label, ")") : label);
    }
    return labels;
}

}  // namespace netcdf4_agent
