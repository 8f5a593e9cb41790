// Histograms: linear bins over a given range, bin edges from the data, counts against edges.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_handle_t histogram_count_lin_bins(quvo_handle_t, double, double, int32_t) { return quvo::not_implemented_null("histogram_count_lin_bins"); }

QUVO_API quvo_handle_t histogram_bin_edges_variant_array(quvo_handle_t, int32_t) { return quvo::not_implemented_null("histogram_bin_edges_variant_array"); }

QUVO_API quvo_handle_t histogram_count_variant_array(quvo_handle_t, quvo_handle_t) { return quvo::not_implemented_null("histogram_count_variant_array"); }

}  // extern "C"
