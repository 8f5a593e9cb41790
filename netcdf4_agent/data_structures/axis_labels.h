// Axis labels and units of a plot, derived from its items and rewritten for the plot's
// transforms (complex mapping, FFT, histogram, correlation).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "netcdf4_agent/data_structures/plot_state.h"

namespace netcdf4_agent {

inline constexpr const char* kMultipleItems = "Multiple items";
inline constexpr const char* kArbitraryUnit = "a.u.";

// The label of one axis, built from any number of contributions.
class WidgetLabel {
  public:
    struct Entry {
        std::string label;
        std::string unit;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Appends (label, the base form of unit).
    void addLabelAndUnit(const std::string& label, const std::string& unit);
    // Appends the dimension's label and base unit.
    void addDimInfo(const DimInfo& dimInfo);

    const std::vector<Entry>& entries() const { return entries_; }
    // The distinct labels and units of the entries, in first-seen order.
    std::vector<std::string> rawLabels() const;
    std::vector<std::string> rawUnits() const;
    // Empty without entries, the common label, else "Multiple items".
    std::string label() const;
    // The common unit when it is not empty, else "a.u.".
    std::string unit() const;

    std::string toString() const;  // "WidgetLabel: <label> (<unit>)"

  protected:
    std::vector<Entry> entries_;
};

// The label of one plot axis.
class AxisLabel : public WidgetLabel {
  public:
    AxisLabel() = default;
    static AxisLabel from(const AxisLabel& other) { return other; }
    // A label whose entries are the other's, rewritten for the Fourier transform:
    // "time" in s becomes "frequency" in Hz and back; other labels L become ℱ(L) in 1/unit.
    static AxisLabel convertToFFTLabels(const AxisLabel& other);

    std::string toString() const;  // "AxisLabel: <label> (<unit>)"
};

// One (label, unit) rewritten for the Fourier transform.
std::pair<std::string, std::string> fftOfAxisLabelSingle(const std::string& label,
                                                         const std::string& unit);

// The labels of one plot.
class AxisLabels {
  public:
    // The number of different axis roles among the items' free dimensions (0 to 3); the
    // transforms change it.
    int nDims = 0;
    AxisLabel x;
    AxisLabel y;
    AxisLabel z;

    // Adds one plot item: its free dimensions go to x and y by their roles, the main
    // variable to the axis after them.
    void add(const DimInfo& mainDimInfo, const std::vector<DimInfo>& freeDims);

    // Relabel for the transforms. These throw EngineError for the dimensionalities they
    // cannot handle; toCorrelationPlot returns new labels.
    AxisLabels& toComplexMapping(const ComplexMapping& mapping);
    AxisLabels& toFFT();
    AxisLabels& toHistogram();
    AxisLabels toCorrelationPlot() const;

    // "AxisLabels: x: <x>, y: <y>, z: <z>"
    std::string toString() const;

  private:
    std::set<AxisSelectionType> rolesSeen_;
};

}  // namespace netcdf4_agent
