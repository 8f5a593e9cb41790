// Shared internals of quvocore: the array object behind a handle, the element
// types, the per-thread last-error record and the guard that every exported
// function runs its work under.
//
// How an exported function is written (see slicing.cpp or unary.cpp):
//
//   extern "C" quvo_status_t some_op(quvo_handle_t h, double* out) {
//       if (!h || !out) return quvo::fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
//       return quvo::guard_status([&] {
//           quvo::visit(h, [&]<class T>(quvo::Array<T>& a) { ... });
//       });                                 // clears the record, returns QUVO_OK
//   }
//
//   extern "C" quvo_handle_t other_op(quvo_handle_t h) {
//       if (!h) return quvo::fail_null(QUVO_ERR_NULL_POINTER, "Null array handle");
//       return quvo::guard_handle(quvo::OnSuccess::keep_record, [&] {
//           return quvo::visit(h, [&]<class T>(const quvo::Array<T>& a) -> quvo::ObjectPtr {
//               if constexpr (quvo::is_string_v<T>)
//                   throw quvo::Error(QUVO_ERR_TYPE_MISMATCH, "Unsupported type");
//               else
//                   return quvo::make_object(quvo::Array<double>(...));
//           });
//       });
//   }
//
// Rules:
// - Null checks come first and use fail()/fail_null() directly (no guard).
// - Checked refusals with a fixed status (type mismatch, invalid argument)
//   throw quvo::Error(code, message): the guard reports them as they are, with
//   no prefix, whatever the catch policy says.
// - Everything else that goes wrong throws a standard exception; the guard maps
//   std::bad_array_new_length to "bad array new length", std::bad_alloc to
//   "bad allocation", other std::exception to what(), and reports them with
//   the policy's code (QUVO_ERR_RUNTIME unless the function says otherwise).
// - quvo::IndexError is the index-range failure; only the index-vector element
//   accessors report it as QUVO_ERR_OUT_OF_BOUNDS (CatchPolicy::index_out_of_bounds).
// - Keep xtensor-heavy code in few places: convert real inputs to float64 with
//   to_float64() and compute once on double where the result type allows it.
#pragma once

#include "quvocore.h"

#include <xtensor/xarray.hpp>

#include <array>
#include <bit>
#include <complex>
#include <concepts>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace quvo {

inline constexpr const char* kNull = "Null pointer provided";

// ---- Storage of array elements ---------------------------------------------

// Every element block of the library comes from here. Large blocks are advised for
// transparent huge pages before anything touches them, so filling one faults once per
// 2 MiB instead of once per 4 KiB; the largest get a mapping of their own, aligned to
// 2 MiB (see create.cpp). Blocks asked for with zeroed = true read as zeros (a fresh
// mapping already does, at no cost).
void* allocate_block(std::size_t bytes, bool zeroed);
void release_block(void* p, std::size_t bytes) noexcept;

// The allocator of Array. Complex blocks come zeroed, so the container's
// value-initialisation of their elements (zeros written before the real results)
// costs nothing: a zero value is not written again.
template <class T>
struct BlockAllocator {
    using value_type = T;

    BlockAllocator() noexcept = default;
    template <class U>
    BlockAllocator(const BlockAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocate_block(n * sizeof(T), zeroed_blocks));
    }
    void deallocate(T* p, std::size_t n) noexcept { release_block(p, n * sizeof(T)); }

    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (zeroed_blocks && sizeof...(Args) == 1 &&
                      (std::is_same_v<std::remove_cvref_t<Args>, U> && ...)) {
            if ((all_zero_bits(args) && ...)) return;
        }
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const BlockAllocator&, const BlockAllocator&) noexcept { return true; }

private:
    static constexpr bool zeroed_blocks =
        std::is_same_v<T, std::complex<float>> || std::is_same_v<T, std::complex<double>>;

    template <class U>
    static bool all_zero_bits(const U& v) noexcept {
        using P = typename U::value_type;
        using Bits = std::conditional_t<sizeof(P) == 4, std::uint32_t, std::uint64_t>;
        return std::bit_cast<Bits>(v.real()) == 0 && std::bit_cast<Bits>(v.imag()) == 0;
    }
};

// ---- Element types -------------------------------------------------------

using c64 = std::complex<float>;
using c128 = std::complex<double>;

// Row-major, dynamic rank, contiguous storage. Strides of extent-1 axes are 0.
template <class T>
using Array = xt::xarray<T, xt::layout_type::row_major, BlockAllocator<T>>;

using Shape = typename Array<double>::shape_type;  // std::size_t extents

// The alternative index of the variant is the dtype code (0..6).
using ArrayVariant = std::variant<Array<float>, Array<double>, Array<c64>, Array<c128>, Array<std::int32_t>,
                                  Array<std::int64_t>, Array<std::string>>;

template <class T> struct dtype_of;
template <> struct dtype_of<float> : std::integral_constant<std::int32_t, QUVO_DTYPE_FLOAT32> {};
template <> struct dtype_of<double> : std::integral_constant<std::int32_t, QUVO_DTYPE_FLOAT64> {};
template <> struct dtype_of<c64> : std::integral_constant<std::int32_t, QUVO_DTYPE_COMPLEX64> {};
template <> struct dtype_of<c128> : std::integral_constant<std::int32_t, QUVO_DTYPE_COMPLEX128> {};
template <> struct dtype_of<std::int32_t> : std::integral_constant<std::int32_t, QUVO_DTYPE_INT32> {};
template <> struct dtype_of<std::int64_t> : std::integral_constant<std::int32_t, QUVO_DTYPE_INT64> {};
template <> struct dtype_of<std::string> : std::integral_constant<std::int32_t, QUVO_DTYPE_STRING> {};
template <class T> inline constexpr std::int32_t dtype_of_v = dtype_of<T>::value;

template <class T> inline constexpr bool is_complex_v = std::is_same_v<T, c64> || std::is_same_v<T, c128>;
template <class T> inline constexpr bool is_floating_v = std::is_same_v<T, float> || std::is_same_v<T, double>;
template <class T>
inline constexpr bool is_integer_v = std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int64_t>;
template <class T> inline constexpr bool is_string_v = std::is_same_v<T, std::string>;
template <class T> inline constexpr bool is_real_v = is_floating_v<T> || is_integer_v<T>;  // numeric, not complex
template <class T> inline constexpr bool is_numeric_v = is_real_v<T> || is_complex_v<T>;

// Real part type of a complex element (float for c64), the type itself otherwise.
template <class T> struct part_type { using type = T; };
template <class R> struct part_type<std::complex<R>> { using type = R; };
template <class T> using part_type_t = typename part_type<T>::type;

// ---- The object behind a handle ------------------------------------------

struct ArrayObject {
    ArrayVariant data;
    std::int32_t dtype() const noexcept { return static_cast<std::int32_t>(data.index()); }
};

using ObjectPtr = std::unique_ptr<ArrayObject>;

inline ArrayObject& object(quvo_handle_t h) noexcept { return *static_cast<ArrayObject*>(h); }

// Moves an array into a new object whose tag is the array's dtype code.
template <class T>
ObjectPtr make_object(Array<T>&& a) {
    return std::make_unique<ArrayObject>(ArrayObject{ArrayVariant(std::in_place_type<Array<T>>, std::move(a))});
}

// One body per element type: f is called with the array of the handle's type.
// Write f as a generic lambda, e.g. [&]<class T>(Array<T>& a) { ... }.
template <class F>
decltype(auto) visit(ArrayObject& o, F&& f) {
    return std::visit(std::forward<F>(f), o.data);
}
template <class F>
decltype(auto) visit(quvo_handle_t h, F&& f) {
    return std::visit(std::forward<F>(f), object(h).data);
}

// ---- Failures --------------------------------------------------------------

// A refusal with a fixed status; reported exactly as given.
class Error : public std::exception {
public:
    Error(quvo_status_t code, std::string message) : code_(code), message_(std::move(message)) {}
    quvo_status_t code() const noexcept { return code_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    quvo_status_t code_;
    std::string message_;
};

// The index-range failure of index-vector checks.
class IndexError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Last-error record (per thread) ----------------------------------------

// Copies message into the calling thread's record. Never throws; if memory runs
// out while copying, the message is left empty.
void set_last_error(quvo_status_t code, std::string_view message) noexcept;
// Code QUVO_OK and empty message; keeps the message buffer.
void clear_last_error_record() noexcept;

// Record and return the code (for status exports) or null (for handle exports).
inline quvo_status_t fail(quvo_status_t code, std::string_view message) noexcept {
    set_last_error(code, message);
    return code;
}
inline quvo_handle_t fail_null(quvo_status_t code, std::string_view message) noexcept {
    set_last_error(code, message);
    return nullptr;
}

// ---- The guard ---------------------------------------------------------------

enum class OnSuccess { clear_record, keep_record };

struct CatchPolicy {
    quvo_status_t code = QUVO_ERR_RUNTIME;   // status of caught failures (not of quvo::Error)
    bool index_out_of_bounds = false;        // IndexError -> QUVO_ERR_OUT_OF_BOUNDS
    std::string_view prefix = {};            // put before the caught failure's message
    std::string_view unknown = "Unknown error";  // message of a failure without text
};

// Records the exception currently being handled according to the policy and
// returns the status recorded. Call only inside a catch block.
quvo_status_t record_current_exception(const CatchPolicy& policy) noexcept;

// Runs body (returning void) under the guard. Success: clears the record and
// returns QUVO_OK. Failure: records it and returns its status.
template <class F>
quvo_status_t guard_status(F&& body, const CatchPolicy& policy = {}) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
        return record_current_exception(policy);
    }
    clear_last_error_record();
    return QUVO_OK;
}

// Runs body (returning ObjectPtr) under the guard and hands out the new handle,
// or null after recording the failure. Whatever body allocated is released.
template <class F>
quvo_handle_t guard_handle(OnSuccess on_success, F&& body, const CatchPolicy& policy = {}) noexcept {
    ObjectPtr result;
    try {
        result = std::forward<F>(body)();
    } catch (...) {
        record_current_exception(policy);
        return nullptr;
    }
    if (on_success == OnSuccess::clear_record) clear_last_error_record();
    return result.release();
}

// Runs body (returning ObjectPtr) under the guard; on success stores the handle
// in *out, clears the record and returns QUVO_OK. *out is untouched on failure.
template <class F>
quvo_status_t guard_out(quvo_handle_t* out, F&& body, const CatchPolicy& policy = {}) noexcept {
    ObjectPtr result;
    try {
        result = std::forward<F>(body)();
    } catch (...) {
        return record_current_exception(policy);
    }
    *out = result.release();
    clear_last_error_record();
    return QUVO_OK;
}

// ---- Shapes and conversions ----------------------------------------------------

// Extents given by a caller (ndim >= 0, shape non-null when ndim > 0). Refuses a
// negative rank ("vector too long", as std::length_error), negative extents and
// shapes whose storage of elem_size-byte elements cannot be expressed in 64 bits
// (std::bad_array_new_length).
Shape checked_shape(std::int32_t ndim, const std::int64_t* shape, std::size_t elem_size);

// binary64 to an element type. Integers: truncation toward zero; NaN or a value
// outside the range gives the type's most negative value. float32 and complex64
// round to nearest; complex targets get imaginary part 0. Not for strings.
template <class T>
T from_double(double v) noexcept {
    if constexpr (std::is_same_v<T, std::int32_t>) {
        if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
        return static_cast<std::int32_t>(v);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        // -2^63 is exact in binary64; every binary64 in (-2^63 - 1, 2^63) truncates into range.
        if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0))
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(v);
    } else if constexpr (std::is_same_v<T, float>) {
        return static_cast<float>(v);
    } else if constexpr (std::is_same_v<T, double>) {
        return v;
    } else if constexpr (std::is_same_v<T, c64>) {
        return c64(static_cast<float>(v), 0.0f);
    } else {
        static_assert(std::is_same_v<T, c128>, "from_double: no numeric element type");
        return c128(v, 0.0);
    }
}

// A float64 copy of a real array (int64 beyond 2^53 rounds to nearest).
template <class T>
Array<double> to_float64(const Array<T>& a) {
    static_assert(is_real_v<T>, "to_float64 takes real arrays");
    Array<double> r = Array<double>::from_shape(a.shape());
    const T* src = a.data();
    double* dst = r.data();
    const std::size_t n = a.size();
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<double>(src[i]);
    return r;
}

// ---- Texts handed to callers (elements.cpp; also hash_text.cpp) -------------

// Stores the length through out_length, then a malloc'd copy of text with a
// terminating zero through out_text (the caller frees it with free_string).
// A failed allocation stores null and throws Error(QUVO_ERR_MEMORY_ALLOCATION);
// a text whose length a 32-bit count cannot carry (2^31 - 1 bytes or more) is
// refused with std::length_error before anything is stored.
void hand_out_text(std::string_view text, char** out_text, std::int32_t* out_length);

// ---- Complex quotient ----------------------------------------------------------

// (s + ti) / (u + vi), scaled by the larger divisor part so that the
// intermediate values stay in range. Undefined cases give a positive quiet NaN
// in both parts; a zero divisor gives the IEEE quotients of the parts by u.
template <class P>
std::complex<P> complex_quotient(P s, P t, P u, P v) noexcept {
    const P nan = std::numeric_limits<P>::quiet_NaN();
    if (u != u || v != v) return {nan, nan};
    const P au = u < P(0) ? -u : u;
    const P av = v < P(0) ? -v : v;
    if (au > av) {
        const P r = v / u;
        const P den = r * v + u;
        if (den != den || den == P(0)) return {nan, nan};
        return {(t * r + s) / den, (t - s * r) / den};
    }
    if (v == P(0)) return {s / u, t / u};
    const P r = u / v;
    const P den = r * u + v;
    if (den != den || den == P(0)) return {nan, nan};
    return {(s * r + t) / den, (t * r - s) / den};
}

// ---- Binary element-wise frame (arith.cpp; also power.cpp) --------------------

// Fills n result elements r[ir], r[ir + 1], ... from a[ia + k * sa] and
// b[ib + k * sb]; the pointers are the storages of the operands and the result.
using BinaryRun = void (*)(const void* a, std::size_t ia, std::ptrdiff_t sa, const void* b, std::size_t ib,
                           std::ptrdiff_t sb, void* r, std::size_t ir, std::size_t n);

struct BinaryKernel {
    std::int32_t result_dtype;
    BinaryRun run;
};

// Indexed [dtype of a][dtype of b] over the six numeric dtypes.
using BinaryTable = std::array<std::array<BinaryKernel, 6>, 6>;

// The shared frame of the element-wise operations of two arrays: null checks,
// string refusal, broadcasting, the result array and the guard.
quvo_status_t binary_elementwise(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out,
                                 const BinaryTable& table) noexcept;

// Op gives, for element types A and B, `template <class A, class B> using result`
// and `template <class A, class B> static result<A, B> apply(A, B)`.
template <class Op, class A, class B>
void binary_run(const void* pa, std::size_t ia, std::ptrdiff_t sa, const void* pb, std::size_t ib, std::ptrdiff_t sb,
                void* pr, std::size_t ir, std::size_t n) {
    using R = typename Op::template result<A, B>;
    const A* x = static_cast<const A*>(pa) + ia;
    const B* y = static_cast<const B*>(pb) + ib;
    R* r = static_cast<R*>(pr) + ir;
    if (sa == 1 && sb == 1) {
        for (std::size_t k = 0; k < n; ++k) r[k] = Op::template apply<A, B>(x[k], y[k]);
    } else {
        for (std::size_t k = 0; k < n; ++k)
            r[k] = Op::template apply<A, B>(x[static_cast<std::ptrdiff_t>(k) * sa], y[static_cast<std::ptrdiff_t>(k) * sb]);
    }
}

using BinaryOperandTypes = std::tuple<float, double, c64, c128, std::int32_t, std::int64_t>;

template <class Op, std::size_t Row, std::size_t... Col>
constexpr void fill_binary_row(BinaryTable& table, std::index_sequence<Col...>) {
    using A = std::tuple_element_t<Row, BinaryOperandTypes>;
    ((table[Row][Col] = BinaryKernel{
          dtype_of_v<typename Op::template result<A, std::tuple_element_t<Col, BinaryOperandTypes>>>,
          &binary_run<Op, A, std::tuple_element_t<Col, BinaryOperandTypes>>}),
     ...);
}

template <class Op, std::size_t... Row>
constexpr BinaryTable make_binary_table(std::index_sequence<Row...>) {
    BinaryTable table{};
    (fill_binary_row<Op, Row>(table, std::make_index_sequence<6>{}), ...);
    return table;
}

// The 36 kernels of one operation, in dtype order (tuple index = dtype code).
template <class Op>
constexpr BinaryTable make_binary_table() {
    return make_binary_table<Op>(std::make_index_sequence<6>{});
}

}  // namespace quvo
