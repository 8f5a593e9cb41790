// Data files of the plot computation tests, written once per build by their fixture script,
// and small builders of plot states.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <quvo/ndarray.h>

#include "netcdf4_agent/data_structures/plot_state.h"
#include "python_support.h"

namespace netcdf4_agent::testing {

inline std::string computationFixtureScript() {
    return std::string(VARDELO_SOURCE_DIR) +
           "/netcdf4_agent/tests/fixtures/plot_computation_fixtures.py";
}

inline const std::filesystem::path& computationFixtureDir() {
    // The static makes keyedFixtureDir run on the first call in the process and hands later calls
    // the same path. Initialisation of a function-local static is thread-safe, and if it throws,
    // the next call tries again.
    static const std::filesystem::path dir = keyedFixtureDir(computationFixtureScript(), "computation-fixtures");
    return dir;
}

inline std::string computationFixture(const std::string& name) {
    return (computationFixtureDir() / name).string();
}

inline quvo::ndarray array(const std::vector<double>& values) {
    // The shape comes from the vector's length, so an empty vector gives an array of shape {0}.
    return quvo::ndarray::fromBuffer<double>(values, {static_cast<std::int64_t>(values.size())});
}

inline quvo::ndarray array2(const std::vector<double>& values, std::int64_t rows,
                            std::int64_t cols) {
    // The shape is taken as given and not compared here with the number of values, so callers keep
    // rows * cols equal to it, as with six values for 2 by 3.
    return quvo::ndarray::fromBuffer<double>(values, {rows, cols});
}

inline DimInfo dim(const std::string& dataset, const std::string& label, const std::string& unit,
                   AxisSelectionType type) {
    return DimInfo(dataset, label, unit, AxisSelection(type));
}

inline DimInfo variable(const std::string& name, const std::string& label, const std::string& unit,
                        DataType dType = DataType::double_,
                        std::optional<std::string> errorVariable = std::nullopt) {
    return DimInfo(name, label, unit, AxisSelection(AxisSelectionType::notApplicable), dType,
                   std::move(errorVariable));
}

inline PlotItem item(const std::string& file, const std::string& name, DimInfo mainVariable,
                     std::vector<DimInfo> dims) {
    // The slash is added here, so callers pass a bare name: "sig" becomes the dataset path "/sig".
    return PlotItem(file, "/" + name, std::move(mainVariable), std::move(dims));
}

}  // namespace netcdf4_agent::testing
