// Element-wise functions: log10, abs, angle, real, imag, complexRotate.
#include "quvo/operations.h"

#include "expressions/result_check.h"

namespace quvo {

using detail::math;
using detail::wrapResult;

// The binding already refuses a null result; the check here is the group's own.
ndarray log10(const ndarray& a) {
    return wrapResult(math().log10Array(a.handle()), "log10");
}
ndarray abs(const ndarray& a) {
    return wrapResult(math().absArray(a.handle()), "abs");
}
ndarray angle(const ndarray& a) {
    return wrapResult(math().angleArray(a.handle()), "angle");
}
ndarray real(const ndarray& a) {
    return wrapResult(math().realArray(a.handle()), "real");
}
ndarray imag(const ndarray& a) {
    return wrapResult(math().imagArray(a.handle()), "imag");
}

ndarray complexRotate(const ndarray& a, double angle) {
    return wrapResult(math().complexRotateArray(a.handle(), angle), "complexRotate");
}

}  // namespace quvo
