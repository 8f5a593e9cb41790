// Fourier transforms over the last one or two axes.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_handle_t fft_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("fft_variant_array"); }

QUVO_API quvo_handle_t ifft_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("ifft_variant_array"); }

QUVO_API quvo_handle_t rfft_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("rfft_variant_array"); }

QUVO_API quvo_handle_t irfft_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("irfft_variant_array"); }

QUVO_API quvo_handle_t fft2_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("fft2_variant_array"); }

QUVO_API quvo_handle_t ifft2_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("ifft2_variant_array"); }

QUVO_API quvo_handle_t rfft2_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("rfft2_variant_array"); }

QUVO_API quvo_handle_t irfft2_variant_array(quvo_handle_t, fft_norm_mode) { return quvo::not_implemented_null("irfft2_variant_array"); }

}  // extern "C"
