#include "netcdf4_agent/utility/units.h"

#include <algorithm>
#include <cmath>

namespace netcdf4_agent {

namespace {

// The unit of axes without one (or with several): arbitrary units take no SI prefix.
constexpr std::string_view kUnitlessText = "a.u.";

bool isPlainNumber(double x) {
    return x != 0.0 && std::isfinite(x);
}

int clampPower(double power) {
    if (power < kMinPrefixPower) return kMinPrefixPower;
    if (power > kMaxPrefixPower) return kMaxPrefixPower;
    return static_cast<int>(power);
}

// A unit made of several (a product, a quotient, a power: "kg m-2 s-1", "m/s", "m^2") takes
// no prefix either: one in front would read as a prefix of its first part ("\u00B5kg m-2 s-1").
bool isCompound(std::string_view unit) {
    return unit.find_first_of(" \t/*^()0123456789") != std::string_view::npos ||
           unit.find("\u00B7") != std::string_view::npos || unit.find("\u00B2") != std::string_view::npos ||
           unit.find("\u00B3") != std::string_view::npos;
}

bool takesNoPrefix(std::string_view unit) { return unit == kUnitlessText || isCompound(unit); }

std::string prefixed(int power, std::string_view unit) {
    std::string text(siPrefixGen(power).value_or(""));
    text += unit;
    return text;
}

}  // namespace

std::optional<std::string_view> siPrefixGen(int power) {
    static constexpr std::array<std::string_view, 17> kByPower{
        "y", "z", "a", "f", "p", "n", "\u00B5", "m", "", "k", "M", "G", "T", "P", "E", "Z", "Y"};
    if (power < kMinPrefixPower || power > kMaxPrefixPower || power % 3 != 0) return std::nullopt;
    return kByPower[static_cast<std::size_t>((power - kMinPrefixPower) / 3)];
}

UnitAndFactor toBaseUnit(std::string_view unitText) {
    for (std::string_view unit : units) {
        if (unitText == unit) return {std::string(unitText), 1.0};
    }
    for (std::string_view unit : units) {
        for (const SiPrefix& p : siPrefixes) {
            if (unitText.size() == p.prefix.size() + unit.size() &&
                unitText.starts_with(p.prefix) && unitText.ends_with(unit)) {
                return {std::string(unit), p.factor};
            }
        }
    }
    return {std::string(unitText), 1.0};
}

ScaledNumber formatNumber(std::string_view unit, double x) {
    if (!isPlainNumber(x) || takesNoPrefix(unit)) return {x, std::string(unit)};
    const double b = std::log10(std::fabs(x));
    const double c = b >= 0 ? b / 3 + 1e-9 : b / 3 - 1 + 1e-9;
    // Clamped so that values beyond 1e24 or below 1e-24 still get a prefix from the table.
    const int d = clampPower(3 * std::trunc(c));
    return {x / std::pow(10.0, d), prefixed(d, unit)};
}

ScaledNumbers formatNumbers(const std::vector<double>& values, std::string_view unit) {
    if (takesNoPrefix(unit)) return {values, std::string(unit)};
    std::optional<double> largest;
    for (double v : values) {
        if (!isPlainNumber(v)) continue;
        const double a = std::log10(std::fabs(v));
        double rest = std::fmod(a, 3.0);
        if (rest < 0) rest += 3.0;
        double e;
        if (rest > 2.95) {
            e = std::ceil(a / 3);
        } else {
            e = a >= 0 ? std::trunc(a / 3 + 1e-9) : std::trunc(a / 3 - 1 + 1e-9);
        }
        largest = std::max(largest.value_or(3 * e), 3 * e);
    }
    if (!largest) return {values, std::string(unit)};
    const int power = clampPower(*largest);
    const double divisor = std::pow(10.0, power);
    ScaledNumbers out{{}, prefixed(power, unit)};
    out.values.reserve(values.size());
    for (double v : values) out.values.push_back(v / divisor);
    return out;
}

int getOrderOfMagnitude(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude == 0.0 || magnitude == 1.0 || !std::isfinite(magnitude)) return 1;
    return static_cast<int>(std::ceil(std::log(magnitude) / std::log(10.0) + 1e-9));
}

}  // namespace netcdf4_agent
