// Element-wise functions of one array, always with float64 results: magnitude,
// roots, logarithms, exponential, sine, cosine, real and imaginary parts,
// phase and rotated real part.
//
// float32 inputs and complex64 parts are computed in single precision and
// widened at the end; integers are converted to float64 first.
#include "internal.hpp"

#include <cmath>
#include <numbers>

namespace quvo {
namespace {

enum class Op { abs, sqrt, log, log10, exp, sin, cos, real, imag, angle };

// The phase of a real value is a sign test: 0 for x >= 0 (also -0), else the
// double nearest to pi (also for NaN).
template <class R>
double real_angle(R x) {
    return x >= R(0) ? 0.0 : std::numbers::pi;
}

template <Op op, class R>
R apply_real(R x) {
    if constexpr (op == Op::abs) return std::fabs(x);
    else if constexpr (op == Op::sqrt) return std::sqrt(x);
    else if constexpr (op == Op::log) return std::log(x);
    else if constexpr (op == Op::log10) return std::log10(x);
    else if constexpr (op == Op::exp) return std::exp(x);
    else if constexpr (op == Op::sin) return std::sin(x);
    else if constexpr (op == Op::cos) return std::cos(x);
    else if constexpr (op == Op::real) return x;
    else return R(0);  // imag of a real value
}

template <Op op, class T>
double element(const T& v) {
    if constexpr (is_complex_v<T>) {
        using R = part_type_t<T>;
        const R re = v.real();
        const R im = v.imag();
        if constexpr (op == Op::abs) return std::hypot(re, im);
        else if constexpr (op == Op::sqrt || op == Op::log || op == Op::log10)
            return apply_real<op, R>(std::hypot(re, im));
        else if constexpr (op == Op::exp || op == Op::sin || op == Op::cos || op == Op::real)
            return apply_real<op, R>(re);
        else if constexpr (op == Op::imag) return im;
        else return std::atan2(im, re);
    } else if constexpr (is_integer_v<T>) {
        if constexpr (op == Op::abs) {
            // Magnitude in unsigned arithmetic: the most negative value has one too.
            using U = std::make_unsigned_t<T>;
            const U m = v < 0 ? static_cast<U>(U(0) - static_cast<U>(v)) : static_cast<U>(v);
            return static_cast<double>(m);
        } else if constexpr (op == Op::angle) {
            return real_angle(v);
        } else {
            return apply_real<op, double>(static_cast<double>(v));
        }
    } else if constexpr (op == Op::angle) {
        return real_angle(v);
    } else {
        return apply_real<op, T>(v);
    }
}

template <class T, class F>
Array<double> map_to_float64(const Array<T>& a, F&& f) {
    Array<double> r = Array<double>::from_shape(a.shape());
    const T* src = a.data();
    double* dst = r.data();
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) dst[i] = f(src[i]);
    return r;
}

constexpr const char* kString = "Operation not supported for string arrays";

// Stores f's float64 array for the numeric array behind input; string arrays are refused.
template <class F>
quvo_status_t to_float64(quvo_handle_t input, quvo_handle_t* out, F&& f) noexcept {
    if (input == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, kNull);
    return guard_out(out, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw std::runtime_error(kString);
            } else {
                return make_object(f(a));
            }
        });
    });
}

template <Op op>
quvo_status_t unary(quvo_handle_t input, quvo_handle_t* out) noexcept {
    return to_float64(input, out, []<class T>(const Array<T>& a) {
        if constexpr (op == Op::imag && is_real_v<T>) {
            return Array<double>(a.shape(), 0.0);
        } else {
            return map_to_float64(a, [](const T& v) { return element<op, T>(v); });
        }
    });
}

quvo_status_t rotate(quvo_handle_t input, double angle, quvo_handle_t* out) noexcept {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return to_float64(input, out, [c, s]<class T>(const Array<T>& a) {
        if constexpr (is_complex_v<T>) {
            return map_to_float64(a, [c, s](const T& v) {
                const double re = v.real();
                const double im = v.imag();
                return re * c - im * s;
            });
        } else {
            return map_to_float64(a, [c](const T& v) { return static_cast<double>(v) * c; });
        }
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

// name_array: the element-wise function `name` of one array.
#define QUVO_UNARY_EXPORT(name)                                                      \
    QUVO_API quvo_status_t name##_array(quvo_handle_t input, quvo_handle_t* out) { \
        return quvo::unary<quvo::Op::name>(input, out);                              \
    }
QUVO_UNARY_EXPORT(abs)
QUVO_UNARY_EXPORT(sqrt)
QUVO_UNARY_EXPORT(log)
QUVO_UNARY_EXPORT(log10)
QUVO_UNARY_EXPORT(exp)
QUVO_UNARY_EXPORT(sin)
QUVO_UNARY_EXPORT(cos)
QUVO_UNARY_EXPORT(real)
QUVO_UNARY_EXPORT(imag)
QUVO_UNARY_EXPORT(angle)
#undef QUVO_UNARY_EXPORT

QUVO_API quvo_status_t complex_rotate_array(quvo_handle_t input, double angle_rad, quvo_handle_t* out) {
    return quvo::rotate(input, angle_rad, out);
}

}  // extern "C"
