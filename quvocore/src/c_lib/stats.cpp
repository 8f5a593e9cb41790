// Whole-array minimum, maximum, mean, standard deviation and variance.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_handle_t min_variant_array(quvo_handle_t) { return quvo::not_implemented_null("min_variant_array"); }

QUVO_API quvo_handle_t max_variant_array(quvo_handle_t) { return quvo::not_implemented_null("max_variant_array"); }

QUVO_API quvo_handle_t mean_variant_array(quvo_handle_t) { return quvo::not_implemented_null("mean_variant_array"); }

QUVO_API quvo_handle_t std_variant_array(quvo_handle_t) { return quvo::not_implemented_null("std_variant_array"); }

QUVO_API quvo_handle_t variance_variant_array(quvo_handle_t) { return quvo::not_implemented_null("variance_variant_array"); }

}  // extern "C"
