// Element-wise addition, subtraction, multiplication and division with broadcasting.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_status_t add_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("add_arrays"); }

QUVO_API quvo_status_t subtract_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("subtract_arrays"); }

QUVO_API quvo_status_t multiply_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("multiply_arrays"); }

QUVO_API quvo_status_t divide_arrays(quvo_handle_t, quvo_handle_t, quvo_handle_t*) { return quvo::not_implemented("divide_arrays"); }

}  // extern "C"
