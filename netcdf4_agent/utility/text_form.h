// Number texts for the log forms of the plot records.
#pragma once

#include <string>
#include <string_view>

namespace netcdf4_agent {

// Shortest round-trip text; integral values keep a ".0" ("1.0"), "NaN", "Infinity".
std::string doubleText(double v);
inline std::string boolText(bool v) {
    return v ? "true" : "false";
}

// Joins texts by appending. Preferred over chains of operator+ on a literal, which g++ 12
// reports with a false -Wrestrict warning at -O3.
template <class... Parts>
std::string cat(const Parts&... parts) {
    std::string out;
    ((out += std::string_view(parts)), ...);
    return out;
}

}  // namespace netcdf4_agent
