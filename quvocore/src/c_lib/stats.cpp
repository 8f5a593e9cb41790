// Whole-array minimum, maximum, mean, standard deviation and variance, each
// handed back as a shape {1} array.
//
// Sums are taken in a type wide enough not to lose the data: int64 for int32,
// a 128-bit integer for int64 and float64 for float32, so the mean of int32
// {2147483647, 1} is 1073741824 and float32 sums do not stall at 2^24. The
// statistics are then formed in float64 and stored in the result type.
// Complex statistics are those of the magnitudes.
#include "internal.hpp"

#include <cmath>

namespace quvo {
namespace {

enum class Stat { mean, variance, stddev };

constexpr const char* kUnsupported = "Unsupported type";
constexpr const char* kUnsupportedStat = "Unsupported type for this operation";

// ---- Minimum and maximum ------------------------------------------------------

template <bool is_max, class T>
T extreme(const Array<T>& a) {
    const T* x = a.data();
    const std::size_t n = a.size();
    if constexpr (is_complex_v<T>) {
        // Ordered by real part, then imaginary part; the first of equal values stays.
        if (n == 0)
            throw std::runtime_error(is_max ? "Maximum of an empty complex array is undefined"
                                            : "Minimum of an empty complex array is undefined");
        T best = x[0];
        for (std::size_t i = 1; i < n; ++i) {
            const T c = x[i];
            const bool better = is_max ? (c.real() > best.real() || (c.real() == best.real() && c.imag() > best.imag()))
                                       : (c.real() < best.real() || (c.real() == best.real() && c.imag() < best.imag()));
            if (better) best = c;
        }
        return best;
    } else {
        if constexpr (is_floating_v<T>) {
            for (std::size_t i = 0; i < n; ++i)
                if (std::isnan(x[i])) return std::numeric_limits<T>::quiet_NaN();
        }
        T best = is_max ? std::numeric_limits<T>::lowest() : std::numeric_limits<T>::max();
        for (std::size_t i = 0; i < n; ++i) best = is_max ? (x[i] > best ? x[i] : best) : (x[i] < best ? x[i] : best);
        return best;
    }
}

template <bool is_max>
quvo_handle_t min_max(quvo_handle_t input) noexcept {
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, kUnsupported);
            } else {
                Array<T> r = Array<T>::from_shape({1});
                r.data()[0] = extreme<is_max>(a);
                return make_object(std::move(r));
            }
        });
    });
}

// ---- Mean, variance, standard deviation ---------------------------------------

// Sum of n values, in storage order, in a wide accumulator.
template <class Acc, class T>
double wide_sum(const T* x, std::size_t n) {
    Acc s = 0;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<Acc>(x[i]);
    return static_cast<double>(s);
}

template <class T>
double sum_of(const T* x, std::size_t n) {
    if constexpr (std::is_same_v<T, std::int32_t>) return wide_sum<std::int64_t>(x, n);
    else if constexpr (std::is_same_v<T, std::int64_t>) return wide_sum<__int128>(x, n);
    else return wide_sum<double>(x, n);
}

// The statistic of n real values as float64.
template <class T>
double statistic(const T* x, std::size_t n, Stat stat) {
    const double count = static_cast<double>(n);
    const double m = sum_of(x, n) / count;
    if (stat == Stat::mean) return m;
    double s = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(x[i]) - m;
        s += d * d;
    }
    const double var = s / count;
    return stat == Stat::variance ? var : std::sqrt(var);
}

quvo_handle_t stat_export(quvo_handle_t input, Stat stat) noexcept {
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, kUnsupportedStat);
            } else if constexpr (is_complex_v<T>) {
                using R = part_type_t<T>;
                Array<R> mag = Array<R>::from_shape(a.shape());
                const T* z = a.data();
                R* m = mag.data();
                for (std::size_t i = 0; i < a.size(); ++i) m[i] = std::hypot(z[i].real(), z[i].imag());
                Array<R> r = Array<R>::from_shape({1});
                r.data()[0] = static_cast<R>(statistic(m, mag.size(), stat));
                return make_object(std::move(r));
            } else {
                Array<T> r = Array<T>::from_shape({1});
                r.data()[0] = from_double<T>(statistic(a.data(), a.size(), stat));
                return make_object(std::move(r));
            }
        });
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_handle_t min_variant_array(quvo_handle_t input) { return quvo::min_max<false>(input); }

QUVO_API quvo_handle_t max_variant_array(quvo_handle_t input) { return quvo::min_max<true>(input); }

QUVO_API quvo_handle_t mean_variant_array(quvo_handle_t input) { return quvo::stat_export(input, quvo::Stat::mean); }

QUVO_API quvo_handle_t std_variant_array(quvo_handle_t input) { return quvo::stat_export(input, quvo::Stat::stddev); }

QUVO_API quvo_handle_t variance_variant_array(quvo_handle_t input) {
    return quvo::stat_export(input, quvo::Stat::variance);
}

}  // extern "C"
