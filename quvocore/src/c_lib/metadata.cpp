// Element type, rank, element count and extents, and borrowed typed pointers
// to the storage.
#include "internal.hpp"

namespace quvo {
namespace {


// The null checks come first, so f can dereference both pointers. Some callbacks throw, as the one
// in get_size does, and this function is noexcept, so f has to run inside guard_status: an
// exception leaving this function would end the program.
template <class Out, class F>
quvo_status_t query(quvo_handle_t handle, Out* out, F&& f) noexcept {
    if (handle == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, kNull);
    return guard_status([&] { std::forward<F>(f)(object(handle)); });
}

// P is the pointer type handed out; T the one element type accepted.
template <class T, class P>
quvo_status_t data_pointer(quvo_handle_t handle, P** out, const char* refusal) noexcept {
    if (handle == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, kNull);
    ArrayObject& o = object(handle);
    // The element type must match exactly and nothing is converted: an int32 array asked for
    // float32 data gets the refusal, with *out left untouched.
    auto* a = std::get_if<Array<T>>(&o.data);
    if (a == nullptr) return fail(QUVO_ERR_TYPE_MISMATCH, refusal);
    // Arrays without elements have no storage block.
    *out = a->size() == 0 ? nullptr : reinterpret_cast<P*>(a->data());
    // This path does not go through guard_status, so it clears the error record itself, once *out
    // is set.
    clear_last_error_record();
    return QUVO_OK;
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t get_dtype(quvo_handle_t handle, int32_t* out) {
    return quvo::query(handle, out, [&](const quvo::ArrayObject& o) { *out = o.dtype(); });
}

QUVO_API quvo_status_t get_ndim(quvo_handle_t handle, int32_t* out) {
    return quvo::query(handle, out, [&](quvo::ArrayObject& o) {
        quvo::visit(o, [&](const auto& a) { *out = static_cast<int32_t>(a.dimension()); });
    });
}

// Writes *out only after the range check. An array of 2147483648 elements, one above the int32
// maximum, throws and leaves *out as it was.
QUVO_API quvo_status_t get_size(quvo_handle_t handle, int32_t* out) {
    return quvo::query(handle, out, [&](quvo::ArrayObject& o) {
        const std::size_t n = quvo::visit(o, [](const auto& a) { return a.size(); });
        // A truncated count would send callers past the end of the storage.
        if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            throw std::overflow_error("Array size exceeds the range of a 32-bit count");
        *out = static_cast<int32_t>(n);
    });
}

// No capacity is passed, so out must have room for as many entries as get_ndim reports. Rank 0
// writes nothing, yet out must still not be null.
QUVO_API quvo_status_t get_shape(quvo_handle_t handle, int64_t* out) {
    return quvo::query(handle, out, [&](quvo::ArrayObject& o) {
        quvo::visit(o, [&](const auto& a) {
            const auto& s = a.shape();
            for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<int64_t>(s[i]);
        });
    });
}

QUVO_API quvo_status_t get_data_pointer_float32(quvo_handle_t handle, float** out) {
    return quvo::data_pointer<float>(handle, out, "Array is not float32 type");
}

QUVO_API quvo_status_t get_data_pointer_float64(quvo_handle_t handle, double** out) {
    return quvo::data_pointer<double>(handle, out, "Array is not float64 type");
}

// The complex storage is handed out as float, two per element: an array for which get_size gives 3
// spans 6 floats.
QUVO_API quvo_status_t get_data_pointer_complex64(quvo_handle_t handle, float** out) {
    return quvo::data_pointer<quvo::c64>(handle, out, "Array is not complex64 type");
}

QUVO_API quvo_status_t get_data_pointer_complex128(quvo_handle_t handle, double** out) {
    return quvo::data_pointer<quvo::c128>(handle, out, "Array is not complex128 type");
}

QUVO_API quvo_status_t get_data_pointer_int32(quvo_handle_t handle, int32_t** out) {
    return quvo::data_pointer<std::int32_t>(handle, out, "Array is not int32 type");
}

QUVO_API quvo_status_t get_data_pointer_int64(quvo_handle_t handle, int64_t** out) {
    return quvo::data_pointer<std::int64_t>(handle, out, "Array is not int64 type");
}

}  // extern "C"
