/*
 * Turns the raw numbers of a dataset into physical ones, driven by the dataset's attributes.
 * packingOf collects scale, offset and valid range, and maskedAndUnpacked applies them to an array
 * that was read. The unsigned helpers belong together: unsignedViewBits picks a width, which
 * asUnsigned applies to the numbers and unsignedBound to bounds and fill values, so that both
 * sides compare in the same reading.
 */
#include "netcdf4_agent/engine/packed_values.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "h5_reader.h"
#include "netcdf4_agent/engine/processing/variable_discovery.h"
#include "netcdf4_agent/engine/slice_reading.h"
#include "netcdf4_agent/utility/engine_log.h"

namespace netcdf4_agent {

namespace {

// The numbers of a scalar or of a typed list (netCDF writes every attribute as a list).
std::optional<std::vector<double>> numbersOf(const h5::Value& value) {
    if (value.isInteger() || value.is<double>()) return std::vector<double>{value.toDouble()};
    if (value.isNumberList()) return value.numbers();
    return std::nullopt;
}

// Absence is silent, while a value of the wrong kind or count and a failed read each log a
// warning. In all three cases nullopt goes back, so the caller's default stays.
std::optional<std::vector<double>> attributeNumbers(const h5::H5Dataset& dataset, const char* name,
                                                    std::size_t count) {
    if (!hasAttribute(dataset, name)) return std::nullopt;
    try {
        std::optional<std::vector<double>> numbers = numbersOf(dataset.attr()[name]);
        if (numbers && numbers->size() == count) return numbers;
        engineLogger().warning("The attribute " + std::string(name) + " of " + dataset.path() +
                               " is not used: it does not hold " + std::to_string(count) + " number(s)");
    } catch (const std::exception& e) {
        engineLogger().warning("The attribute " + std::string(name) + " of " + dataset.path() + " is not read",
                               std::string(e.what()));
    }
    return std::nullopt;
}

// A bound as the stored type holds it (numpy's conversion: integers truncate toward zero).
double inStoredType(double bound, quvo::DType storedType) {
    // A float32 0.1 widens to about 0.1000000015, above the double 0.1, so without the cast a
    // valid maximum of 0.1 would mask the very value it names. For integers 10.7 becomes 10 and
    // -3.9 becomes -3.
    switch (storedType) {
    case quvo::DType::float32:
        return static_cast<double>(static_cast<float>(bound));
    case quvo::DType::int32:
    case quvo::DType::int64:
        return std::isfinite(bound) ? std::trunc(bound) : bound;
    default:
        return bound;
    }
}

// Both bounds are inclusive and a missing one excludes nothing. A NaN fails each comparison, so a
// masked point counts as inside and stays NaN.
template <class T>
bool outside(T v, const std::optional<T>& lo, const std::optional<T>& hi) {
    return (lo && v < *lo) || (hi && v > *hi);
}

}  // namespace

Packing packingOf(const h5::H5Dataset& dataset) {
    Packing p;
    if (auto s = attributeNumbers(dataset, "scale_factor", 1)) p.scaleFactor = s->front();
    if (auto o = attributeNumbers(dataset, "add_offset", 1)) p.addOffset = o->front();
    // A valid range wins over a minimum and a maximum of its own.
    if (auto range = attributeNumbers(dataset, "valid_range", 2)) {
        p.validMin = (*range)[0];
        p.validMax = (*range)[1];
    } else {
        // Reached also when valid_range exists but was rejected; each of the two bounds stands
        // without the other.
        if (auto lo = attributeNumbers(dataset, "valid_min", 1)) p.validMin = lo->front();
        if (auto hi = attributeNumbers(dataset, "valid_max", 1)) p.validMax = hi->front();
    }
    return p;
}

quvo::ndarray maskedAndUnpacked(quvo::ndarray array, quvo::DType storedType, const Packing& packing) {
    if (packing.empty()) return array;
    const quvo::DType type = array.dtype();
    if (type == quvo::DType::string || quvo::isComplex(type)) return array;
    std::optional<double> lo, hi;
    if (packing.validMin) lo = inStoredType(*packing.validMin, storedType);
    if (packing.validMax) hi = inStoredType(*packing.validMax, storedType);
    const bool packed = packing.scaleFactor || packing.addOffset;
    const auto n = static_cast<std::size_t>(array.size());

    if (!packed && type == quvo::DType::float32) {
        float* p = std::get<float*>(array.getDataPointer());
        std::optional<float> flo, fhi;
        if (lo) flo = static_cast<float>(*lo);
        if (hi) fhi = static_cast<float>(*hi);
        for (std::size_t i = 0; i < n; ++i)
            if (outside(p[i], flo, fhi)) p[i] = std::numeric_limits<float>::quiet_NaN();
        return array;
    }

    // A fresh read: nothing else holds it, so a float64 array is changed in place.
    quvo::ndarray values = type == quvo::DType::float64 ? array : toFloat64(array);
    double* p = std::get<double*>(values.getDataPointer());
    const double scale = packing.scaleFactor.value_or(1.0);
    const double offset = packing.addOffset.value_or(0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // The range test uses the stored number. With scale 0.01, offset 273.15 and maximum 2000,
        // a stored 1500 becomes 288.15 and a stored 2500 becomes NaN.
        const double v = p[i];
        if (outside(v, lo, hi)) {
            p[i] = std::numeric_limits<double>::quiet_NaN();
        } else if (packed) {
            // The order netCDF4-python applies them in: scale, then offset.
            p[i] = packing.scaleFactor ? v * scale + offset : v + offset;
        }
    }
    return values;
}

int unsignedViewBits(h5::H5Dataset& dataset) {
    if (!hasAttribute(dataset, "_Unsigned")) return 0;
    try {
        const h5::Value flag = dataset.attr()["_Unsigned"];
        const std::string* text = flag.asText();
        // Other texts, and flags that are not text, mean no unsigned view.
        if (text == nullptr || (*text != "true" && *text != "True")) return 0;
        const std::string type = dataset.dataType();
        if (type == "Int32") return 32;
        if (type == "Int64") return 64;
    } catch (const std::exception& e) {
        engineLogger().warning("The attribute _Unsigned of " + dataset.path() + " is not read", std::string(e.what()));
    }
    return 0;
}

quvo::ndarray asUnsigned(quvo::ndarray array, int bits) {
    const auto n = static_cast<std::size_t>(array.size());
    if (bits == 32 && array.dtype() == quvo::DType::int32) {
        const std::int32_t* in = std::get<std::int32_t*>(array.getDataPointer());
        quvo::ndarray out = quvo::ndarray::fromShape(array.shape(), quvo::DType::int64);
        std::int64_t* p = std::get<std::int64_t*>(out.getDataPointer());
        // The detour through uint32 keeps the bit pattern: -1 reads as 4294967295, which an int32
        // could not hold.
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::int64_t>(static_cast<std::uint32_t>(in[i]));
        return out;
    }
    if (bits == 64 && array.dtype() == quvo::DType::int64) {
        const std::int64_t* in = std::get<std::int64_t*>(array.getDataPointer());
        quvo::ndarray out = quvo::ndarray::fromShape(array.shape(), quvo::DType::float64);
        double* p = std::get<double*>(out.getDataPointer());
        // Above 2^53 a double cannot hold each integer, so large values round: -1 reads as 2^64 -
        // 1 and is stored as 2^64.
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<double>(static_cast<std::uint64_t>(in[i]));
        return out;
    }
    return array;
}

// With 32 bits, -1.5 is cut to -1 and gives 4294967295, while -3e9 lies below -2^31 and stays as
// it is. With 64 bits, -1 gives 2^64 after rounding, the same double that asUnsigned stores for
// it, so a fill value still matches.
double unsignedBound(double bound, int bits) {
    if (bits != 32 && bits != 64) return bound;
    if (!std::isfinite(bound)) return bound;
    const double t = std::trunc(bound);
    const double wrap = std::ldexp(1.0, bits);
    // Only a number the signed type holds has an unsigned reading.
    if (t < 0 && t >= -wrap / 2) return t + wrap;
    return t;
}

// Converts for the 32-bit view only: an int64 has no room for the unsigned reading of a negative
// 64-bit number, so with 64 bits the value comes back unchanged.
std::int64_t unsignedBound(std::int64_t value, int bits) {
    if (bits == 32 && value < 0 && value >= std::numeric_limits<std::int32_t>::min())
        return static_cast<std::int64_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)));
    return value;
}

}  // namespace netcdf4_agent
