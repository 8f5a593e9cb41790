/*
 * Builds and checks the records that carry a plot's result, and gives their enums and axes a text
 * form. The constructor of PlotData asks contentFitsType whether the variant's alternative suits
 * the kind and throws if it does not; the placeholder and error factories go through the same
 * constructor with a PlotError. The fields stay public, so the pairing is checked at construction
 * and not on later assignments. keepsLastCompleteRead works on finished results and finds a read
 * that met a writer by the message text alone.
 */
#include "netcdf4_agent/engine/plot_data.h"

#include <stdexcept>

#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/text_form.h"

namespace netcdf4_agent {

std::string toString(PlotType type) {
    switch (type) {
        case PlotType::linePlot:
            return "PlotType.linePlot";
        case PlotType::heatMap:
            return "PlotType.heatMap";
        case PlotType::scatterPlot:
            return "PlotType.scatterPlot";
        case PlotType::scatter3D:
            return "PlotType.scatter3D";
        case PlotType::histogram:
            return "PlotType.histogram";
        case PlotType::error:
            return "PlotType.error";
        case PlotType::empty:
            return "PlotType.empty";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer: 9 gives
    // "PlotType.9".
    return cat("PlotType.", std::to_string(static_cast<int>(type)));
}

std::string toString(AxisScaleMode mode) {
    return mode == AxisScaleMode::log10 ? "AxisScaleMode.log10" : "AxisScaleMode.linear";
}

std::string AxisInfo::toString() const {
    // An axis without categories prints null, one with an empty list prints [].
    std::string categoryText = "null";
    if (categories) {
        categoryText = "[";
        for (std::size_t i = 0; i < categories->size(); ++i) {
            if (i > 0) categoryText += ", ";
            categoryText += (*categories)[i];
        }
        categoryText += "]";
    }
    // The call for scaleMode is qualified because this member function hides the namespace's
    // toString overloads.
    return cat("AxisInfo :: minVal: ", doubleText(minVal), ", maxVal: ", doubleText(maxVal),
               ", nValues: ", std::to_string(nValues), ", label: ", label, ", unit: ", unit,
               ", scaleMode: ", netcdf4_agent::toString(scaleMode), ", categories: ", categoryText);
}

VertexPatchDataRaw VertexPatchDataRaw::forCells(std::int64_t cells) {
    // Checked before the cast below, where a negative count would turn into a huge size. At the
    // upper limit, 16384 cells with 4 vertices each use indices 0 to 65535, the full range of 16
    // bits.
    if (cells < 0 || cells > kMaxCellsPerPatch) {
        throw std::invalid_argument(
            cat("A vertex patch holds 0 to 16384 cells, not ", std::to_string(cells)));
    }
    const auto n = static_cast<std::size_t>(cells);
    VertexPatchDataRaw patch;
    // For 3 cells this makes 24 positions, 12 colours and 18 indices; cellCount divides the
    // colours by 4 to get back to 3.
    patch.positions.assign(8 * n, 0.0f);
    patch.colors.assign(4 * n, 0u);
    patch.indices.assign(6 * n, 0u);
    return patch;
}

bool contentFitsType(PlotType type, const PlotContent& content) {
    switch (type) {
        case PlotType::linePlot:
        case PlotType::scatterPlot:
        case PlotType::histogram:
            return std::holds_alternative<LinePlotData>(content);
        case PlotType::heatMap:
            return std::holds_alternative<HeatMapDataRaw>(content) ||
                   std::holds_alternative<HeatMapData>(content);
        case PlotType::scatter3D:
            return std::holds_alternative<Scatter3D>(content);
        case PlotType::error:
        case PlotType::empty:
            return std::holds_alternative<PlotError>(content);
    }
    return false;
}

PlotData::PlotData(PlotType plotType, PlotContent plotData, std::vector<AxisValues> axisValues,
                   std::int64_t stateCode, bool hasComplexData)
    : plotType(plotType),
      plotData(std::move(plotData)),
      axisValues(std::move(axisValues)),
      stateCode(stateCode),
      hasComplexData(hasComplexData) {
    // The parameters share the members' names and have been moved from by now, so this-> is needed
    // to test the stored content.
    if (!contentFitsType(this->plotType, this->plotData)) {
        throw std::invalid_argument(
            cat("The content does not belong to a result of kind ", toString(this->plotType)));
    }
}

bool keepsLastCompleteRead(const PlotData& shown, const PlotData& incoming) {
    const auto* error = std::get_if<PlotError>(&incoming.plotData);
    // Searches within the message, so text around the constant does not prevent a match.
    if (error == nullptr || error->message.find(kFileBeingWritten) == std::string::npos) return false;
    return shown.plotType == PlotType::linePlot || shown.plotType == PlotType::histogram ||
           shown.plotType == PlotType::heatMap;
}

PlotData PlotData::placeholder(const std::string& message) {
    return PlotData(PlotType::empty, PlotError{message}, {}, -1, false);
}

PlotData PlotData::errorResult(const std::exception_ptr& failure,
                               std::vector<AxisValues> axisValuesReadSoFar) {
    return PlotData(PlotType::error, PlotError{failureText(failure)},
                    std::move(axisValuesReadSoFar), -1, false);
}

PlotData PlotData::errorResult(const std::exception& failure,
                               std::vector<AxisValues> axisValuesReadSoFar) {
    return PlotData(PlotType::error, PlotError{failureText(failure)},
                    std::move(axisValuesReadSoFar), -1, false);
}

}  // namespace netcdf4_agent
