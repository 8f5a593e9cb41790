// Element-wise addition, subtraction, multiplication and division with
// broadcasting, and the frame that all element-wise operations of two arrays
// share.
//
// Each operation has one small kernel per pair of numeric element types,
// converting operand values on the fly. The broadcast walk is written once
// without templates and hands the kernels runs of result elements, so that no
// xtensor expression is instantiated per pair.
#include "internal.hpp"

#include <algorithm>
#include <type_traits>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace quvo {
namespace {

constexpr const char* kIncompatible = "Incompatible dimension of arrays, compile in DEBUG for more info";

// Aligned at the last dimension; an extent of 1 stretches to the other one.
Shape broadcast_shape(const Shape& a, const Shape& b) {
    const std::size_t n = std::max(a.size(), b.size());
    Shape r(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t ka = k + a.size();  // position in a is ka - n
        const std::size_t kb = k + b.size();
        const bool has_a = ka >= n;
        const bool has_b = kb >= n;
        const std::size_t ea = has_a ? a[ka - n] : 1;
        const std::size_t eb = has_b ? b[kb - n] : 1;
        if (ea == eb || eb == 1) r[k] = ea;
        else if (ea == 1) r[k] = eb;
        else throw std::runtime_error(kIncompatible);
    }
    return r;
}

// One dimension of the walk: extent and the strides of both operands in
// elements (0 where an operand is stretched or lacks the dimension).
struct Dim {
    std::size_t extent;
    std::ptrdiff_t sa;
    std::ptrdiff_t sb;
};

// Row-major strides of an operand aligned to the result's dimensions.
void operand_strides(const Shape& shape, std::size_t n, std::vector<Dim>& dims, bool first) {
    std::ptrdiff_t stride = 1;
    for (std::size_t i = shape.size(); i-- > 0;) {
        const std::size_t k = i + n - shape.size();
        const std::ptrdiff_t s = shape[i] == 1 ? 0 : stride;
        (first ? dims[k].sa : dims[k].sb) = s;
        stride *= static_cast<std::ptrdiff_t>(shape[i]);
    }
}

// Calls the kernel on every run of the result in row-major order.
void walk(const Shape& sa, const Shape& sb, const Shape& sr, const void* a, const void* b, void* r, BinaryRun run) {
    std::size_t total = 1;
    for (const std::size_t e : sr) total *= e;
    if (total == 0) return;
    if (std::equal(sa.begin(), sa.end(), sr.begin(), sr.end()) && std::equal(sb.begin(), sb.end(), sr.begin(), sr.end())) {
        run(a, 0, 1, b, 0, 1, r, 0, total);
        return;
    }
    const std::size_t n = sr.size();
    std::vector<Dim> dims(n);
    for (std::size_t k = 0; k < n; ++k) dims[k] = Dim{sr[k], 0, 0};
    operand_strides(sa, n, dims, true);
    operand_strides(sb, n, dims, false);

    // Drop extent-1 dimensions and merge neighbours that both operands step
    // through evenly, so the innermost run is as long as possible.
    std::vector<Dim> merged;
    for (const Dim& d : dims) {
        if (d.extent == 1) continue;
        if (!merged.empty()) {
            Dim& outer = merged.back();
            const auto e = static_cast<std::ptrdiff_t>(d.extent);
            if (outer.sa == d.sa * e && outer.sb == d.sb * e) {
                outer = Dim{outer.extent * d.extent, d.sa, d.sb};
                continue;
            }
        }
        merged.push_back(d);
    }
    if (merged.empty()) {
        run(a, 0, 0, b, 0, 0, r, 0, 1);
        return;
    }
    const Dim inner = merged.back();
    merged.pop_back();
    std::vector<std::size_t> index(merged.size(), 0);
    std::ptrdiff_t ia = 0;
    std::ptrdiff_t ib = 0;
    for (std::size_t ir = 0; ir < total; ir += inner.extent) {
        run(a, static_cast<std::size_t>(ia), inner.sa, b, static_cast<std::size_t>(ib), inner.sb, r, ir, inner.extent);
        // Odometer over the outer dimensions.
        for (std::size_t k = merged.size(); k-- > 0;) {
            ia += merged[k].sa;
            ib += merged[k].sb;
            if (++index[k] < merged[k].extent) break;
            ia -= merged[k].sa * static_cast<std::ptrdiff_t>(merged[k].extent);
            ib -= merged[k].sb * static_cast<std::ptrdiff_t>(merged[k].extent);
            index[k] = 0;
        }
    }
}


// A new array of a numeric dtype, not yet written; the caller fills every element.
ObjectPtr make_numeric(std::int32_t dtype, const Shape& shape) {
    std::uint64_t count = 1;
    bool empty = false;
    bool overflow = false;
    for (const std::size_t e : shape) {
        empty = empty || e == 0;
        overflow = __builtin_mul_overflow(count, static_cast<std::uint64_t>(e), &count) || overflow;
    }
    const auto make = [&]<class T>(std::in_place_type_t<T>) {
        std::uint64_t bytes = 0;
        if (!empty && (overflow || __builtin_mul_overflow(count, std::uint64_t{sizeof(T)}, &bytes) ||
                       bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())))
            throw std::bad_array_new_length();
        return make_object(Array<T>::from_shape(shape));
    };
    switch (dtype) {
        case QUVO_DTYPE_FLOAT32: return make(std::in_place_type<float>);
        case QUVO_DTYPE_FLOAT64: return make(std::in_place_type<double>);
        case QUVO_DTYPE_COMPLEX64: return make(std::in_place_type<c64>);
        case QUVO_DTYPE_COMPLEX128: return make(std::in_place_type<c128>);
        case QUVO_DTYPE_INT32: return make(std::in_place_type<std::int32_t>);
        case QUVO_DTYPE_INT64: return make(std::in_place_type<std::int64_t>);
        default: throw std::bad_variant_access();
    }
}

const void* storage(const ArrayObject& o) {
    return std::visit([](const auto& a) -> const void* { return a.data(); }, o.data);
}

const Shape& shape_of(const ArrayObject& o) {
    return std::visit([](const auto& a) -> const Shape& { return a.shape(); }, o.data);
}

}  // namespace

quvo_status_t binary_elementwise(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out,
                                 const BinaryTable& table) noexcept {
    if (a == nullptr || b == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    return guard_out(out, [&] {
        const ArrayObject& x = object(a);
        const ArrayObject& y = object(b);
        if (x.data.valueless_by_exception() || y.data.valueless_by_exception()) throw std::bad_variant_access();
        if (x.dtype() == QUVO_DTYPE_STRING || y.dtype() == QUVO_DTYPE_STRING)
            throw std::runtime_error("Operation not supported for string arrays");
        const BinaryKernel& kernel =
            table[static_cast<std::size_t>(x.dtype())][static_cast<std::size_t>(y.dtype())];
        const Shape shape = broadcast_shape(shape_of(x), shape_of(y));
        ObjectPtr result = make_numeric(kernel.result_dtype, shape);
        void* r = std::visit([](auto& arr) -> void* { return arr.data(); }, result->data);
        walk(shape_of(x), shape_of(y), shape, storage(x), storage(y), r, kernel.run);
        return result;
    });
}

namespace {

// ---- Element types of results --------------------------------------------

template <class T>
inline constexpr int kind_v = is_integer_v<T> ? 0 : is_floating_v<T> ? 1 : 2;

// The higher kind wins at its own width; within one kind the wider type.
template <class A, class B>
using promoted_t = std::conditional_t<
    kind_v<A> == kind_v<B>, std::conditional_t<(sizeof(A) >= sizeof(B)), A, B>,
    std::conditional_t<(kind_v<A> > kind_v<B>), A, B>>;

template <class T>
using unsigned_t = std::make_unsigned_t<T>;

// Two's-complement arithmetic in R without undefined overflow.
template <class R>
R wrap_add(R x, R y) { return static_cast<R>(static_cast<unsigned_t<R>>(x) + static_cast<unsigned_t<R>>(y)); }
template <class R>
R wrap_sub(R x, R y) { return static_cast<R>(static_cast<unsigned_t<R>>(x) - static_cast<unsigned_t<R>>(y)); }
template <class R>
R wrap_mul(R x, R y) { return static_cast<R>(static_cast<unsigned_t<R>>(x) * static_cast<unsigned_t<R>>(y)); }

// Part type in which a complex Z meets a real X: double for float64 with
// complex64 (rounded to float32 at the end), else Z's own part type.
template <class Z, class X>
using mixed_part_t = std::conditional_t<std::is_same_v<Z, c64> && std::is_same_v<X, double>, double, part_type_t<Z>>;

template <class R, class W>
R complex_result(W re, W im) {
    using P = part_type_t<R>;
    return R(static_cast<P>(re), static_cast<P>(im));
}

// ---- Addition and subtraction --------------------------------------------------

template <bool subtract>
struct AddSub {
    template <class A, class B>
    using result = promoted_t<A, B>;

    template <class A, class B>
    static result<A, B> apply(A x, B y) {
        using R = result<A, B>;
        if constexpr (is_integer_v<A> && is_integer_v<B>) {
            return subtract ? wrap_sub<R>(static_cast<R>(x), static_cast<R>(y))
                            : wrap_add<R>(static_cast<R>(x), static_cast<R>(y));
        } else if constexpr (is_real_v<A> && is_real_v<B>) {
            return subtract ? static_cast<R>(x) - static_cast<R>(y) : static_cast<R>(x) + static_cast<R>(y);
        } else if constexpr (is_complex_v<A> && is_complex_v<B>) {
            using P = part_type_t<R>;
            const P xr = static_cast<P>(x.real()), xi = static_cast<P>(x.imag());
            const P yr = static_cast<P>(y.real()), yi = static_cast<P>(y.imag());
            return subtract ? R(xr - yr, xi - yi) : R(xr + yr, xi + yi);
        } else if constexpr (is_complex_v<B>) {
            // Real x with complex z.
            using W = mixed_part_t<B, A>;
            const W xw = static_cast<W>(x);
            const W zr = static_cast<W>(y.real()), zi = static_cast<W>(y.imag());
            if constexpr (subtract) return complex_result<R>(xw - zr, W(0) - zi);
            else if constexpr (std::is_same_v<A, part_type_t<B>>) return complex_result<R>(xw + zr, zi);
            else return complex_result<R>(xw + zr, zi + W(0));
        } else {
            // Complex z with real x.
            using W = mixed_part_t<A, B>;
            const W xw = static_cast<W>(y);
            const W zr = static_cast<W>(x.real()), zi = static_cast<W>(x.imag());
            if constexpr (subtract) return complex_result<R>(zr - xw, zi);
            else if constexpr (std::is_same_v<B, part_type_t<A>>) return complex_result<R>(zr + xw, zi);
            else return complex_result<R>(zr + xw, zi + W(0));
        }
    }
};

// ---- Multiplication ----------------------------------------------------------------

template <class W, class T>
void parts(const T& v, W& re, W& im) {
    if constexpr (is_complex_v<T>) {
        re = static_cast<W>(v.real());
        im = static_cast<W>(v.imag());
    } else {
        re = static_cast<W>(v);
        im = W(0);
    }
}

struct Multiply {
    template <class A, class B>
    using result = promoted_t<A, B>;

    template <class A, class B>
    static result<A, B> apply(A x, B y) {
        using R = result<A, B>;
        if constexpr (is_integer_v<A> && is_integer_v<B>) {
            return wrap_mul<R>(static_cast<R>(x), static_cast<R>(y));
        } else if constexpr (is_real_v<A> && is_real_v<B>) {
            return static_cast<R>(x) * static_cast<R>(y);
        } else if constexpr (is_complex_v<A> && std::is_same_v<B, part_type_t<A>>) {
            return R(x.real() * y, x.imag() * y);  // scaling, no zero imaginary part
        } else if constexpr (is_complex_v<B> && std::is_same_v<A, part_type_t<B>>) {
            return R(x * y.real(), x * y.imag());
        } else {
            // Full product without recovery of infinities; float64 with
            // complex64 is worked in double and rounded once.
            using W = std::conditional_t<std::is_same_v<R, c64> &&
                                             (std::is_same_v<A, double> || std::is_same_v<B, double>),
                                         double, part_type_t<R>>;
            W s, t, u, v;
            parts(x, s, t);
            parts(y, u, v);
            return complex_result<R>(s * u - t * v, s * v + t * u);
        }
    }
};

// ---- Division --------------------------------------------------------------------------

struct Divide {
    template <class A, class B>
    using result = std::conditional_t<is_integer_v<A> && is_integer_v<B>, double, promoted_t<A, B>>;

    template <class A, class B>
    static result<A, B> apply(A x, B y) {
        using R = result<A, B>;
        if constexpr (is_real_v<R>) {
            return static_cast<R>(x) / static_cast<R>(y);
        } else {
            // Both operands become the result type first (float64 rounds to
            // float32 for a complex64 result), then the complex quotient.
            using P = part_type_t<R>;
            P s, t, u, v;
            parts(x, s, t);
            parts(y, u, v);
            return complex_quotient<P>(s, t, u, v);
        }
    }
};

constexpr BinaryTable kAdd = make_binary_table<AddSub<false>>();
constexpr BinaryTable kSubtract = make_binary_table<AddSub<true>>();
constexpr BinaryTable kMultiply = make_binary_table<Multiply>();
constexpr BinaryTable kDivide = make_binary_table<Divide>();

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t add_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kAdd);
}

QUVO_API quvo_status_t subtract_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kSubtract);
}

QUVO_API quvo_status_t multiply_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kMultiply);
}

QUVO_API quvo_status_t divide_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out) {
    return quvo::binary_elementwise(a, b, out, quvo::kDivide);
}

}  // extern "C"
