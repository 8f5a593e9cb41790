// Maximum, minimum and mean along listed axes, skipping NaN values.
//
// Real inputs (float32, float64, int32, int64) are copied to float64 first and
// reduced by one float64 kernel: the conversion is exact or monotone, so the
// maximum and minimum are the same as in the element type, and the mean is
// summed in float64 anyway. Complex inputs have a plain mean only.
#include "internal.hpp"

#include <cmath>
#include <vector>

namespace quvo {
namespace {

enum class ReduceKind { max, min, mean };

struct Reduction {
    Shape result_shape;
    std::vector<std::size_t> out_strides;  // per input axis; 0 for a reduced axis
    std::size_t result_size = 1;
};

// Negative axes count from the end; the list is then checked as unsigned
// numbers, in the order the checks are documented.
Reduction plan(const Shape& shape, const std::vector<std::int32_t>& axes) {
    const std::size_t rank = shape.size();
    std::vector<std::uint64_t> ax;
    ax.reserve(axes.size());
    for (std::int32_t a : axes) {
        const std::int64_t v = a < 0 ? static_cast<std::int64_t>(a) + static_cast<std::int64_t>(rank) : a;
        ax.push_back(static_cast<std::uint64_t>(v));
    }
    if (ax.size() > rank) throw std::bad_array_new_length();
    for (std::size_t i = 1; i < ax.size(); ++i)
        if (ax[i] < ax[i - 1]) throw std::runtime_error("Reducing axes should be sorted.");
    for (std::size_t i = 1; i < ax.size(); ++i)
        if (ax[i] == ax[i - 1]) throw std::runtime_error("Reducing axes should not contain duplicates.");
    if (!ax.empty() && ax.back() > rank - 1)
        throw std::runtime_error("Axis " + std::to_string(ax.back()) + " out of bounds for reduction.");

    std::vector<bool> reduced(rank, false);
    for (std::uint64_t a : ax) reduced[static_cast<std::size_t>(a)] = true;

    Reduction r;
    for (std::size_t i = 0; i < rank; ++i)
        if (!reduced[i]) r.result_shape.push_back(shape[i]);
    r.out_strides.assign(rank, 0);
    std::size_t stride = 1;
    for (std::size_t i = rank; i-- > 0;) {
        if (reduced[i]) continue;
        r.out_strides[i] = stride;
        stride *= shape[i];
    }
    r.result_size = stride;
    return r;
}

// Calls f(input_flat_index, result_flat_index) for every input element, in
// storage order.
template <class F>
void for_each_element(const Shape& shape, const Reduction& r, F&& f) {
    const std::size_t rank = shape.size();
    if (rank == 0) {
        f(std::size_t{0}, std::size_t{0});
        return;
    }
    for (std::size_t e : shape)
        if (e == 0) return;
    const std::size_t inner = shape[rank - 1];
    const std::size_t inner_step = r.out_strides[rank - 1];
    std::vector<std::size_t> idx(rank, 0);
    std::size_t in = 0;
    std::size_t out_base = 0;
    while (true) {
        std::size_t out = out_base;
        for (std::size_t k = 0; k < inner; ++k, ++in, out += inner_step) f(in, out);
        // Advance the outer axes like an odometer.
        std::size_t d = rank - 1;
        while (true) {
            if (d == 0) return;
            --d;
            ++idx[d];
            out_base += r.out_strides[d];
            if (idx[d] < shape[d]) break;
            out_base -= r.out_strides[d] * idx[d];
            idx[d] = 0;
        }
    }
}

Array<double> reduce_real(const Array<double>& a, const Reduction& r, ReduceKind kind) {
    const double* x = a.data();
    if (kind == ReduceKind::mean) {
        std::vector<double> sum(r.result_size, 0.0);
        std::vector<std::uint64_t> count(r.result_size, 0);
        for_each_element(a.shape(), r, [&](std::size_t i, std::size_t o) {
            if (!std::isnan(x[i])) {
                sum[o] += x[i];
                ++count[o];
            }
        });
        Array<double> res = Array<double>::from_shape(r.result_shape);
        for (std::size_t o = 0; o < r.result_size; ++o) res.data()[o] = sum[o] / static_cast<double>(count[o]);
        return res;
    }
    // Running value starts as NaN and takes the first value that is not NaN;
    // an empty or all-NaN slice stays NaN.
    Array<double> res(r.result_shape, std::numeric_limits<double>::quiet_NaN());
    double* y = res.data();
    const bool is_max = kind == ReduceKind::max;
    for_each_element(a.shape(), r, [&](std::size_t i, std::size_t o) {
        const double v = x[i];
        double& cur = y[o];
        if (std::isnan(cur)) cur = v;
        else if (!std::isnan(v)) cur = is_max ? (v > cur ? v : cur) : (v < cur ? v : cur);
    });
    return res;
}

template <class C>
Array<C> mean_complex(const Array<C>& a, const Reduction& r) {
    Array<C> res = Array<C>::from_shape(r.result_shape);
    if (r.result_size == 0) return res;
    std::vector<C> sum(r.result_size, C(0, 0));
    const C* x = a.data();
    for_each_element(a.shape(), r, [&](std::size_t i, std::size_t o) { sum[o] += x[i]; });
    const double d = static_cast<double>(a.size() / r.result_size);
    for (std::size_t o = 0; o < r.result_size; ++o) {
        if constexpr (std::is_same_v<C, c128>) {
            res.data()[o] = C(sum[o].real() / d, sum[o].imag() / d);
        } else {
            // Division by d + 0i in double precision, then rounded to complex64.
            const double sr = sum[o].real();
            const double si = sum[o].imag();
            res.data()[o] = C(static_cast<float>((sr + si * 0.0) / d), static_cast<float>((si - sr * 0.0) / d));
        }
    }
    return res;
}

struct Names {
    const char* complex_refusal;  // null: complex inputs take the plain mean
    const char* string_refusal;
};

quvo_handle_t nan_reduce(quvo_handle_t input, const std::int64_t* axes, std::int32_t n_axes, ReduceKind kind,
                         const Names& names) noexcept {
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
    if (axes == nullptr && n_axes > 0) return fail_null(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    return guard_handle(OnSuccess::keep_record, [&] {
        if (n_axes < 0) throw std::invalid_argument("Number of axes must not be negative");
        std::vector<std::int32_t> list(static_cast<std::size_t>(n_axes));
        for (std::int32_t i = 0; i < n_axes; ++i)
            list[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(static_cast<std::uint32_t>(axes[i]));
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (is_string_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, names.string_refusal);
            } else if constexpr (is_complex_v<T>) {
                if (kind != ReduceKind::mean) throw Error(QUVO_ERR_TYPE_MISMATCH, names.complex_refusal);
                return make_object(mean_complex(a, plan(a.shape(), list)));
            } else {
                const Reduction r = plan(a.shape(), list);
                if constexpr (std::is_same_v<T, double>) {
                    return make_object(reduce_real(a, r, kind));  // read only: no copy needed
                } else {
                    return make_object(reduce_real(to_float64(a), r, kind));
                }
            }
        });
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_handle_t nanmax_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes) {
    return quvo::nan_reduce(input, axes, n_axes, quvo::ReduceKind::max,
                            {"nanmax is not implemented for complex types", "Unsupported type for nanmax operations"});
}

QUVO_API quvo_handle_t nanmin_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes) {
    return quvo::nan_reduce(input, axes, n_axes, quvo::ReduceKind::min,
                            {"nanmin is not implemented for complex types", "Unsupported type for nanmin operations"});
}

QUVO_API quvo_handle_t nanmean_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes) {
    return quvo::nan_reduce(input, axes, n_axes, quvo::ReduceKind::mean, {nullptr, "Unsupported type for nanmean operations"});
}

}  // extern "C"
