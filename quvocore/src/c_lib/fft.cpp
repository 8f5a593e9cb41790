// Fourier transforms over the last one or two axes: complex, real-input and
// inverse real, on pocketfft.
//
// pocketfft is built without its worker pool and without its plan cache: the
// library starts no thread and takes no lock, so every call plans its own
// transform on the calling thread. Its plan and scratch buffers come from the
// calling thread's keep (fft_scratch.hpp), which spares the fresh pages.
#define POCKETFFT_NO_MULTITHREADING
#define POCKETFFT_CACHE_SIZE 0
#include "fft_scratch.hpp"  // before the header: its buffers' allocation
#include <pocketfft_hdronly.h>

#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace quvo {
namespace {

enum class TransformKind { c2c_forward, c2c_backward, r2c, c2r };

constexpr const char* kNotNumeric = "FFT requires a numeric input array";

// Byte strides of a contiguous row-major array of the shape.
template <class E>
pocketfft::stride_t byte_strides(const Shape& shape) {
    pocketfft::stride_t s(shape.size());
    std::ptrdiff_t step = sizeof(E);
    for (std::size_t i = shape.size(); i-- > 0;) {
        s[i] = step;
        step *= static_cast<std::ptrdiff_t>(shape[i]);
    }
    return s;
}

// The factor for one direction: forward exports scale by 1/N in mode 0,
// inverse exports in mode 1, both by 1/sqrt(N) in mode 2, and nothing else scales.
template <class R>
R factor(fft_norm_mode norm, bool forward, const Shape& shape, const pocketfft::shape_t& axes) {
    std::uint64_t n = 1;
    for (std::size_t ax : axes) n *= static_cast<std::uint64_t>(shape[ax]);
    const R count = static_cast<R>(n);
    if (norm == FFT_NORM_ORTHO) return R(1) / std::sqrt(count);
    if ((norm == FFT_NORM_FORWARD && forward) || (norm == FFT_NORM_BACKWARD && !forward)) return R(1) / count;
    return R(1);
}

template <class R>
Array<std::complex<R>> complex_transform(const Array<std::complex<R>>& a, const pocketfft::shape_t& axes,
                                         bool forward, fft_norm_mode norm) {
    using C = std::complex<R>;
    Array<C> r = Array<C>::from_shape(a.shape());
    const pocketfft::shape_t shape(a.shape().begin(), a.shape().end());
    const auto strides = byte_strides<C>(a.shape());
    pocketfft::c2c(shape, strides, strides, axes, forward, a.data(), r.data(), factor<R>(norm, forward, a.shape(), axes),
                   1);
    return r;
}

template <class R>
Array<std::complex<R>> real_forward(const Array<R>& a, const pocketfft::shape_t& axes, fft_norm_mode norm) {
    using C = std::complex<R>;
    Shape out_shape = a.shape();
    out_shape[out_shape.size() - 1] = a.shape().back() / 2 + 1;
    Array<C> r = Array<C>::from_shape(out_shape);
    if (a.size() == 0) {
        // Nothing to transform: the spectrum is all zero.
        std::fill(r.begin(), r.end(), C(0, 0));
        return r;
    }
    const R fct = factor<R>(norm, true, a.shape(), axes);
    if (axes.size() == 1) {
        // Each row is transformed inside its own output row, which has room for the n
        // reals and one more: no scratch copy of the signal is needed. The plan gives
        // r0, r1, i1, r2, i2, ...; moving r0 down one place makes that (r0, 0), (r1, i1), ...
        const std::size_t len = a.shape().back();
        const std::size_t rows = a.size() / len;
        const std::size_t out_len = out_shape.back();
        const pocketfft::detail::pocketfft_r<R> plan(len);
        R* out = reinterpret_cast<R*>(r.data());
        const R* in = a.data();
        for (std::size_t row = 0; row < rows; ++row) {
            R* o = out + row * 2 * out_len;
            std::copy(in + row * len, in + (row + 1) * len, o + 1);
            plan.exec(o + 1, fct, pocketfft::FORWARD);
            o[0] = o[1];
            o[1] = R(0);
            if (len % 2 == 0) o[len + 1] = R(0);
        }
        return r;
    }
    const pocketfft::shape_t shape(a.shape().begin(), a.shape().end());
    pocketfft::r2c(shape, byte_strides<R>(a.shape()), byte_strides<C>(out_shape), axes, pocketfft::FORWARD, a.data(),
                   r.data(), fct, 1);
    return r;
}

template <class R>
Array<R> real_inverse(const Array<std::complex<R>>& a, const pocketfft::shape_t& axes, fft_norm_mode norm) {
    using C = std::complex<R>;
    const std::size_t m = a.shape().back();
    // 2(m - 1) would be negative: no result can be made.
    if (m == 0) throw std::bad_array_new_length();
    Shape out_shape = a.shape();
    out_shape[out_shape.size() - 1] = 2 * (m - 1);
    Array<R> r = Array<R>::from_shape(out_shape);
    if (r.size() == 0) return r;
    const pocketfft::shape_t shape(out_shape.begin(), out_shape.end());
    pocketfft::c2r(shape, byte_strides<C>(a.shape()), byte_strides<R>(out_shape), axes, pocketfft::BACKWARD,
                   a.data(), r.data(), factor<R>(norm, false, out_shape, axes), 1);
    return r;
}

// The messages of the type refusals, by export.
struct Refusals {
    const char* complex_input;  // null: complex input accepted
    const char* real_input;     // null: real input accepted
    const char* string_input;
};

quvo_handle_t transform(quvo_handle_t input, fft_norm_mode norm, TransformKind kind, bool two_d, const char* rank_refusal,
                        const Refusals& refusals) noexcept {
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            const std::size_t rank = a.dimension();
            if (rank < (two_d ? 2u : 1u)) throw Error(QUVO_ERR_INVALID_ARG, rank_refusal);
            pocketfft::shape_t axes;
            if (two_d) axes.push_back(rank - 2);
            axes.push_back(rank - 1);

            if constexpr (is_string_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, refusals.string_input);
            } else if constexpr (is_complex_v<T>) {
                if (refusals.complex_input != nullptr) throw Error(QUVO_ERR_TYPE_MISMATCH, refusals.complex_input);
                if (kind == TransformKind::c2r) return make_object(real_inverse(a, axes, norm));
                return make_object(complex_transform(a, axes, kind == TransformKind::c2c_forward, norm));
            } else {
                if (refusals.real_input != nullptr) throw Error(QUVO_ERR_TYPE_MISMATCH, refusals.real_input);
                if (kind == TransformKind::r2c) {
                    if constexpr (is_floating_v<T>) return make_object(real_forward(a, axes, norm));
                    else return make_object(real_forward(to_float64(a), axes, norm));
                }
                // Complex transforms of real data run on a complex128 copy.
                Array<c128> z = Array<c128>::from_shape(a.shape());
                for (std::size_t i = 0; i < a.size(); ++i) z.data()[i] = c128(static_cast<double>(a.data()[i]), 0.0);
                return make_object(complex_transform(z, axes, kind == TransformKind::c2c_forward, norm));
            }
        });
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

using quvo::TransformKind;

QUVO_API quvo_handle_t fft_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::c2c_forward, false, "fft expects a 1D array or larger",
                           {nullptr, nullptr, quvo::kNotNumeric});
}

QUVO_API quvo_handle_t ifft_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::c2c_backward, false, "ifft expects a 1D array or larger",
                           {nullptr, nullptr, quvo::kNotNumeric});
}

QUVO_API quvo_handle_t rfft_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::r2c, false, "rfft expects a 1D array or larger",
                           {"Real FFT requires real inputs.", nullptr, quvo::kNotNumeric});
}

QUVO_API quvo_handle_t irfft_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::c2r, false, "irfft expects a 1D array or larger",
                           {nullptr, "Inverse real FFT requires complex input array", quvo::kNotNumeric});
}

QUVO_API quvo_handle_t fft2_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::c2c_forward, true, "fft2 expects a 2D array or larger",
                           {nullptr, nullptr, quvo::kNotNumeric});
}

QUVO_API quvo_handle_t ifft2_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::c2c_backward, true, "ifft2 expects a 2D array or larger",
                           {nullptr, nullptr, quvo::kNotNumeric});
}

QUVO_API quvo_handle_t rfft2_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    return quvo::transform(input, norm, TransformKind::r2c, true, "rfft2 expects a 2D array or larger",
                           {"Real FFT requires real inputs.", nullptr, "Real FFT requires real numeric inputs."});
}

QUVO_API quvo_handle_t irfft2_variant_array(quvo_handle_t input, fft_norm_mode norm) {
    constexpr const char* kNotComplex = "2D inverse real FFT requires complex input array";
    return quvo::transform(input, norm, TransformKind::c2r, true, "irfft2 expects a 2D array or larger",
                           {nullptr, kNotComplex, kNotComplex});
}

}  // extern "C"
