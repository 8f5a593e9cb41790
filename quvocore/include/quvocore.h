/*
 * quvocore: n-dimensional arrays of seven element types behind a C interface.
 *
 * Every array lives inside the library and is reached through an opaque handle.
 * A handle returned by any function belongs to the caller, who releases it with
 * free_array exactly once. Texts handed out (array_to_string, get_element_string,
 * get_element_string_multidim) are released with free_string.
 *
 * Failures: a function with a status result returns a negative quvo_status_t;
 * a function with a handle result returns NULL. In both cases the calling
 * thread's last-error record holds the code and a message. The record is per
 * thread; no lock is taken anywhere and no thread is started.
 *
 * Successful calls clear the record, except the reductions, normalisation,
 * histograms and Fourier transforms (the *_variant_array functions other than
 * slicing, axis swap and transposition, and histogram_count_lin_bins), which
 * leave it as it was.
 */
#ifndef QUVOCORE_H
#define QUVOCORE_H

#include <stdint.h>

#if defined(QUVOCORE_BUILD)
#  if defined(_WIN32)
#    define QUVO_API __declspec(dllexport)
#  else
#    define QUVO_API __attribute__((visibility("default")))
#  endif
#else
#  if defined(_WIN32)
#    define QUVO_API __declspec(dllimport)
#  else
#    define QUVO_API
#  endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque array handle. */
typedef void* quvo_handle_t;

/* Status of every function with a status result (32-bit signed). */
typedef int32_t quvo_status_t;
enum {
    QUVO_OK = 0,
    QUVO_ERR_INVALID_ARG = -1,
    QUVO_ERR_MEMORY_ALLOCATION = -2,
    QUVO_ERR_DIMENSION_MISMATCH = -3, /* reserved; never reported */
    QUVO_ERR_TYPE_MISMATCH = -4,
    QUVO_ERR_OUT_OF_BOUNDS = -5,
    QUVO_ERR_RUNTIME = -6,
    QUVO_ERR_NULL_POINTER = -7
};

/* Element type codes, as written by get_dtype. */
enum {
    QUVO_DTYPE_FLOAT32 = 0,
    QUVO_DTYPE_FLOAT64 = 1,
    QUVO_DTYPE_COMPLEX64 = 2,  /* real part then imaginary part, binary32 each */
    QUVO_DTYPE_COMPLEX128 = 3, /* real part then imaginary part, binary64 each */
    QUVO_DTYPE_INT32 = 4,
    QUVO_DTYPE_INT64 = 5,
    QUVO_DTYPE_STRING = 6      /* byte strings of any length, zero bytes allowed */
};

/* Which direction of a Fourier transform pair carries the 1/N scaling.
 * Passed as a plain 32-bit value; any other value scales by 1 both ways. */
typedef int32_t fft_norm_mode;
enum {
    FFT_NORM_FORWARD = 0,
    FFT_NORM_BACKWARD = 1,
    FFT_NORM_ORTHO = 2
};

/* ---- Last error ---------------------------------------------------------- */
QUVO_API int32_t get_last_error_code(void);
/* Owned by the library; copy it before the next call on this thread. Never NULL. */
QUVO_API const char* get_last_error_message(void);
QUVO_API void clear_last_error(void);

/* ---- Creation and release ------------------------------------------------ */
QUVO_API quvo_status_t create_float32_array(int32_t ndim, const int64_t* shape, float fill, quvo_handle_t* out);
QUVO_API quvo_status_t create_float64_array(int32_t ndim, const int64_t* shape, double fill, quvo_handle_t* out);
QUVO_API quvo_status_t create_complex64_array(int32_t ndim, const int64_t* shape, float fill_real, float fill_imag,
                                              quvo_handle_t* out);
QUVO_API quvo_status_t create_complex128_array(int32_t ndim, const int64_t* shape, double fill_real, double fill_imag,
                                               quvo_handle_t* out);
QUVO_API quvo_status_t create_int32_array(int32_t ndim, const int64_t* shape, int32_t fill, quvo_handle_t* out);
QUVO_API quvo_status_t create_int64_array(int32_t ndim, const int64_t* shape, int64_t fill, quvo_handle_t* out);
QUVO_API quvo_status_t create_string_array(int32_t ndim, const int64_t* shape, quvo_handle_t* out);
QUVO_API quvo_status_t free_array(quvo_handle_t handle);
/* Releases a text handed out by the library; NULL is accepted. */
QUVO_API void free_string(char* text);

/* ---- Element access ------------------------------------------------------ */
QUVO_API quvo_status_t get_element_float64(quvo_handle_t handle, int64_t index, double* out);
QUVO_API quvo_status_t get_element_int64(quvo_handle_t handle, int64_t index, int64_t* out);
QUVO_API quvo_status_t get_element_complex128(quvo_handle_t handle, int64_t index, double* out_real, double* out_imag);
QUVO_API quvo_status_t set_element_float64(quvo_handle_t handle, int64_t index, double value);
QUVO_API quvo_status_t set_element_int64(quvo_handle_t handle, int64_t index, int64_t value);
QUVO_API quvo_status_t set_element_complex128(quvo_handle_t handle, int64_t index, double value_real,
                                              double value_imag);
QUVO_API quvo_status_t get_element_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                            double* out);
QUVO_API quvo_status_t set_element_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                            double value);
QUVO_API quvo_status_t get_element_string(quvo_handle_t handle, int64_t index, char** out_text, int32_t* out_length);
QUVO_API quvo_status_t get_element_string_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                                   char** out_text, int32_t* out_length);
QUVO_API quvo_status_t set_element_string(quvo_handle_t handle, int64_t index, const char* text);
QUVO_API quvo_status_t set_element_string_len(quvo_handle_t handle, int64_t index, const char* text, int64_t length);
QUVO_API quvo_status_t set_element_string_multidim(quvo_handle_t handle, int32_t n_indices, const int64_t* indices,
                                                   const char* text);

/* ---- Metadata and data pointers ------------------------------------------ */
QUVO_API quvo_status_t get_dtype(quvo_handle_t handle, int32_t* out);
QUVO_API quvo_status_t get_ndim(quvo_handle_t handle, int32_t* out);
QUVO_API quvo_status_t get_size(quvo_handle_t handle, int32_t* out);
/* Writes exactly ndim extents; size the buffer with get_ndim. */
QUVO_API quvo_status_t get_shape(quvo_handle_t handle, int64_t* out);
/* Borrowed pointers to the contiguous row-major storage, valid until free_array;
 * NULL for an array without elements. */
QUVO_API quvo_status_t get_data_pointer_float32(quvo_handle_t handle, float** out);
QUVO_API quvo_status_t get_data_pointer_float64(quvo_handle_t handle, double** out);
QUVO_API quvo_status_t get_data_pointer_complex64(quvo_handle_t handle, float** out);
QUVO_API quvo_status_t get_data_pointer_complex128(quvo_handle_t handle, double** out);
QUVO_API quvo_status_t get_data_pointer_int32(quvo_handle_t handle, int32_t** out);
QUVO_API quvo_status_t get_data_pointer_int64(quvo_handle_t handle, int64_t** out);

/* ---- Content hash and text form ------------------------------------------ */
QUVO_API quvo_status_t hash_array(quvo_handle_t handle, uint64_t* out_hash);
QUVO_API quvo_status_t array_to_string(quvo_handle_t handle, char** out_text, int32_t* out_length);
QUVO_API quvo_status_t print_array(quvo_handle_t handle);

/* ---- Reshape, slicing and slice assignment ------------------------------- */
/* One (start, stop, step) triple per leading axis; start == stop selects the
 * single position start and drops the axis. */
QUVO_API quvo_status_t reshape_array(quvo_handle_t handle, const int64_t* shape, int32_t ndim);
QUVO_API quvo_handle_t slice_variant_array(quvo_handle_t handle, const int64_t* starts, const int64_t* stops,
                                           const int64_t* steps, int32_t ndim);
QUVO_API quvo_status_t assign_array_to_slice(quvo_handle_t target, quvo_handle_t source, const int64_t* starts,
                                             const int64_t* stops, const int64_t* steps, int32_t ndim);
QUVO_API quvo_status_t assign_scalar_to_slice(quvo_handle_t target, double value, const int64_t* starts,
                                              const int64_t* stops, const int64_t* steps, int32_t ndim);

/* ---- Axis swap and transposition ----------------------------------------- */
QUVO_API quvo_handle_t swapaxes_variant_array(quvo_handle_t handle, int32_t axis1, int32_t axis2);
QUVO_API quvo_handle_t transpose_variant_array(quvo_handle_t handle);

/* ---- Element-wise binary operations (broadcasting) ----------------------- */
QUVO_API quvo_status_t add_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);
QUVO_API quvo_status_t subtract_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);
QUVO_API quvo_status_t multiply_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);
QUVO_API quvo_status_t divide_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);
QUVO_API quvo_status_t pow_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);
QUVO_API quvo_status_t atan2_arrays(quvo_handle_t a, quvo_handle_t b, quvo_handle_t* out);

/* ---- Element-wise unary functions (float64 results) ---------------------- */
QUVO_API quvo_status_t abs_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t sqrt_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t log_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t log10_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t exp_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t sin_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t cos_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t real_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t imag_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t angle_array(quvo_handle_t input, quvo_handle_t* out);
QUVO_API quvo_status_t complex_rotate_array(quvo_handle_t input, double angle_rad, quvo_handle_t* out);

/* ---- Whole-array reductions (shape {1} results) -------------------------- */
QUVO_API quvo_handle_t min_variant_array(quvo_handle_t input);
QUVO_API quvo_handle_t max_variant_array(quvo_handle_t input);
QUVO_API quvo_handle_t mean_variant_array(quvo_handle_t input);
QUVO_API quvo_handle_t std_variant_array(quvo_handle_t input);
QUVO_API quvo_handle_t variance_variant_array(quvo_handle_t input);

/* ---- Normalisation ------------------------------------------------------- */
QUVO_API quvo_handle_t normalize_variant_array(quvo_handle_t input);

/* ---- NaN-ignoring reductions along axes ---------------------------------- */
/* axes: n_axes axis numbers (low 32 bits used, negative counts from the end),
 * strictly ascending after that; may be NULL when n_axes is 0. */
QUVO_API quvo_handle_t nanmax_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes);
QUVO_API quvo_handle_t nanmin_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes);
QUVO_API quvo_handle_t nanmean_variant_array(quvo_handle_t input, const int64_t* axes, int32_t n_axes);

/* ---- Histograms (float64 results) ---------------------------------------- */
QUVO_API quvo_handle_t histogram_count_lin_bins(quvo_handle_t input, double min, double max, int32_t nbins);
QUVO_API quvo_handle_t histogram_bin_edges_variant_array(quvo_handle_t input, int32_t nbins);
QUVO_API quvo_handle_t histogram_count_variant_array(quvo_handle_t input, quvo_handle_t bin_edges);

/* ---- Fourier transforms --------------------------------------------------- */
QUVO_API quvo_handle_t fft_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t ifft_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t rfft_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t irfft_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t fft2_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t ifft2_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t rfft2_variant_array(quvo_handle_t input, fft_norm_mode norm);
QUVO_API quvo_handle_t irfft2_variant_array(quvo_handle_t input, fft_norm_mode norm);

#ifdef __cplusplus
}
#endif

#endif /* QUVOCORE_H */
