// Content hash and text form.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_status_t hash_array(quvo_handle_t, uint64_t*) { return quvo::not_implemented("hash_array"); }

QUVO_API quvo_status_t array_to_string(quvo_handle_t, char**, int32_t*) { return quvo::not_implemented("array_to_string"); }

QUVO_API quvo_status_t print_array(quvo_handle_t) { return quvo::not_implemented("print_array"); }

}  // extern "C"
