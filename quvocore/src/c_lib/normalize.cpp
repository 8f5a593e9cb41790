// Rescaling to the array's own value range.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_handle_t normalize_variant_array(quvo_handle_t) { return quvo::not_implemented_null("normalize_variant_array"); }

}  // extern "C"
