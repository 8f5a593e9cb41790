// Element access by flat index and by index vector, numbers and strings.
// Not built yet: every export here answers QUVO_ERR_RUNTIME with
// "<name> is not implemented" (or a null handle with that record).
#include "internal.hpp"

extern "C" {

QUVO_API quvo_status_t get_element_float64(quvo_handle_t, int64_t, double*) { return quvo::not_implemented("get_element_float64"); }

QUVO_API quvo_status_t get_element_int64(quvo_handle_t, int64_t, int64_t*) { return quvo::not_implemented("get_element_int64"); }

QUVO_API quvo_status_t get_element_complex128(quvo_handle_t, int64_t, double*, double*) { return quvo::not_implemented("get_element_complex128"); }

QUVO_API quvo_status_t set_element_float64(quvo_handle_t, int64_t, double) { return quvo::not_implemented("set_element_float64"); }

QUVO_API quvo_status_t set_element_int64(quvo_handle_t, int64_t, int64_t) { return quvo::not_implemented("set_element_int64"); }

QUVO_API quvo_status_t set_element_complex128(quvo_handle_t, int64_t, double, double) { return quvo::not_implemented("set_element_complex128"); }

QUVO_API quvo_status_t get_element_multidim(quvo_handle_t, int32_t, const int64_t*, double*) { return quvo::not_implemented("get_element_multidim"); }

QUVO_API quvo_status_t set_element_multidim(quvo_handle_t, int32_t, const int64_t*, double) { return quvo::not_implemented("set_element_multidim"); }

QUVO_API quvo_status_t get_element_string(quvo_handle_t, int64_t, char**, int32_t*) { return quvo::not_implemented("get_element_string"); }

QUVO_API quvo_status_t get_element_string_multidim(quvo_handle_t, int32_t, const int64_t*, char**, int32_t*) { return quvo::not_implemented("get_element_string_multidim"); }

QUVO_API quvo_status_t set_element_string(quvo_handle_t, int64_t, const char*) { return quvo::not_implemented("set_element_string"); }

QUVO_API quvo_status_t set_element_string_len(quvo_handle_t, int64_t, const char*, int64_t) { return quvo::not_implemented("set_element_string_len"); }

QUVO_API quvo_status_t set_element_string_multidim(quvo_handle_t, int32_t, const int64_t*, const char*) { return quvo::not_implemented("set_element_string_multidim"); }

}  // extern "C"
