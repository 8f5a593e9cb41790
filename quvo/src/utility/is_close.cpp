#include "quvo/operations.h"

#include <cmath>
#include <stdexcept>

namespace quvo {

namespace {
constexpr double kRelativeTolerance = 1e-9;
constexpr double kAbsoluteTolerance = 0.0;
}  // namespace

bool isClose(double a, double b) {
    static_assert(kRelativeTolerance >= 0 && kAbsoluteTolerance >= 0,
                  "tolerances must be non-negative");
    // With an absolute tolerance of 0 the second test never holds; a = 0 gives
    // 0/0 or x/0 and is never close.
    return std::abs((a - b) / a) < kRelativeTolerance || std::abs(a - b) < kAbsoluteTolerance;
}

}  // namespace quvo
