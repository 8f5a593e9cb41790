/*
 * Resolves negative bounds against an axis of n elements: with n 10, start -2 becomes 8.
 */
#include "h5_slice.h"

namespace h5 {

Slice Slice::getFormattedSlice(std::int64_t n) const {
    Slice resolved;
    resolved.start = start < 0 ? start + n : start;
    std::int64_t end = stop.value_or(n);
    if (stop && end < 0) end += n;
    resolved.stop = end;
    resolved.step = step;
    return resolved;
}

}  // namespace h5
