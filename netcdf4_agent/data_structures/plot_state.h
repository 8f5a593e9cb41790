// The plot state model: everything one plot shows and how, as plain values.
//
// A PlotState lives on the UI thread and is edited there in place; the plot worker gets a
// copy. All records are value types: copying one (or calling `from`) makes a deep copy that
// shares nothing with the original, so a copy can be handed to another thread as it is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netcdf4_agent {

class AxisLabels;  // axis_labels.h

// The role of one dimension. The numbers are stored in plot-state files.
enum class AxisSelectionType : std::uint8_t {
    xAxis = 0,
    yAxis = 1,
    average = 2,
    slice = 3,
    include = 4,        // histogram and correlation plots: values pooled
    show = 5,           // histogram and correlation plots: the one dimension kept apart
    notApplicable = 6,  // the role of a variable's own DimInfo
};

// xyMode for line plots and heatmaps, isMode for histograms and correlations.
enum class SelectionMode { xyMode, isMode };

// How complex values become real ones. The numbers are stored in plot-state files.
enum class ComplexMappingMode : std::uint8_t {
    real = 0,
    imaginary = 1,
    magnitude = 2,
    magnitudeDB = 3,
    phase = 4,
    customAngle = 5,
};

// Element kind of a variable ("double" is a keyword, hence the underscore).
enum class DataType { double_, complex };

std::string toString(AxisSelectionType type);   // "AxisSelectionType.xAxis"
std::string toString(SelectionMode mode);       // "SelectionMode.xyMode"
std::string toString(ComplexMappingMode mode);  // "ComplexMappingMode.magnitude"
std::string toString(DataType type);            // "DataType.double"

// The part of one dimension that a selection reads: start, stop (none: to the end), step.
struct AxisSlice {
    std::int64_t start = 0;
    std::optional<std::int64_t> stop;
    std::int64_t step = 1;
    friend bool operator==(const AxisSlice&, const AxisSlice&) = default;
};

// The role of one dimension.
struct AxisSelection {
    explicit AxisSelection(AxisSelectionType type) : type(type) {}

    AxisSelectionType type;
    std::int64_t sliceIndex = 0;  // index taken when type is slice
    // Start and stop of the averaged stretch when type is average; no stop: to the end.
    std::array<std::optional<std::int64_t>, 2> range{std::int64_t{0}, std::nullopt};

    static AxisSelection from(const AxisSelection& other) { return other; }
    void setRange(std::optional<std::int64_t> start, std::optional<std::int64_t> stop) {
        range = {start, stop};
    }
    // slice: [sliceIndex, sliceIndex + 1); average: range; every other role: the whole axis.
    // Throws ArgumentError for an average without a start.
    AxisSlice slice() const;

    std::uint64_t hash() const;
    std::string toString() const;
    friend bool operator==(const AxisSelection&, const AxisSelection&) = default;
};

// One variable, or one dimension of a variable.
struct DimInfo {
    // baseUnit and factor come from the unit text (toBaseUnit).
    DimInfo(std::string datasetName, std::string label, std::string_view unit,
            AxisSelection axisSelection, DataType dType = DataType::double_,
            std::optional<std::string> datasetNameOfYErrVar = std::nullopt);

    // For a variable: the last component of its dataset path; for a dimension: the full
    // path of its coordinate dataset.
    std::string datasetName;
    std::optional<std::string> datasetNameOfYErrVar;
    std::optional<std::string> extraName;
    std::string label;
    std::string baseUnit;
    double factor = 1.0;  // turns values in the file's unit into baseUnit
    DataType dType = DataType::double_;
    AxisSelection axisSelection;

    static DimInfo from(const DimInfo& other) { return other; }

    // datasetName, label, baseUnit, factor and axisSelection; datasetNameOfYErrVar, extraName
    // and dType take no part. A NaN factor is never equal.
    friend bool operator==(const DimInfo& a, const DimInfo& b);
    std::uint64_t hash() const;
};

// One plottable variable of one file.
//
// The free dimensions are allDimensions without the positions in lockedDimensions. They
// are not a second list but a view of allDimensions, so a change made through
// freeDimension(i) is seen in allDimensions too.
struct PlotItem {
    PlotItem(std::string filePath, std::string datasetPath, DimInfo mainVariable,
             std::vector<DimInfo> allDimensions, std::vector<std::int64_t> lockedDimensions = {},
             std::optional<std::string> joinPlotDatasetName = std::nullopt);

    std::string filePath;
    std::string datasetPath;             // full path of the variable's dataset in the file
    DimInfo mainVariable;                // its axisSelection is notApplicable
    std::vector<DimInfo> allDimensions;  // in the dataset's axis order
    std::vector<std::int64_t> lockedDimensions;
    std::optional<std::string> joinPlotDatasetName;

    // Positions in allDimensions of the free dimensions, in order. Locked positions that
    // name no dimension are ignored, and a position locked twice counts once.
    std::vector<std::size_t> freeDimensionPositions() const;
    std::int64_t nFreeDimensions() const;
    // Free dimension i; throws std::out_of_range past the last one.
    DimInfo& freeDimension(std::size_t i);
    const DimInfo& freeDimension(std::size_t i) const;
    // Copies of the free dimensions, in order.
    std::vector<DimInfo> freeDimensions() const;

    static PlotItem from(const PlotItem& other) { return other; }

    // filePath, datasetPath, mainVariable, then the free, all and locked dimension lists.
    std::uint64_t hash() const;
    std::string toString() const;
};

// How complex values become real ones; rotationAngle is in units of pi (customAngle).
struct ComplexMapping {
    ComplexMappingMode mode = ComplexMappingMode::magnitude;
    double rotationAngle = 0.0;
    std::string toString() const;
};

// The switches of a plot. Use designated initialisers for the fields that differ.
struct PlotSettings {
    bool returnFFT = false;
    bool returnHistogram = false;
    bool returnCorrelation = false;
    bool xLog = false;
    bool yLog = false;
    bool zLog = false;
    std::int64_t histBins = 0;  // below 1 the worker uses 50
    ComplexMapping complexMapping;
    std::string toString() const;
};

inline constexpr double kAutomaticLimit = std::numeric_limits<double>::quiet_NaN();

// Limits of one axis; NaN means automatic.
struct LimitSelection {
    double min = kAutomaticLimit;
    double max = kAutomaticLimit;
};

// A colour stop: a position from 0 to 1 and a 32-bit ARGB colour.
struct ColorStop {
    double position = 0.0;
    std::uint32_t color = 0;
    friend bool operator==(const ColorStop&, const ColorStop&) = default;
};

inline const std::vector<ColorStop>& initialColorStops() {
    static const std::vector<ColorStop> stops{{0.0, 0xFF000004u},
                                              {0.25, 0xFF57106Eu},
                                              {0.5, 0xFFBC3754u},
                                              {0.75, 0xFFF98E09u},
                                              {1.0, 0xFFFCFFA4u}};
    return stops;
}

// Limits and colour stops of the colour axis.
struct LimitSelectionWithColorInfo {
    double min = kAutomaticLimit;
    double max = kAutomaticLimit;
    std::vector<ColorStop> heatmapColors;

    static LimitSelectionWithColorInfo withInitialValues() {
        return {kAutomaticLimit, kAutomaticLimit, initialColorStops()};
    }
    std::string toString() const;
};

// The limits of one plot configuration. A new one is automatic with the initial stops.
struct AxisLimitSelection {
    LimitSelection xLimits;
    LimitSelection yLimits;
    LimitSelectionWithColorInfo zLimits = LimitSelectionWithColorInfo::withInitialValues();

    static AxisLimitSelection from(const AxisLimitSelection& other) { return other; }
};

// The complete description of one plot.
struct PlotState {
    PlotState() = default;
    PlotState(std::vector<PlotItem> plotItems, PlotSettings plotSettings,
              std::map<std::int64_t, AxisLimitSelection> limitsByStateCode = {})
        : plotItems(std::move(plotItems)),
          plotSettings(plotSettings),
          limitsByStateCode(std::move(limitsByStateCode)) {}

    // The items drawn together; all have the same number of free dimensions.
    std::vector<PlotItem> plotItems;
    PlotSettings plotSettings;
    // The limits of every configuration the plot has been in, by its state code.
    std::map<std::int64_t, AxisLimitSelection> limitsByStateCode;

    static PlotState from(const PlotState& other) { return other; }

    // isMode while the histogram or the correlation is on.
    SelectionMode selectionMode() const;
    // Copies of the selections of the first item's free dimensions; empty without items.
    std::vector<AxisSelection> axisSelection() const;
    // nFreeDimensions of the first item; 0 without items.
    std::int64_t getNdim() const;
    // Gives free dimension i of every item a copy of selections[i]. Throws ArgumentError,
    // changing nothing, unless the count equals getNdim().
    void updateAxisSelection(const std::vector<AxisSelection>& selections);

    // Switching the histogram changes the axis roles when the selection mode changes.
    void setReturnHistogram(bool on);
    void setReturnFFT(bool on) { plotSettings.returnFFT = on; }

    // Throws ArgumentError at the first selection the plot's mode does not allow.
    void validateState() const;

    // Hash of the items and the FFT, histogram and correlation switches. Logarithm
    // switches, bin count, complex mapping and limits take no part. Equal content gives
    // equal codes in every thread and every run.
    std::int64_t stateCode() const;
    // The limits stored under the current state code, made automatic on first use.
    AxisLimitSelection& axisLimits();

    // The axis labels after complex mapping, FFT, histogram and correlation (axis_labels.cpp).
    AxisLabels returnAxisLabels() const;
    // Per item its main variable's label, inside "ℱ(...)" while the FFT is on.
    std::vector<std::string> returnGraphLabels() const;

    std::string toString() const;

  private:
    void updateAxisSelectionMode(SelectionMode mode);
};

}  // namespace netcdf4_agent
