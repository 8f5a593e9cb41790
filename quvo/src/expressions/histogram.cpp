// Histogram with linear bins.
#include "quvo/operations.h"

#include "expressions/result_check.h"
#include "quvocore.h"

#include <cmath>
#include <utility>

namespace quvo {

// Pairs the library's counts with nbins + 1 edges from linspace: 4 bins over 0 to 1 give the edges
// 0, 0.25, 0.5, 0.75 and 1.
std::pair<ndarray, ndarray> histogramLinBin(const ndarray& a, int nbins, double min, double max) {
    // Swapped before both uses, so edges and counts share the same limits.
    if (!std::isnan(min) && !std::isnan(max) && min > max) std::swap(min, max);
    ndarray edges = linspace(min, max, static_cast<std::int64_t>(nbins) + 1);
    const auto fn =
        detail::lookupNow<decltype(&::histogram_count_lin_bins)>("histogram_count_lin_bins");
    ndarray counts = detail::checkResult(fn(a.handle(), min, max, nbins), "histogramLinBin");
    return {std::move(counts), std::move(edges)};
}

}  // namespace quvo
