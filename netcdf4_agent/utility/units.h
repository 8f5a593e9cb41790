// Units without SI prefix, and numbers shown with one common engineering prefix.
//
// Units are kept in their base form ("mV" becomes "V" with factor 0.001) and values are
// multiplied by the factor when read; shown numbers get a prefix back when formatted.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netcdf4_agent {

// Unit symbols recognised after an SI prefix, in lookup order.
inline constexpr std::array<std::string_view, 17> units{
    "s", "#",      "Ohm",    "eV",  "V", "m", "A", "Hz", "N",
    "C", "\u03A9", "\u00B0", "rad", "g", "l", "T", "K"};

struct SiPrefix {
    std::string_view prefix;
    double factor;
};

// Prefixes accepted in unit texts, in lookup order.
inline constexpr std::array<SiPrefix, 18> siPrefixes{{
    {"m", 1e-3},
    {"u", 1e-6},
    {"\u00B5", 1e-6},
    {"n", 1e-9},
    {"p", 1e-12},
    {"f", 1e-15},
    {"a", 1e-18},
    {"z", 1e-21},
    {"y", 1e-24},
    {"k", 1e3},
    {"K", 1e3},
    {"M", 1e6},
    {"G", 1e9},
    {"T", 1e12},
    {"P", 1e15},
    {"E", 1e18},
    {"Z", 1e21},
    {"Y", 1e24},
}};

// The smallest and largest power of ten that has a prefix when formatting.
inline constexpr int kMinPrefixPower = -24;
inline constexpr int kMaxPrefixPower = 24;

// The prefix written for a power of ten (a multiple of 3 in -24..24), none otherwise.
std::optional<std::string_view> siPrefixGen(int power);

struct UnitAndFactor {
    std::string unit;
    double factor = 1.0;
};

// The unit without its SI prefix and the factor that turns a value in the given unit into
// that unit. A known unit wins over a prefixed reading ("m" is metre, "K" kelvin); unknown
// texts come back unchanged with factor 1.
UnitAndFactor toBaseUnit(std::string_view unitText);

struct ScaledNumber {
    double value = 0.0;
    std::string unit;  // with its prefix
};

struct ScaledNumbers {
    std::vector<double> values;
    std::string unit;  // with the common prefix
};

// x scaled to an engineering prefix: 1500 "V" is 1.5 "kV". Zero, NaN and infinite values
// come back unchanged, and so does every value in "a.u." (arbitrary units take no prefix) or
// in a compound unit ("kg m-2 s-1", "m/s", "m^2": a prefix would read as one of its first part).
// Powers beyond the prefix table clamp to its ends ("y", "Y").
ScaledNumber formatNumber(std::string_view unit, double x);

// All values scaled by one prefix, the largest that any finite non-zero value asks for
// ("a.u." and compound units: none).
// Values just below a power of 1000 (within the 2.95 rule) take the next prefix.
ScaledNumbers formatNumbers(const std::vector<double>& values, std::string_view unit);

// ceil(log10|x| + 1e-9); 1 for |x| of 0 or 1 (and for NaN or infinite x).
int getOrderOfMagnitude(double x);

}  // namespace netcdf4_agent
