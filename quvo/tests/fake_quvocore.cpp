// A stand-in for quvocore with the same exports (optionally without
// divide_arrays), whose answers the binding tests control and count: string
// elements as null or heap texts, free_string calls, live arrays, type queries,
// and refused arithmetic.
#define QUVOCORE_BUILD
#include "quvocore.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Implements the quvocore exports over a small heap record that holds a type code and a shape but
// no element data. The create functions all go through make, which counts the record as live, and
// free_array deletes it and takes it off the count. The queries answer from that record, while
// most other operations fail through refuse or refuseNull, which leave a text for
// get_last_error_message. The counters and the string mode belong to the whole process, whereas
// the last error is kept per thread. A test reads the counters and sets the mode through the
// exports whose names start with fake_.
struct FakeArray {
    int32_t dtype;
    std::vector<int64_t> shape;
};

// An empty text means that no error is pending; get_last_error_code derives its answer from that.
// Being per thread, a refusal on one thread does not show in another's message.
thread_local std::string gLastError;
// Counted in free_string and never reset, so a test takes a starting value and compares
// differences.
int gFreeStringCalls = 0;
// Raised in make and lowered in free_array, even when that release goes on to report a failure.
// Zero therefore means that every record has been deleted.
int gLiveArrays = 0;
// Lets a test tell a type the binding remembered from one it had to ask for.
int gDtypeCalls = 0;
int gStringMode = 0;  // 0: get_element_string hands out null, 1: a heap copy of "fake"

// Stores the text and hands the code back, so an export can fail in a single return statement. The
// code itself is not stored.
quvo_status_t refuse(quvo_status_t code, const char* message) {
    gLastError = message;
    return code;
}

// For exports that return a handle: null is their only sign of failure, and the stored text is the
// only detail a caller can get.
quvo_handle_t refuseNull(const char* message) {
    gLastError = message;
    return nullptr;
}

// The copy comes from malloc because free_string passes it to std::free. The reported length
// leaves out the terminator: "fake" gives 4, with 5 bytes allocated.
char* heapText(const char* text, int32_t* length) {
    const std::size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    std::memcpy(p, text, n + 1);
    *length = static_cast<int32_t>(n);
    return p;
}

// The pointers are checked before use; a null shape passes only if ndim asks for no extents. The
// out handle is written on success only. Extents are not validated, and fill values never get
// here, since the record has no place for them.
quvo_status_t make(int32_t dtype, int32_t ndim, const int64_t* shape, quvo_handle_t* out) {
    if (!out || (ndim > 0 && !shape)) return refuse(QUVO_ERR_NULL_POINTER, "Null pointer provided");
    *out = new FakeArray{dtype, std::vector<int64_t>(shape, shape + ndim)};
    ++gLiveArrays;
    // A successful creation wipes an earlier failure text. Successful queries and releases leave
    // it standing.
    gLastError.clear();
    return QUVO_OK;
}

// Does not check for null, so the handle must be one from make that has not been freed; free_array
// tests for null before it comes here.
FakeArray& arr(quvo_handle_t h) {
    return *static_cast<FakeArray*>(h);
}

}  // namespace

extern "C" {

// Controls of the tests.
QUVO_API int fake_free_string_calls(void) {
    return gFreeStringCalls;
}
QUVO_API int fake_live_arrays(void) {
    return gLiveArrays;
}
QUVO_API int fake_dtype_calls(void) {
    return gDtypeCalls;
}
// The mode stays set until the next call, so a test that reads string elements has to choose it
// first. Any value other than 1 acts like 0.
QUVO_API void fake_set_string_mode(int mode) {
    gStringMode = mode;
}

// Reports -6 for any stored text, even if the refusal itself returned another status, as
// add_arrays does.
QUVO_API int32_t get_last_error_code(void) {
    return gLastError.empty() ? 0 : -6;
}
// The pointer leads into this thread's string. A later refusal, clear or successful creation can
// change it, so the caller must copy the text before going on.
QUVO_API const char* get_last_error_message(void) {
    return gLastError.c_str();
}
QUVO_API void clear_last_error(void) {
    gLastError.clear();
}

// The create functions differ only in the type code they pass on, 0 to 6 in the order below. The
// fill value is left unnamed because it is dropped.
QUVO_API quvo_status_t create_float32_array(int32_t n, const int64_t* s, float, quvo_handle_t* o) {
    return make(0, n, s, o);
}
QUVO_API quvo_status_t create_float64_array(int32_t n, const int64_t* s, double, quvo_handle_t* o) {
    return make(1, n, s, o);
}
QUVO_API quvo_status_t create_complex64_array(int32_t n, const int64_t* s, float, float,
                                              quvo_handle_t* o) {
    return make(2, n, s, o);
}
QUVO_API quvo_status_t create_complex128_array(int32_t n, const int64_t* s, double, double,
                                               quvo_handle_t* o) {
    return make(3, n, s, o);
}
QUVO_API quvo_status_t create_int32_array(int32_t n, const int64_t* s, int32_t, quvo_handle_t* o) {
    return make(4, n, s, o);
}
QUVO_API quvo_status_t create_int64_array(int32_t n, const int64_t* s, int64_t, quvo_handle_t* o) {
    return make(5, n, s, o);
}
QUVO_API quvo_status_t create_string_array(int32_t n, const int64_t* s, quvo_handle_t* o) {
    return make(6, n, s, o);
}

QUVO_API quvo_status_t free_array(quvo_handle_t h) {
    if (!h) return refuse(QUVO_ERR_NULL_POINTER, "Null handle provided");
    // Has to be read before the delete, because the shape goes away with the record.
    const bool refused = arr(h).shape == std::vector<int64_t>{13, 13};
    delete static_cast<FakeArray*>(h);
    --gLiveArrays;
    // Arrays of shape 13 x 13 are gone, but their release reports a failure.
    if (refused) return refuse(QUVO_ERR_RUNTIME, "fake release refused");
    return QUVO_OK;
}

// Counts a null as well, which std::free ignores, so a needless call for a null text still shows
// in the count.
QUVO_API void free_string(char* text) {
    ++gFreeStringCalls;
    std::free(text);
}

QUVO_API quvo_status_t get_dtype(quvo_handle_t h, int32_t* out) {
    ++gDtypeCalls;
    *out = arr(h).dtype;
    return QUVO_OK;
}
QUVO_API quvo_status_t get_ndim(quvo_handle_t h, int32_t* out) {
    *out = static_cast<int32_t>(arr(h).shape.size());
    return QUVO_OK;
}
QUVO_API quvo_status_t get_size(quvo_handle_t h, int32_t* out) {
    // Starting at 1 makes an empty shape count as one element; {2, 3} gives 6.
    int64_t n = 1;
    for (auto e : arr(h).shape) n *= e;
    *out = static_cast<int32_t>(n);
    return QUVO_OK;
}
// The caller must provide room for as many entries as get_ndim reports, since the buffer's size is
// not passed in.
QUVO_API quvo_status_t get_shape(quvo_handle_t h, int64_t* out) {
    for (std::size_t i = 0; i < arr(h).shape.size(); ++i) out[i] = arr(h).shape[i];
    return QUVO_OK;
}

// Handle and index are ignored, so every element answers alike. A null text still comes with
// QUVO_OK: it is a success without text, not a failure.
QUVO_API quvo_status_t get_element_string(quvo_handle_t, int64_t, char** out, int32_t* length) {
    *out = gStringMode == 1 ? heapText("fake", length) : nullptr;
    // In mode 1 heapText has already set the length; only the null answer still needs one.
    if (gStringMode != 1) *length = 0;
    return QUVO_OK;
}
// Does not look at gStringMode. Its own text, "fake-md", shows that the binding took this export
// and not the flat one.
QUVO_API quvo_status_t get_element_string_multidim(quvo_handle_t, int32_t, const int64_t*,
                                                   char** out, int32_t* length) {
    *out = heapText("fake-md", length);
    return QUVO_OK;
}
// Only string arrays print; any other type fails, so the caller's fallback shows.
QUVO_API quvo_status_t array_to_string(quvo_handle_t h, char** out, int32_t* length) {
    // 6 is the code that create_string_array passes to make.
    if (arr(h).dtype != 6) return refuse(QUVO_ERR_RUNTIME, "fake cannot print numbers");
    *out = heapText("fake array", length);
    return QUVO_OK;
}

// Uses a code other than QUVO_ERR_RUNTIME, so a test can see that this very status reaches the
// exception.
QUVO_API quvo_status_t add_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) {
    return refuse(QUVO_ERR_TYPE_MISMATCH, "fake add refused");
}
QUVO_API quvo_status_t multiply_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) {
    return refuse(QUVO_ERR_RUNTIME, "fake multiply refused");
}
// A status outside the library's table.
QUVO_API quvo_status_t subtract_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) {
    // Bypasses refuse, so no text is stored and the last error stays as it was.
    return -42;
}
QUVO_API quvo_handle_t slice_variant_array(quvo_handle_t, const int64_t*, const int64_t*,
                                           const int64_t*, int32_t) {
    return refuseNull("fake slice refused");
}
QUVO_API quvo_handle_t nanmean_variant_array(quvo_handle_t, const int64_t*, int32_t) {
    return refuseNull("fake nanmean refused");
}

// Makes an export that fails with a text built from its own name: hash_array leaves "hash_array
// refused by the fake". The parameters need only types, as the body ignores them.
#define FAKE_STATUS(name, ...)                                         \
    QUVO_API quvo_status_t name(__VA_ARGS__) {                         \
        return refuse(QUVO_ERR_RUNTIME, #name " refused by the fake"); \
    }
// The same for exports that return a handle: the answer is null, and the text again names the
// export.
#define FAKE_HANDLE(name, ...)                           \
    QUVO_API quvo_handle_t name(__VA_ARGS__) {           \
        return refuseNull(#name " refused by the fake"); \
    }

// These exports have to exist even if no test calls them, because one missing name fails the whole
// binding, as the build without divide_arrays shows.
FAKE_STATUS(get_element_float64, quvo_handle_t, int64_t, double*)
FAKE_STATUS(get_element_int64, quvo_handle_t, int64_t, int64_t*)
FAKE_STATUS(get_element_complex128, quvo_handle_t, int64_t, double*, double*)
FAKE_STATUS(set_element_float64, quvo_handle_t, int64_t, double)
FAKE_STATUS(set_element_int64, quvo_handle_t, int64_t, int64_t)
FAKE_STATUS(set_element_complex128, quvo_handle_t, int64_t, double, double)
FAKE_STATUS(get_element_multidim, quvo_handle_t, int32_t, const int64_t*, double*)
FAKE_STATUS(set_element_multidim, quvo_handle_t, int32_t, const int64_t*, double)
FAKE_STATUS(set_element_string, quvo_handle_t, int64_t, const char*)
FAKE_STATUS(set_element_string_len, quvo_handle_t, int64_t, const char*, int64_t)
FAKE_STATUS(set_element_string_multidim, quvo_handle_t, int32_t, const int64_t*, const char*)
FAKE_STATUS(get_data_pointer_float32, quvo_handle_t, float**)
FAKE_STATUS(get_data_pointer_float64, quvo_handle_t, double**)
FAKE_STATUS(get_data_pointer_complex64, quvo_handle_t, float**)
FAKE_STATUS(get_data_pointer_complex128, quvo_handle_t, double**)
FAKE_STATUS(get_data_pointer_int32, quvo_handle_t, int32_t**)
FAKE_STATUS(get_data_pointer_int64, quvo_handle_t, int64_t**)
FAKE_STATUS(hash_array, quvo_handle_t, uint64_t*)
FAKE_STATUS(print_array, quvo_handle_t)
FAKE_STATUS(reshape_array, quvo_handle_t, const int64_t*, int32_t)
FAKE_STATUS(assign_array_to_slice, quvo_handle_t, quvo_handle_t, const int64_t*, const int64_t*,
            const int64_t*, int32_t)
FAKE_STATUS(assign_scalar_to_slice, quvo_handle_t, double, const int64_t*, const int64_t*,
            const int64_t*, int32_t)
FAKE_HANDLE(swapaxes_variant_array, quvo_handle_t, int32_t, int32_t)
FAKE_HANDLE(transpose_variant_array, quvo_handle_t)
#ifndef QUVO_FAKE_WITHOUT_DIVIDE
FAKE_STATUS(divide_arrays, quvo_handle_t, quvo_handle_t, quvo_handle_t*)
#endif
FAKE_STATUS(pow_arrays, quvo_handle_t, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(atan2_arrays, quvo_handle_t, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(abs_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(sqrt_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(log_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(log10_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(exp_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(sin_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(cos_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(real_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(imag_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(angle_array, quvo_handle_t, quvo_handle_t*)
FAKE_STATUS(complex_rotate_array, quvo_handle_t, double, quvo_handle_t*)
FAKE_HANDLE(min_variant_array, quvo_handle_t)
FAKE_HANDLE(max_variant_array, quvo_handle_t)
FAKE_HANDLE(mean_variant_array, quvo_handle_t)
FAKE_HANDLE(std_variant_array, quvo_handle_t)
FAKE_HANDLE(variance_variant_array, quvo_handle_t)
FAKE_HANDLE(normalize_variant_array, quvo_handle_t)
FAKE_HANDLE(nanmax_variant_array, quvo_handle_t, const int64_t*, int32_t)
FAKE_HANDLE(nanmin_variant_array, quvo_handle_t, const int64_t*, int32_t)
FAKE_HANDLE(histogram_count_lin_bins, quvo_handle_t, double, double, int32_t)
FAKE_HANDLE(histogram_bin_edges_variant_array, quvo_handle_t, int32_t)
FAKE_HANDLE(histogram_count_variant_array, quvo_handle_t, quvo_handle_t)
FAKE_HANDLE(fft_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(ifft_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(rfft_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(irfft_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(fft2_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(ifft2_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(rfft2_variant_array, quvo_handle_t, fft_norm_mode)
FAKE_HANDLE(irfft2_variant_array, quvo_handle_t, fft_norm_mode)

}  // extern "C"
