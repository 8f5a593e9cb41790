// Rescaling to the array's own value range: real arrays to [0, 1], complex
// arrays to a largest magnitude of 1 with every phase kept.
//
// The extremes skip NaN elements, so a NaN stays NaN in the result and the
// other elements scale as if it were not there; an all-NaN array stays all NaN.
// Finite extremes further apart than the type's range are scaled in halves.
// float32 and complex64 are computed in single precision, integers as float64.
#include "internal.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace quvo {
namespace {


// ---- float32 and float64 kernels -------------------------------------------------
// Built for AVX2 as well as the baseline; the processor's kind picks one when the
// library loads. They use only IEEE comparisons, subtraction and division, so
// both builds give the same bits.

template <class R>
[[gnu::always_inline]] inline void extremes_body(const R* x, std::size_t n, R* lo_out, R* hi_out) {
    constexpr std::size_t kWidth = 32 / sizeof(R);
    typedef R V __attribute__((vector_size(32)));
    V lo1, hi1;
    for (std::size_t k = 0; k < kWidth; ++k) {
        lo1[k] = std::numeric_limits<R>::max();
        hi1[k] = std::numeric_limits<R>::lowest();
    }
    V lo2 = lo1, hi2 = hi1;
    std::size_t i = 0;
    for (; i + 2 * kWidth <= n; i += 2 * kWidth) {
        V v, w;
        std::memcpy(&v, x + i, sizeof v);
        std::memcpy(&w, x + i + kWidth, sizeof w);
        lo1 = v < lo1 ? v : lo1;  // a NaN compares false and is skipped
        hi1 = v > hi1 ? v : hi1;
        lo2 = w < lo2 ? w : lo2;
        hi2 = w > hi2 ? w : hi2;
    }
    R lo = std::numeric_limits<R>::max();
    R hi = std::numeric_limits<R>::lowest();
    for (std::size_t k = 0; k < kWidth; ++k) {
        lo = lo1[k] < lo ? lo1[k] : lo;
        lo = lo2[k] < lo ? lo2[k] : lo;
        hi = hi1[k] > hi ? hi1[k] : hi;
        hi = hi2[k] > hi ? hi2[k] : hi;
    }
    for (; i < n; ++i) {
        lo = x[i] < lo ? x[i] : lo;
        hi = x[i] > hi ? x[i] : hi;
    }
    *lo_out = lo;
    *hi_out = hi;
}

template <class R>
[[gnu::always_inline]] inline void scale_body(const R* x, R* y, std::size_t n, R lo, R range) {
    for (std::size_t i = 0; i < n; ++i) y[i] = (x[i] - lo) / range;
}

[[gnu::target_clones("avx2", "default")]] void extremes_kernel(const double* x, std::size_t n, double* lo,
                                                              double* hi) {
    extremes_body(x, n, lo, hi);
}
[[gnu::target_clones("avx2", "default")]] void extremes_kernel(const float* x, std::size_t n, float* lo, float* hi) {
    extremes_body(x, n, lo, hi);
}
[[gnu::target_clones("avx2", "default")]] void scale_kernel(const double* x, double* y, std::size_t n, double lo,
                                                           double range) {
    scale_body(x, y, n, lo, range);
}
[[gnu::target_clones("avx2", "default")]] void scale_kernel(const float* x, float* y, std::size_t n, float lo,
                                                           float range) {
    scale_body(x, y, n, lo, range);
}

// Smallest and largest of integers, as float64.
template <class T>
void generic_extremes(const T* x, std::size_t n, double* lo_out, double* hi_out) {
    double lo = std::numeric_limits<double>::max();
    double hi = std::numeric_limits<double>::lowest();
    for (std::size_t i = 0; i < n; ++i) {
        const double v = static_cast<double>(x[i]);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    *lo_out = lo;
    *hi_out = hi;
}

// Smallest and largest element in R, NaN skipped (every comparison with it is
// false). The extremes are those a single pass in storage order gives: a zero
// extreme takes the sign of the first zero, as a single pass would keep it.
template <class R, class T>
std::pair<R, R> extremes(const T* x, std::size_t n) {
    R min, max;
    if constexpr (std::is_same_v<R, T>) extremes_kernel(x, n, &min, &max);
    else generic_extremes(x, n, &min, &max);
    if (min == R(0) || max == R(0)) {
        for (std::size_t j = 0; j < n; ++j) {
            const R v = static_cast<R>(x[j]);
            if (v == R(0)) {
                if (min == R(0)) min = v;
                if (max == R(0)) max = v;
                break;
            }
        }
    }
    return {min, max};
}

// Real path in arithmetic type R (float for float32, float64 otherwise).
template <class R, class T>
Array<R> normalize_real(const Array<T>& a) {
    const T* x = a.data();
    const std::size_t n = a.size();
    const auto [lo, hi] = extremes<R>(x, n);
    Array<R> r = Array<R>::from_shape(a.shape());
    R* y = r.data();
    const R range = hi - lo;
    if (range == R(0)) {
        for (std::size_t i = 0; i < n; ++i) {
            const R v = static_cast<R>(x[i]);
            y[i] = std::isnan(v) ? v : R(0);
        }
    } else if (std::isinf(range) && std::isfinite(lo) && std::isfinite(hi)) {
        // Finite extremes whose distance overflows: scale halves, which stay finite.
        const R half_lo = lo / R(2);
        const R half_range = hi / R(2) - half_lo;
        for (std::size_t i = 0; i < n; ++i) y[i] = (static_cast<R>(x[i]) / R(2) - half_lo) / half_range;
    } else if constexpr (std::is_same_v<R, T>) {
        scale_kernel(x, y, n, lo, range);
    } else {
        for (std::size_t i = 0; i < n; ++i) y[i] = (static_cast<R>(x[i]) - lo) / range;
    }
    return r;
}

// Complex path: divide by the largest magnitude m as by the complex m + 0i.
template <class C>
Array<C> normalize_complex(const Array<C>& a) {
    using R = part_type_t<C>;
    const C* z = a.data();
    const std::size_t n = a.size();
    R m = std::numeric_limits<R>::lowest();
    for (std::size_t i = 0; i < n; ++i) {
        const R v = std::hypot(z[i].real(), z[i].imag());
        if (v > m) m = v;  // false for NaN
    }
    Array<C> r = Array<C>::from_shape(a.shape());
    C* y = r.data();
    const R nan = std::numeric_limits<R>::quiet_NaN();
    if (m == R(0)) {
        for (std::size_t i = 0; i < n; ++i)
            y[i] = std::isnan(std::hypot(z[i].real(), z[i].imag())) ? C(nan, nan) : C(0, 0);
    } else if (m == std::numeric_limits<R>::lowest()) {
        // Only NaN magnitudes (or no elements).
        for (std::size_t i = 0; i < n; ++i) y[i] = C(nan, nan);
    } else {
        // Scaled complex division by (m, 0): r = 0 / m, den = r * 0 + m.
        const R q = R(0) / m;
        const R den = q * R(0) + m;
        for (std::size_t i = 0; i < n; ++i) {
            const R s = z[i].real();
            const R t = z[i].imag();
            y[i] = C((t * q + s) / den, (t - s * q) / den);
        }
    }
    return r;
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_handle_t normalize_variant_array(quvo_handle_t input) {
    using namespace quvo;
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, "Unsupported type for normalization");
            } else if constexpr (is_complex_v<T>) {
                return make_object(normalize_complex(a));
            } else {
                using R = std::conditional_t<std::is_same_v<T, float>, float, double>;
                return make_object(normalize_real<R>(a));
            }
        });
    });
}

}  // extern "C"
