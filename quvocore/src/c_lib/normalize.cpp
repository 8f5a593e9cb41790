// Rescaling to the array's own value range: real arrays to [0, 1], complex
// arrays to a largest magnitude of 1 with every phase kept.
//
// The extremes skip NaN elements, so a NaN stays NaN in the result and the
// other elements scale as if it were not there; an all-NaN array stays all NaN.
// Finite extremes further apart than the type's range are scaled in halves.
// float32 and complex64 are computed in single precision, integers as float64.
#include "internal.hpp"

#include <cmath>

namespace quvo {
namespace {

// Real path in arithmetic type R; x is read through load(i).
template <class R, class Load>
Array<R> normalize_real(const Shape& shape, std::size_t n, Load&& load) {
    R lo = std::numeric_limits<R>::max();
    R hi = std::numeric_limits<R>::lowest();
    for (std::size_t i = 0; i < n; ++i) {
        const R v = load(i);
        lo = v < lo ? v : lo;  // a NaN compares false and is skipped
        hi = v > hi ? v : hi;
    }
    Array<R> r = Array<R>::from_shape(shape);
    R* y = r.data();
    const R range = hi - lo;
    if (range == R(0)) {
        for (std::size_t i = 0; i < n; ++i) y[i] = std::isnan(load(i)) ? load(i) : R(0);
    } else if (std::isinf(range) && std::isfinite(lo) && std::isfinite(hi)) {
        // Finite extremes whose distance overflows: scale halves, which stay finite.
        const R half_lo = lo / R(2);
        const R half_range = hi / R(2) - half_lo;
        for (std::size_t i = 0; i < n; ++i) y[i] = (load(i) / R(2) - half_lo) / half_range;
    } else {
        for (std::size_t i = 0; i < n; ++i) y[i] = (load(i) - lo) / range;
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
                const T* x = a.data();
                return make_object(
                    normalize_real<R>(a.shape(), a.size(), [x](std::size_t i) { return static_cast<R>(x[i]); }));
            }
        });
    });
}

}  // extern "C"
