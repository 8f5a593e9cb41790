// Element-wise power and two-argument arc tangent, always with float64
// results.
//
// Each operand element is first reduced to one real number (a complex base of
// the power to its magnitude, any other complex operand to its real part).
// A pair of single-precision operands (float32 or complex64) is evaluated by
// the single-precision function and widened; every other pair in double.
#include "internal.hpp"

#include <cmath>

namespace quvo {
namespace {

template <class T>
inline constexpr bool is_single_v = std::is_same_v<T, float> || std::is_same_v<T, c64>;

// The reduced value of an operand element, in float for the single class.
template <bool magnitude, class T>
auto reduce(const T& v) {
    if constexpr (is_complex_v<T>) {
        if constexpr (magnitude) return std::hypot(v.real(), v.imag());  // hypotf for complex64
        else return v.real();
    } else if constexpr (is_integer_v<T>) {
        return static_cast<double>(v);
    } else {
        return v;
    }
}

template <bool is_pow>
struct PowAtan2 {
    template <class A, class B>
    using result = double;

    template <class A, class B>
    static double apply(A x, B y) {
        const auto first = reduce<is_pow, A>(x);
        const auto second = reduce<false, B>(y);
        if constexpr (is_single_v<A> && is_single_v<B>) {
            const float a = first;
            const float b = second;
            return static_cast<double>(is_pow ? std::pow(a, b) : std::atan2(a, b));
        } else {
            const double a = static_cast<double>(first);
            const double b = static_cast<double>(second);
            return is_pow ? std::pow(a, b) : std::atan2(a, b);
        }
    }
};

constexpr BinaryTable kPow = make_binary_table<PowAtan2<true>>();
constexpr BinaryTable kAtan2 = make_binary_table<PowAtan2<false>>();

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t pow_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kPow);
}

QUVO_API quvo_status_t atan2_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kAtan2);
}

}  // extern "C"
