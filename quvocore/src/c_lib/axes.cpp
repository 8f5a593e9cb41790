// Axis swap and transposition.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_handle_t swapaxes_variant_array(quvo_handle_t, int32_t, int32_t) { return quvo::not_implemented_null("swapaxes_variant_array"); }

QUVO_API quvo_handle_t transpose_variant_array(quvo_handle_t) { return quvo::not_implemented_null("transpose_variant_array"); }

}  // extern "C"
