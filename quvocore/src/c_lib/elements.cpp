// Element access by flat index and by index vector, numbers and strings.
#include "internal.hpp"

#include <cstdlib>
#include <cstring>

namespace quvo {

// Hands the caller a terminated copy of the text, to be released with free_string. The longest
// text accepted has 2147483646 bytes, so its size plus the terminator still fits 32 bits.
void hand_out_text(std::string_view text, char** out_text, std::int32_t* out_length) {
    // The length travels as a 32-bit count; a longer text is refused, not cut.
    if (text.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("Text too long to return: 2147483647 bytes or more");
    *out_length = static_cast<std::int32_t>(text.size());
    // malloc rather than new, because free_string releases the buffer with std::free.
    char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    *out_text = buffer;
    // Both outputs are already written here: on this failure the caller finds a null text beside
    // the length that was wanted.
    if (buffer == nullptr) throw Error(QUVO_ERR_MEMORY_ALLOCATION, "Failed to allocate memory for string");
    // An empty view may carry a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    // The terminator is not counted in out_length. A text may hold zero bytes of its own, so the
    // length, not the terminator, tells where it ends.
    buffer[text.size()] = '\0';
}

namespace {

constexpr const char* kNullOut = "Null handle or output pointer provided";
constexpr const char* kNullHandle = "Null handle provided";
constexpr const char* kNullIndices = "Null handle or indices pointer provided";

// Flat indices are positions in the storage. A position outside it would
// read or write foreign memory, so it is refused.
template <class T>
std::size_t flat_position(const Array<T>& a, std::int64_t index) {
    // The sign is tested first, so the cast only sees values that unsigned 64 bits represent
    // unchanged. Negative indices do not count from the end, and an empty array refuses every
    // index.
    if (index < 0 || static_cast<std::uint64_t>(index) >= a.size()) throw IndexError("Index out of bounds");
    return static_cast<std::size_t>(index);
}

// Storage position of an index vector, checked entry by entry.
template <class T>
std::size_t vector_position(const Array<T>& a, std::int32_t n_indices, const std::int64_t* indices) {
    const auto& shape = a.shape();
    // A wrong count is a runtime_error, not an IndexError, so index_vector_policy does not turn it
    // into the out-of-bounds code. A rank 0 array takes zero indices and yields position 0.
    if (n_indices < 0 || static_cast<std::size_t>(n_indices) != shape.size())
        throw std::runtime_error("Number of indices does not match array dimensions");
    std::size_t position = 0;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const std::int64_t entry = indices[i];
        if (entry < 0 || static_cast<std::uint64_t>(entry) >= shape[i]) throw IndexError("Index out of bounds");
        // For shape (2, 3, 4) and indices (1, 2, 3) the position goes 1, then 1 * 3 + 2 = 5, then
        // 5 * 4 + 3 = 23, the last of 24 elements. Since each entry is below its extent, the
        // result stays below the element count.
        position = position * shape[i] + static_cast<std::size_t>(entry);  // row-major
    }
    return position;
}

// Makes record_current_exception report an IndexError as QUVO_ERR_OUT_OF_BOUNDS. The exports that
// take an index vector pass it to their guard; those that take a flat index pass no policy.
CatchPolicy index_vector_policy() {
    CatchPolicy p;
    p.index_out_of_bounds = true;
    return p;
}

// Returns a reference into the array object itself, so the setters change the caller's array
// through it. The refusal text names the calling export.
Array<std::string>& string_array(quvo_handle_t handle, const char* refusal) {
    auto* a = std::get_if<Array<std::string>>(&object(handle).data);
    if (a == nullptr) throw Error(QUVO_ERR_TYPE_MISMATCH, refusal);
    return *a;
}

// The string of an index vector: the index check comes before the type check.
std::string* string_at_vector(quvo_handle_t handle, std::int32_t n_indices, const std::int64_t* indices,
                              const char* refusal) {
    // The position is computed for whatever element type the array has. A numeric array with a bad
    // index therefore reports the index, and only a good index gets as far as the type refusal.
    const std::size_t position =
        visit(handle, [&](const auto& a) { return vector_position(a, n_indices, indices); });
    // The pointer leads into the array's own storage and is valid only while that array lives.
    return &string_array(handle, refusal).data()[position];
}

}  // namespace
}  // namespace quvo

extern "C" {

// Takes float32 and float64 arrays only; integers and complex numbers are refused, not converted.
// The type decides first: for another type flat_position is not even called, so a bad index on an
// integer array gives the type message.
QUVO_API quvo_status_t get_element_float64(quvo_handle_t handle, int64_t index, double* out) {
    if (handle == nullptr || out == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullOut);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(const quvo::Array<T>& a) {
            if constexpr (quvo::is_floating_v<T>)
                *out = static_cast<double>(a.data()[quvo::flat_position(a, index)]);
            else
                throw std::runtime_error(
                    "get_element_float64: array is not a float type. Use get_element_int64 or "
                    "get_element_complex128 instead.");
        });
    });
}

// Same order as get_element_float64: the type refusal comes before the index check. int32 values
// are widened without loss.
QUVO_API quvo_status_t get_element_int64(quvo_handle_t handle, int64_t index, int64_t* out) {
    if (handle == nullptr || out == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullOut);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(const quvo::Array<T>& a) {
            if constexpr (quvo::is_integer_v<T>)
                *out = static_cast<int64_t>(a.data()[quvo::flat_position(a, index)]);
            else
                throw std::runtime_error(
                    "get_element_int64: array is not an integer type. Use get_element_float64 or "
                    "get_element_complex128 instead.");
        });
    });
}

QUVO_API quvo_status_t get_element_complex128(quvo_handle_t handle, int64_t index, double* out_real,
                                              double* out_imag) {
    if (handle == nullptr || out_real == nullptr || out_imag == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullOut);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(const quvo::Array<T>& a) {
            if constexpr (quvo::is_complex_v<T>) {
                // The index is checked before either output is written, so a refused call leaves
                // both as they were.
                const T v = a.data()[quvo::flat_position(a, index)];
                *out_real = static_cast<double>(v.real());
                *out_imag = static_cast<double>(v.imag());
            } else {
                throw std::runtime_error(
                    "get_element_complex128: array is not a complex type. Use get_element_float64 or "
                    "get_element_int64 instead.");
            }
        });
    });
}

// On a float32 array the value is narrowed to float, so reading it back may give a slightly
// different double: 0.1 returns as about 0.10000000149.
QUVO_API quvo_status_t set_element_float64(quvo_handle_t handle, int64_t index, double value) {
    if (handle == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullHandle);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(quvo::Array<T>& a) {
            if constexpr (quvo::is_floating_v<T>)
                a.data()[quvo::flat_position(a, index)] = static_cast<T>(value);
            else
                throw std::runtime_error(
                    "set_element_float64: array is not a float type. Use set_element_int64 or "
                    "set_element_complex128 instead.");
        });
    });
}

// On an int32 array 4294967301, which is 2^32 + 5, is stored as 5 and the call succeeds; the range
// is not checked.
QUVO_API quvo_status_t set_element_int64(quvo_handle_t handle, int64_t index, int64_t value) {
    if (handle == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullHandle);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(quvo::Array<T>& a) {
            if constexpr (quvo::is_integer_v<T>)
                a.data()[quvo::flat_position(a, index)] = static_cast<T>(value);  // int32: low 32 bits
            else
                throw std::runtime_error(
                    "set_element_int64: array is not an integer type. Use set_element_float64 or "
                    "set_element_complex128 instead.");
        });
    });
}

// Wider than the other two numeric setters by flat index: it accepts every numeric array. Real
// arrays take value_real alone and value_imag has no effect on them.
QUVO_API quvo_status_t set_element_complex128(quvo_handle_t handle, int64_t index, double value_real,
                                              double value_imag) {
    if (handle == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullHandle);
    return quvo::guard_status([&] {
        quvo::visit(handle, [&]<class T>(quvo::Array<T>& a) {
            if constexpr (quvo::is_string_v<T>) {
                // Writing nothing and answering success would hide the caller's mistake.
                throw std::runtime_error(
                    "set_element_complex128: array is not a numeric type. Use set_element_string or "
                    "set_element_string_len instead.");
            } else if constexpr (quvo::is_complex_v<T>) {
                using R = quvo::part_type_t<T>;
                // Each part is converted to the array's own part type first, so complex64 stores
                // two floats.
                a.data()[quvo::flat_position(a, index)] = T(static_cast<R>(value_real), static_cast<R>(value_imag));
            } else {
                // Integer and float arrays share this branch; from_double does the conversion to
                // the element type.
                a.data()[quvo::flat_position(a, index)] = quvo::from_double<T>(value_real);
            }
        });
    });
}

// Reads any numeric array as a double. A complex element gives its real part only, and an int64
// beyond 2^53 in magnitude may be rounded.
QUVO_API quvo_status_t get_element_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                            double* out) {
    if (handle == nullptr || indices == nullptr || out == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    return quvo::guard_status(
        [&] {
            quvo::visit(handle, [&]<class T>(const quvo::Array<T>& a) {
                // Computed before the type is looked at, so a string array with a bad index
                // reports the index rather than the unsupported type.
                const std::size_t position = quvo::vector_position(a, n_indices, indices);
                if constexpr (quvo::is_string_v<T>)
                    throw std::runtime_error("Unsupported array type");
                else if constexpr (quvo::is_complex_v<T>)
                    *out = static_cast<double>(a.data()[position].real());
                else
                    *out = static_cast<double>(a.data()[position]);
            });
        },
        quvo::index_vector_policy());
}

// Accepts integer and float arrays, unlike set_element_float64, which refuses integers. Complex
// arrays are refused too, although get_element_multidim reads them.
QUVO_API quvo_status_t set_element_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                            double value) {
    if (handle == nullptr || indices == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNullIndices);
    return quvo::guard_status(
        [&] {
            quvo::visit(handle, [&]<class T>(quvo::Array<T>& a) {
                // As in get_element_multidim, a bad index is reported ahead of an unsuitable type.
                const std::size_t position = quvo::vector_position(a, n_indices, indices);
                if constexpr (quvo::is_real_v<T>)
                    a.data()[position] = quvo::from_double<T>(value);
                else
                    throw std::runtime_error("Cannot assign a real double value to this array type");
            });
        },
        quvo::index_vector_policy());
}

// The caller owns the returned text and releases it with free_string. Here the type is checked
// before the index, the reverse of the index vector variant.
QUVO_API quvo_status_t get_element_string(quvo_handle_t handle, int64_t index, char** out_text, int32_t* out_length) {
    if (handle == nullptr || out_text == nullptr || out_length == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    return quvo::guard_status([&] {
        const auto& a = quvo::string_array(handle, "get_element_string: array is not a string type");
        // Type and index are both settled before hand_out_text writes an output, so either refusal
        // leaves out_text and out_length untouched.
        const std::string copy = a.data()[quvo::flat_position(a, index)];
        quvo::hand_out_text(copy, out_text, out_length);
    });
}

QUVO_API quvo_status_t get_element_string_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                                   char** out_text, int32_t* out_length) {
    if (handle == nullptr || indices == nullptr || out_text == nullptr || out_length == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    return quvo::guard_status(
        [&] {
            // string_at_vector returns a pointer into the array; the dereference copies the
            // string, and the caller's buffer is then made from that copy.
            const std::string copy = *quvo::string_at_vector(handle, n_indices, indices,
                                                             "get_element_string_multidim: array is not a string type");
            quvo::hand_out_text(copy, out_text, out_length);
        },
        quvo::index_vector_policy());
}

// Reads text up to its first zero byte, so it must be terminated. Strings with zero bytes inside
// need set_element_string_len.
QUVO_API quvo_status_t set_element_string(quvo_handle_t handle, int64_t index, const char* text) {
    if (handle == nullptr || text == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    return quvo::guard_status([&] {
        auto& a = quvo::string_array(handle, "set_element_string: array is not a string type");
        // assign replaces the whole element and copies the characters, so the caller keeps
        // ownership of text.
        a.data()[quvo::flat_position(a, index)].assign(text);
    });
}

// Takes exactly length bytes, zero bytes included, and needs no terminator. A length of 0 stores
// an empty string, but text must still not be null.
QUVO_API quvo_status_t set_element_string_len(quvo_handle_t handle, int64_t index, const char* text, int64_t length) {
    if (handle == nullptr || text == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    // Refused before the cast to size_t below, which would turn -1 into the largest possible size.
    if (length < 0) return quvo::fail(QUVO_ERR_RUNTIME, "Negative string length");
    return quvo::guard_status([&] {
        auto& a = quvo::string_array(handle, "set_element_string_len: array is not a string type");
        a.data()[quvo::flat_position(a, index)].assign(text, static_cast<std::size_t>(length));
    });
}

// Text is read up to its first zero byte, as in set_element_string. Nothing is written unless the
// index vector and the element type have both passed.
QUVO_API quvo_status_t set_element_string_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                                   const char* text) {
    if (handle == nullptr || indices == nullptr || text == nullptr)
        return quvo::fail(QUVO_ERR_NULL_POINTER, quvo::kNull);
    return quvo::guard_status(
        [&] {
            // The assignment goes through the returned pointer straight into the array's element.
            quvo::string_at_vector(handle, n_indices, indices, "set_element_string_multidim: array is not a string type")
                ->assign(text);
        },
        quvo::index_vector_policy());
}

}  // extern "C"
