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

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

namespace detail {

inline std::pair<double, double> nanRangeInOrder(std::span<const double> v) {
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

}  // namespace detail

// Smallest and largest value, NaN skipped; NaN for both when no value is left. Of equal
// values the first is kept, which matters only for -0 and +0.
inline std::pair<double, double> nanRange(std::span<const double> v) {
#ifdef __SSE2__
    // Eight lanes of the same comparison: minpd(x, lo) is x < lo ? x : lo, NaN never taken.
    // The lanes see the values in another order than one pass does, which can only change
    // which zero is kept, so a zero result is taken again in order.
    const std::size_t n = v.size();
    const double* p = v.data();
    const __m128d inf = _mm_set1_pd(std::numeric_limits<double>::infinity());
    const __m128d ninf = _mm_set1_pd(-std::numeric_limits<double>::infinity());
    __m128d lo[4] = {inf, inf, inf, inf};
    __m128d hi[4] = {ninf, ninf, ninf, ninf};
    __m128d seen = _mm_setzero_pd();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 4; ++k) {
            const __m128d x = _mm_loadu_pd(p + i + 2 * k);
            lo[k] = _mm_min_pd(x, lo[k]);
            hi[k] = _mm_max_pd(x, hi[k]);
            seen = _mm_or_pd(seen, _mm_cmpord_pd(x, x));
        }
    }
    double l = std::numeric_limits<double>::infinity();
    double h = -std::numeric_limits<double>::infinity();
    bool any = _mm_movemask_pd(seen) != 0;
    for (int k = 0; k < 4; ++k) {
        alignas(16) double a[2];
        alignas(16) double b[2];
        _mm_store_pd(a, lo[k]);
        _mm_store_pd(b, hi[k]);
        for (int m = 0; m < 2; ++m) {
            l = a[m] < l ? a[m] : l;
            h = b[m] > h ? b[m] : h;
        }
    }
    for (; i < n; ++i) {
        const double x = p[i];
        if (std::isnan(x)) continue;
        any = true;
        l = x < l ? x : l;
        h = x > h ? x : h;
    }
    if (!any)
        return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    if (l == 0.0 || h == 0.0) return detail::nanRangeInOrder(v);
    return {l, h};
#else
    return detail::nanRangeInOrder(v);
#endif
}

// The range of the finite values; NaN for both when there is none.
inline std::pair<double, double> finiteRange(std::span<const double> values) {
    const auto range = nanRange(values);
    if (!std::isinf(range.first) && !std::isinf(range.second)) return range;
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    for (const double x : values) {
        if (!std::isfinite(x)) continue;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    if (lo > hi) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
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
