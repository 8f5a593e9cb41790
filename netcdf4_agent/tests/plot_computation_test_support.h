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

namespace netcdf4_agent::testing {

inline std::string computationFixtureScript() {
    return std::string(VARDELO_SOURCE_DIR) +
           "/netcdf4_agent/tests/fixtures/plot_computation_fixtures.py";
}

// The shared, read-only fixture folder, keyed by the script's contents; test processes that
// start together share one set.
inline const std::filesystem::path& computationFixtureDir() {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        std::ifstream in(computationFixtureScript(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const fs::path final =
            fs::path(VARDELO_BINARY_DIR) / "netcdf4_agent" /
            ("computation-fixtures-" + std::to_string(std::hash<std::string>{}(text.str())));
        if (fs::exists(final / "done")) return final;
        const fs::path tmp = final.string() + ".tmp-" + std::to_string(::getpid());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        const std::string command = std::string(VARDELO_PYTHON) + " '" +
                                    computationFixtureScript() + "' '" + tmp.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("fixture script failed: " + command);
        std::ofstream(tmp / "done") << "ok";
        std::error_code ec;
        fs::rename(tmp, final, ec);
        if (ec) fs::remove_all(tmp);
        if (!fs::exists(final / "done"))
            throw std::runtime_error("fixtures missing in " + final.string());
        return final;
    }();
    return dir;
}

inline std::string computationFixture(const std::string& name) {
    return (computationFixtureDir() / name).string();
}

inline quvo::ndarray array(const std::vector<double>& values) {
    return quvo::ndarray::fromBuffer<double>(values, {static_cast<std::int64_t>(values.size())});
}

inline quvo::ndarray array2(const std::vector<double>& values, std::int64_t rows,
                            std::int64_t cols) {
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
    return PlotItem(file, "/" + name, std::move(mainVariable), std::move(dims));
}

}  // namespace netcdf4_agent::testing
