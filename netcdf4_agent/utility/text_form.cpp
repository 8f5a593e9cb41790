/*
 * Names NaN and the infinities itself and leaves finite values to std::to_chars.
 */
#include "netcdf4_agent/utility/text_form.h"

#include <charconv>
#include <cmath>

namespace netcdf4_agent {

std::string doubleText(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, ec == std::errc() ? end : buffer);
    // Exponent forms stay as they are: 3 becomes "3.0", but "1e+30" would be malformed with ".0"
    // added.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

}  // namespace netcdf4_agent
