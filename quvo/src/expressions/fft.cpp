// Real-input FFTs and their frequency axis.
#include "quvo/operations.h"

#include "expressions/result_check.h"
#include "quvocore.h"

namespace quvo {

namespace {

// The library's FFT_NORM_BACKWARD: the forward transform is left unscaled.
constexpr fft_norm_mode kNormMode = FFT_NORM_BACKWARD;

ndarray transform(const ndarray& a, const char* function, const char* name) {
    const auto fn = detail::lookupNow<decltype(&::rfft_variant_array)>(function);
    return detail::checkResult(fn(a.handle(), kNormMode), name);
}

}  // namespace

ndarray rfft(const ndarray& a) {
    return transform(a, "rfft_variant_array", "rfft");
}

ndarray rfft2(const ndarray& a) {
    return transform(a, "rfft2_variant_array", "rfft2");
}

ndarray rFFTfreq(std::int64_t n, double d) {
    const std::int64_t m = n / 2;
    // One sample has the single frequency 0 (linspace of one value would be NaN).
    if (n == 1) return zeros({1});
    const double last =
        (n % 2 == 0) ? 0.5 / d : static_cast<double>(n - 1) * 0.5 / static_cast<double>(n) / d;
    return linspace(0.0, last, m + 1);
}

}  // namespace quvo
