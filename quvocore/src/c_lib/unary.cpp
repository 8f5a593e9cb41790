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

constexpr const char* kNull = "Null pointer provided";
constexpr const char* kString = "Operation not supported for string arrays";

template <Op op>
quvo_status_t unary(quvo_handle_t input, quvo_handle_t* out) noexcept {
    if (input == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, kNull);
    return guard_out(out, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw std::runtime_error(kString);
            } else if constexpr (op == Op::imag && is_real_v<T>) {
                return make_object(Array<double>(a.shape(), 0.0));
            } else {
                return make_object(map_to_float64(a, [](const T& v) { return element<op, T>(v); }));
            }
        });
    });
}

quvo_status_t rotate(quvo_handle_t input, double angle, quvo_handle_t* out) noexcept {
    if (input == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, kNull);
    return guard_out(out, [&] {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw std::runtime_error(kString);
            } else if constexpr (is_complex_v<T>) {
                return make_object(map_to_float64(a, [c, s](const T& v) {
                    const double re = v.real();
                    const double im = v.imag();
                    return re * c - im * s;
                }));
            } else {
                return make_object(map_to_float64(a, [c](const T& v) { return static_cast<double>(v) * c; }));
            }
        });
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t abs_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::abs>(input, out);
}
QUVO_API quvo_status_t sqrt_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::sqrt>(input, out);
}
QUVO_API quvo_status_t log_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::log>(input, out);
}
QUVO_API quvo_status_t log10_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::log10>(input, out);
}
QUVO_API quvo_status_t exp_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::exp>(input, out);
}
QUVO_API quvo_status_t sin_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::sin>(input, out);
}
QUVO_API quvo_status_t cos_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::cos>(input, out);
}
QUVO_API quvo_status_t real_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::real>(input, out);
}
QUVO_API quvo_status_t imag_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::imag>(input, out);
}
QUVO_API quvo_status_t angle_array(quvo_handle_t input, quvo_handle_t* out) {
    return quvo::unary<quvo::Op::angle>(input, out);
}
QUVO_API quvo_status_t complex_rotate_array(quvo_handle_t input, double angle_rad, quvo_handle_t* out) {
    return quvo::rotate(input, angle_rad, out);
}

}  // extern "C"
