// Helpers for the tests of the element-wise operations of two arrays: arrays
// of any dtype made from numbers, results read back as complex128, and a
// reference broadcast walk written out independently of the library.
#pragma once

#include "quvo_test_support.hpp"

#include <functional>
#include <string>
#include <tuple>

namespace quvo_test {

using BinaryFn = quvo_status_t (*)(quvo_handle_t, quvo_handle_t, quvo_handle_t*);

// The result of fn on a and b; the export must succeed.
inline Handle run_binary(BinaryFn fn, quvo_handle_t a, quvo_handle_t b) {
    Handle out;
    check_ok(fn(a, b, out.out()), "binary export");
    return out;
}

// One call of fn whose result slot already holds a live handle, which a refused call must
// leave as it was. Kept alive while the last error is read: freeing clears it.
struct LiveSlotCall {
    LiveSlotCall(BinaryFn fn, quvo_handle_t a, quvo_handle_t b) : status(fn(a, b, &out)) {}
    Handle keep = make_filled<double>({1});
    quvo_handle_t out = keep.get();
    quvo_status_t status;
};

// The call was refused as one on a string array, and its slot kept the old handle.
inline void expect_string_refusal(const LiveSlotCall& call) {
    EXPECT_EQ(call.status, QUVO_ERR_RUNTIME);
    EXPECT_EQ(last_error().message, "Operation not supported for string arrays");
    EXPECT_EQ(call.out, call.keep.get());
}

// The dtypes of the two operands, named "<a>_<b>" in the names of parameterized tests.
using DtypePair = std::tuple<int32_t, int32_t>;

inline std::string dtype_pair_name(const ::testing::TestParamInfo<DtypePair>& info) {
    return std::string(dtype_name(std::get<0>(info.param))) + "_" + dtype_name(std::get<1>(info.param));
}

// An array of dtype d whose element i is re[i] (+ im[i] for complex types),
// converted as a plain C++ conversion would.
inline Handle make_numbers(int32_t d, const std::vector<int64_t>& shape, const std::vector<double>& re,
                           const std::vector<double>& im = {}) {
    const auto imag = [&](std::size_t i) { return im.empty() ? 0.0 : im[i]; };
    switch (d) {
        case QUVO_DTYPE_FLOAT32: return make_array<float>(shape, std::vector<float>(re.begin(), re.end()));
        case QUVO_DTYPE_FLOAT64: return make_array<double>(shape, re);
        case QUVO_DTYPE_COMPLEX64: {
            std::vector<c64> v;
            for (std::size_t i = 0; i < re.size(); ++i)
                v.emplace_back(static_cast<float>(re[i]), static_cast<float>(imag(i)));
            return make_array<c64>(shape, v);
        }
        case QUVO_DTYPE_COMPLEX128: {
            std::vector<c128> v;
            for (std::size_t i = 0; i < re.size(); ++i) v.emplace_back(re[i], imag(i));
            return make_array<c128>(shape, v);
        }
        case QUVO_DTYPE_INT32: {
            std::vector<int32_t> v;
            for (double x : re) v.push_back(static_cast<int32_t>(x));
            return make_array<int32_t>(shape, v);
        }
        case QUVO_DTYPE_INT64: {
            std::vector<int64_t> v;
            for (double x : re) v.push_back(static_cast<int64_t>(x));
            return make_array<int64_t>(shape, v);
        }
        default: {
            std::vector<std::string> v(re.size(), "x");
            return make_array<std::string>(shape, v);
        }
    }
}

// Elements of a numeric array of any dtype, widened to complex128.
inline std::vector<c128> as_c128(quvo_handle_t h) {
    std::vector<c128> out;
    switch (dtype_of(h)) {
        case QUVO_DTYPE_FLOAT32:
            for (float v : values_of<float>(h)) out.emplace_back(v, 0.0);
            break;
        case QUVO_DTYPE_FLOAT64:
            for (double v : values_of<double>(h)) out.emplace_back(v, 0.0);
            break;
        case QUVO_DTYPE_COMPLEX64:
            for (c64 v : values_of<c64>(h)) out.emplace_back(v.real(), v.imag());
            break;
        case QUVO_DTYPE_COMPLEX128: out = values_of<c128>(h); break;
        case QUVO_DTYPE_INT32:
            for (int32_t v : values_of<int32_t>(h)) out.emplace_back(static_cast<double>(v), 0.0);
            break;
        case QUVO_DTYPE_INT64:
            for (int64_t v : values_of<int64_t>(h)) out.emplace_back(static_cast<double>(v), 0.0);
            break;
        default: throw std::runtime_error("as_c128: not a numeric array");
    }
    return out;
}

inline int64_t element_count(const std::vector<int64_t>& shape) {
    int64_t n = 1;
    for (int64_t e : shape) n *= e;
    return n;
}

// The broadcast shape, or an empty optional-like flag when incompatible.
inline bool reference_broadcast(const std::vector<int64_t>& a, const std::vector<int64_t>& b,
                                std::vector<int64_t>& out) {
    const std::size_t n = std::max(a.size(), b.size());
    out.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const int64_t ea = k + a.size() >= n ? a[k + a.size() - n] : 1;
        const int64_t eb = k + b.size() >= n ? b[k + b.size() - n] : 1;
        if (ea != eb && ea != 1 && eb != 1) return false;
        out[k] = ea == 1 ? eb : ea;
    }
    return true;
}

// For every result position (row-major), the flat positions of the two
// operand elements it combines.
inline std::vector<std::pair<int64_t, int64_t>> reference_pairs(const std::vector<int64_t>& a,
                                                                const std::vector<int64_t>& b,
                                                                const std::vector<int64_t>& r) {
    std::vector<std::pair<int64_t, int64_t>> out;
    const int64_t n = element_count(r);
    std::vector<int64_t> idx(r.size());
    for (int64_t i = 0; i < n; ++i) {
        int64_t rest = i;
        for (std::size_t k = r.size(); k-- > 0;) {
            idx[k] = rest % r[k];
            rest /= r[k];
        }
        const auto pos = [&](const std::vector<int64_t>& s) {
            int64_t p = 0;
            for (std::size_t k = 0; k < s.size(); ++k) {
                const int64_t j = idx[k + r.size() - s.size()];
                p = p * s[k] + (s[k] == 1 ? 0 : j);
            }
            return p;
        };
        out.emplace_back(pos(a), pos(b));
    }
    return out;
}

// Keeps the compiler from folding a call on constants at build time.
inline double rt(double v) {
    volatile double x = v;
    return x;
}
inline float rtf(float v) {
    volatile float x = v;
    return x;
}

}  // namespace quvo_test
