// NaN-ignoring reductions, whole-array min and max, normalisation; each
// library function is looked up by name at the call.
#include "quvo/operations.h"

#include "expressions/result_check.h"
#include "quvocore.h"

#include <algorithm>

namespace quvo {

using detail::checkResult;
using detail::lookupNow;

namespace {

using AxisReduction = decltype(&::nanmean_variant_array);

// Reduces over the given axes, or over all of them when none are named. The pointer type comes
// from nanmean, so every function named here must share its signature.
ElementOrArray reduction(const ndarray& a, const char* function, const char* name,
                         const std::optional<std::vector<std::int64_t>>& axes) {
    const std::int64_t ndim = a.ndim();
    std::vector<std::int64_t> list;
    if (axes) {
        list = *axes;
    } else {
        for (std::int64_t i = 0; i < ndim; ++i) list.push_back(i);
    }
    // Sorting and removing duplicates makes the length comparable with ndim: on a 2-D array, {0,
    // 0} becomes {0} and is not mistaken for a full reduction, while {1, 0, 1} becomes {0, 1} and
    // is one.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());

    const auto fn = lookupNow<AxisReduction>(function);
    ndarray result =
        checkResult(fn(a.handle(), list.data(), static_cast<int32_t>(list.size())), name);
    // With every axis reduced a single value is left, so it is returned as an element; otherwise
    // the array is.
    if (static_cast<std::int64_t>(list.size()) == ndim) {
        Element e = result.flat[0];
        return std::visit([](auto&& v) -> ElementOrArray { return std::move(v); }, std::move(e));
    }
    return result;
}

// Callers pass no axes, so the list length equals ndim and an element comes back; the throw guards
// that assumption.
Element single(const ElementOrArray& r) {
    return std::visit(
        [](const auto& v) -> Element {
            if constexpr (std::is_same_v<std::decay_t<decltype(v)>, ndarray>)
                throw std::logic_error("a full reduction gave an array");
            else
                return v;
        },
        r);
}

// The library answers with an array whose first element is the value. The pointer type is that of
// min, which max must match.
Element wholeArray(const ndarray& a, const char* function, const char* name) {
    const auto fn = lookupNow<decltype(&::min_variant_array)>(function);
    return checkResult(fn(a.handle()), name).flat[0];
}

}  // namespace

Element nanmin(const ndarray& a) {
    return single(reduction(a, "nanmin_variant_array", "nanmin", std::nullopt));
}

Element nanmax(const ndarray& a) {
    return single(reduction(a, "nanmax_variant_array", "nanmax", std::nullopt));
}

ElementOrArray nanmean(const ndarray& a, const std::optional<std::vector<std::int64_t>>& axes) {
    return reduction(a, "nanmean_variant_array", "nanmean", axes);
}

Element min(const ndarray& a) {
    return wholeArray(a, "min_variant_array", "min");
}

Element max(const ndarray& a) {
    return wholeArray(a, "max_variant_array", "max");
}

ndarray normalize(const ndarray& a) {
    const auto fn = lookupNow<decltype(&::normalize_variant_array)>("normalize_variant_array");
    return checkResult(fn(a.handle()), "normalize");
}

}  // namespace quvo
