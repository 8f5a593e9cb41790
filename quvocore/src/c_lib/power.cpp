// Element-wise power and two-argument arc tangent.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_status_t pow_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("pow_arrays"); }

QUVO_API quvo_status_t atan2_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("atan2_arrays"); }

}  // extern "C"
