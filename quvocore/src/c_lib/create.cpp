// Element blocks, array creation from a shape and a fill value, and release of arrays
// and texts.
#include "internal.hpp"
#include "quvocore_blocks.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace quvo {

namespace {

// Blocks below 32 MiB come from malloc: once one of that size has been released, glibc
// keeps such blocks in its heap and hands them out again without new page faults. From
// 4 MiB they are advised for huge pages before their first write. From 32 MiB, where
// glibc maps and unmaps every block, the library maps its own, aligned to 2 MiB so
// that every page of it can be a huge one (quvocore_blocks.h, shared with the
// application).
constexpr std::size_t kAdvisedBlock = quvocore_blocks::kAdvisedBlock;
constexpr std::size_t kMappedBlock = std::size_t{32} << 20;

}  // namespace

void* allocate_block(std::size_t bytes, bool zeroed) {
    if (bytes == 0) bytes = 1;
    if (bytes < kMappedBlock) {
        void* p = zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        if (bytes >= kAdvisedBlock && !zeroed) quvocore_blocks::advise_huge_pages(p, bytes);
        return p;
    }
    return quvocore_blocks::map_huge_block(bytes);
}

void release_block(void* p, std::size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < kMappedBlock) {
        std::free(p);
        return;
    }
    quvocore_blocks::unmap_huge_block(p, bytes);
}

Shape checked_shape(std::int32_t ndim, const std::int64_t* shape, std::size_t elem_size) {
    if (ndim < 0) throw std::length_error("vector too long");
    Shape result(static_cast<std::size_t>(ndim));
    // Extents are unsigned counts: a negative one, or a product whose storage
    // does not fit 64 bits, would give an array whose shape and storage disagree.
    std::uint64_t count = 1;
    bool overflow = false;
    bool empty = false;
    for (std::int32_t i = 0; i < ndim; ++i) {
        if (shape[i] < 0) throw std::bad_array_new_length();
        const auto extent = static_cast<std::uint64_t>(shape[i]);
        result[static_cast<std::size_t>(i)] = static_cast<std::size_t>(extent);
        empty = empty || extent == 0;
        overflow = __builtin_mul_overflow(count, extent, &count) || overflow;
    }
    // A zero extent anywhere makes the array empty, whatever the others are.
    if (!empty) {
        std::uint64_t bytes = 0;
        if (overflow || __builtin_mul_overflow(count, static_cast<std::uint64_t>(elem_size), &bytes) ||
            bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
            throw std::bad_array_new_length();
    }
    return result;
}

namespace {

// A block of its own mapping reads as zeros already: filling it with zeros on one thread
// would only fault in and clear every page there, before the caller writes the real values
// (possibly on several threads, each faulting in its own pages).
template <class T>
Array<T> filled(const Shape& extents, const T& fill) {
    if constexpr (is_real_v<T>) {
        std::size_t n = 1;
        for (auto e : extents) n *= e;
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        if (n * sizeof(T) >= kMappedBlock && std::bit_cast<Bits>(fill) == 0) return Array<T>(extents);
    }
    return Array<T>(extents, fill);
}

template <class T>
quvo_status_t create(std::int32_t ndim, const std::int64_t* shape, const T& fill, quvo_handle_t* out) noexcept {
    if (shape == nullptr || out == nullptr) return fail(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    return guard_status([&] {
        Shape extents = checked_shape(ndim, shape, sizeof(T));
        ObjectPtr obj = make_object(filled(extents, fill));
        *out = obj.release();
    });
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_status_t create_float32_array(int32_t ndim, const int64_t* shape, float fill, quvo_handle_t* out) {
    return quvo::create<float>(ndim, shape, fill, out);
}

QUVO_API quvo_status_t create_float64_array(int32_t ndim, const int64_t* shape, double fill, quvo_handle_t* out) {
    return quvo::create<double>(ndim, shape, fill, out);
}

QUVO_API quvo_status_t create_complex64_array(int32_t ndim, const int64_t* shape, float fill_real, float fill_imag,
                                              quvo_handle_t* out) {
    return quvo::create<quvo::c64>(ndim, shape, quvo::c64(fill_real, fill_imag), out);
}

QUVO_API quvo_status_t create_complex128_array(int32_t ndim, const int64_t* shape, double fill_real, double fill_imag,
                                               quvo_handle_t* out) {
    return quvo::create<quvo::c128>(ndim, shape, quvo::c128(fill_real, fill_imag), out);
}

QUVO_API quvo_status_t create_int32_array(int32_t ndim, const int64_t* shape, int32_t fill, quvo_handle_t* out) {
    return quvo::create<std::int32_t>(ndim, shape, fill, out);
}

QUVO_API quvo_status_t create_int64_array(int32_t ndim, const int64_t* shape, int64_t fill, quvo_handle_t* out) {
    return quvo::create<std::int64_t>(ndim, shape, fill, out);
}

QUVO_API quvo_status_t create_string_array(int32_t ndim, const int64_t* shape, quvo_handle_t* out) {
    return quvo::create<std::string>(ndim, shape, std::string(), out);
}

QUVO_API quvo_status_t free_array(quvo_handle_t handle) {
    if (handle == nullptr) return quvo::fail(QUVO_ERR_NULL_POINTER, "Null handle provided");
    delete static_cast<quvo::ArrayObject*>(handle);
    quvo::clear_last_error_record();
    return QUVO_OK;
}

QUVO_API void free_string(char* text) { std::free(text); }

}  // extern "C"
