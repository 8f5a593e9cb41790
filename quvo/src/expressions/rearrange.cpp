// Axis swap.
#include "quvo/operations.h"

#include "expressions/result_check.h"

namespace quvo {

// Swaps two axes through the math binding, which already counted the handle, hence wrapResult.
ndarray swapaxes(const ndarray& a, int axis1, int axis2) {
    return detail::wrapResult(detail::math().swapAxes(a.handle(), axis1, axis2), "swapaxes");
}

}  // namespace quvo
