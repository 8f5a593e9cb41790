// Read access to the elements of a real array as doubles, without going through the array
// library one element at a time. The computations touch millions of elements per plot.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <quvo/ndarray.h>

namespace netcdf4_agent {

// The elements of a real array in flat order. A float64 array is read in place; any other
// real type is converted into a float64 copy that the view keeps. Complex and text arrays
// throw EngineError.
class Float64View {
  public:
    explicit Float64View(const quvo::ndarray& array);

    std::span<const double> span() const { return {data_, size_}; }
    const double* data() const { return data_; }
    std::size_t size() const { return size_; }
    double operator[](std::size_t i) const { return data_[i]; }
    // The float64 array the view reads (the input itself when it was float64).
    const quvo::ndarray& array() const { return array_; }

  private:
    quvo::ndarray array_;
    const double* data_ = nullptr;
    std::size_t size_ = 0;
};

// Smallest and largest value, NaN skipped; NaN for both when no value is left.
inline std::pair<double, double> nanRange(std::span<const double> v) {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool any = false;
    for (const double x : v) {
        if (std::isnan(x)) continue;
        any = true;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    if (!any)
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    return {lo, hi};
}

// A copy of the values times factor. Large copies ask for transparent huge pages before they
// are first written: a page fault per 4 KiB costs more than the copy itself, above all on
// virtual machines.
std::vector<double> largeCopy(std::span<const double> values, double factor = 1.0);

// A new float64 array of the values with the given shape.
quvo::ndarray float64Array(std::span<const double> values, const std::vector<std::int64_t>& shape);
inline quvo::ndarray float64Array(std::span<const double> values) {
    return float64Array(values, {static_cast<std::int64_t>(values.size())});
}

// A copy of a float64 or complex array with another shape of the same element count; the
// input (possibly an array the cache shares) is left as it is.
quvo::ndarray reshapedCopy(const quvo::ndarray& array, const std::vector<std::int64_t>& shape);

}  // namespace netcdf4_agent
