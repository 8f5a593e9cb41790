/*
 * Gives computations plain doubles to work on and makes independent copies of arrays. Float64View
 * takes its pointer and size once from a float64 array it keeps; the free functions build new
 * vectors or arrays and leave their input unchanged.
 */
#include "netcdf4_agent/engine/float64_view.h"

#include <complex>
#include <cstdint>
#include <variant>

#include "netcdf4_agent/engine/slice_reading.h"
#include "netcdf4_agent/utility/errors.h"
#include "quvo/memory_advice.h"

namespace netcdf4_agent {

Float64View::Float64View(const quvo::ndarray& array) : array_(toFloat64(array)) {
    // Taken from array_, not from the argument, so the pointer also fits when toFloat64 had to
    // make a new array.
    data_ = std::get<double*>(array_.getDataPointer());
    size_ = static_cast<std::size_t>(array_.size());
}

std::vector<double> largeCopy(std::span<const double> values, double factor) {
    std::vector<double> out;
    // Reserving gives the memory an address without writing to it, so the advice below comes
    // before the first page fault; a sized constructor would already have zeroed the pages.
    out.reserve(values.size());
    quvo::adviseHugePages(out.data(), values.size() * sizeof(double));
    if (factor == 1.0) {
        out.insert(out.end(), values.begin(), values.end());
    } else {
        for (const double v : values) out.push_back(v * factor);
    }
    return out;
}

quvo::ndarray float64Array(std::span<const double> values, const std::vector<std::int64_t>& shape) {
    return quvo::ndarray::fromBuffer<double>(values, shape);
}

quvo::ndarray reshapedCopy(const quvo::ndarray& array, const std::vector<std::int64_t>& shape) {
    // Counts elements, not doubles: a complex128 array of 6 elements holds 12 doubles but gives n
    // = 6.
    const auto n = static_cast<std::size_t>(array.size());
    switch (array.dtype()) {
        // Needs its own case because toFloat64 hands back a float64 input itself, and the reshape
        // in the default case would then act on the caller's array.
        case quvo::DType::float64:
            return quvo::ndarray::fromBuffer<double>(
                std::span<const double>(std::get<double*>(array.getDataPointer()), n), shape);
        case quvo::DType::complex128: {
            // The library stores complex elements as interleaved parts, the layout of std::complex.
            const auto* p = reinterpret_cast<const std::complex<double>*>(
                std::get<double*>(array.getDataPointer()));
            return quvo::ndarray::fromBuffer<std::complex<double>>(
                std::span<const std::complex<double>>(p, n), shape);
        }
        case quvo::DType::complex64: {
            const auto* p = reinterpret_cast<const std::complex<float>*>(
                std::get<float*>(array.getDataPointer()));
            return quvo::ndarray::fromBuffer<std::complex<float>>(
                std::span<const std::complex<float>>(p, n), shape);
        }
        case quvo::DType::string:
            throw EngineError("A text array cannot be rearranged for a plot");
        default: {
            quvo::ndarray copy = toFloat64(array);  // a new array for every other real type
            copy.reshape(shape);
            return copy;
        }
    }
}

}  // namespace netcdf4_agent
