// The fetched data of one plot item inside the worker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quvo/ndarray.h>

namespace netcdf4_agent {

struct RawData {
    std::optional<quvo::ndarray> x;
    std::optional<quvo::ndarray> y;
    std::optional<quvo::ndarray> values;
    std::optional<quvo::ndarray> errors;
    std::optional<std::vector<std::string>> xCategories;  // then x is 0, 1, 2, ...
    std::optional<std::vector<std::string>> yCategories;
    // A histogram left out infinite values: it counts the finite ones and says so.
    bool infiniteValues = false;

    // How many of x, y and values are present: 2 for a line, 3 for 2-D data.
    int nDim() const { return int(x.has_value()) + int(y.has_value()) + int(values.has_value()); }
    bool hasComplexData() const { return values && quvo::isComplex(values->dtype()); }
};

}  // namespace netcdf4_agent
