// Histograms: linear bins over a given range, bin edges from the data, counts
// against edges. Results are float64 arrays, counts included.
//
// NaN data are never counted. Counts are kept as 64-bit integers and widened
// at the end, so no bin stops counting at a float's integer limit. Ranges whose
// width overflows float64 are worked in halves, and every bin index is clamped
// to the bins that exist.
#include "internal.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>
#include <vector>

namespace quvo {
namespace {

constexpr const char* kNullInput = "Null array handle";
constexpr const char* kNotReal = "Complex types not supported for histogram operations";
constexpr const char* kEdgesNotReal = "Bin edges must be real-valued, not complex";

Array<double> to_result(const std::vector<std::uint64_t>& counts) {
    Array<double> r = Array<double>::from_shape({counts.size()});
    for (std::size_t i = 0; i < counts.size(); ++i) r.data()[i] = static_cast<double>(counts[i]);
    return r;
}

// ---- Linear bins over [lo, hi] ------------------------------------------------------

template <class T>
void count_linear(const T* x, std::size_t n, double lo, double hi, std::int32_t nbins,
                  std::vector<std::uint64_t>& counts) {
    std::uint64_t* c = counts.data();
    if (lo == hi) {
        for (std::size_t i = 0; i < n; ++i) c[0] += static_cast<double>(x[i]) == lo ? 1 : 0;
        return;
    }
    const double bins = static_cast<double>(nbins);
    const std::int32_t last = nbins - 1;
    // Position of v in bins; the caller has checked lo <= v <= hi, so it is >= 0.
    auto place = [&](double t) {
        return t >= bins ? last : static_cast<std::int32_t>(t);  // also clamps rounding up to nbins
    };
    const double width = hi - lo;
    if (std::isfinite(width)) {
        // (v - lo) * nbins / (hi - lo), as numpy places values: a reciprocal taken first puts
        // values on an edge one bin low (4 of 1..7 in 50 bins). The index is then checked
        // against the edges lo + k * (width / nbins) that the caller shows, so a value on an
        // edge lands in the bin that starts there.
        const double step = width / bins;
        auto edge = [&](std::int32_t k) { return step * static_cast<double>(k) + lo; };
        for (std::size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(x[i]);
            if (!(v >= lo && v <= hi)) continue;
            const double d = v - lo;
            const double scaled = d * bins;
            std::int32_t k = place(std::isfinite(scaled) ? scaled / width : d / width * bins);
            if (k > 0 && v < edge(k)) --k;
            else if (k < last && v >= edge(k + 1)) ++k;
            ++c[k];
        }
    } else {
        // The width overflows: halves of both ends are finite and so are their differences.
        const double half_width = hi * 0.5 - lo * 0.5;
        const double lo_half = lo * 0.5;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = static_cast<double>(x[i]);
            if (v >= lo && v <= hi) ++c[place((v * 0.5 - lo_half) / half_width * bins)];
        }
    }
}

// Large arrays are counted in parts on helper threads, each part into counts of its own that
// are added up after: the same counts as one pass (a large image's colour bar waited for it).
template <class T>
std::vector<std::uint64_t> count_linear_parts(const Array<T>& a, double lo, double hi, std::int32_t nbins) {
    constexpr std::size_t kPart = std::size_t{1} << 22;
    const std::size_t n = a.size();
    const std::size_t parts = std::min<std::size_t>(
        {4, (n + kPart - 1) / kPart, std::max(1u, std::thread::hardware_concurrency())});
    std::vector<std::vector<std::uint64_t>> counts(std::max<std::size_t>(parts, 1),
                                                   std::vector<std::uint64_t>(static_cast<std::size_t>(nbins), 0));
    auto part = [&](std::size_t p) {
        const std::size_t begin = n / counts.size() * p;
        const std::size_t end = p + 1 == counts.size() ? n : n / counts.size() * (p + 1);
        count_linear(a.data() + begin, end - begin, lo, hi, nbins, counts[p]);
    };
    std::vector<std::thread> helpers;
    std::size_t started = 1;
    for (; started < counts.size(); ++started) {
        try {
            helpers.emplace_back(part, started);
        } catch (const std::system_error&) {
            break;
        }
    }
    part(0);
    for (std::size_t p = started; p < counts.size(); ++p) part(p);  // those no helper took
    for (auto& t : helpers) t.join();
    for (std::size_t p = 1; p < counts.size(); ++p)
        for (std::size_t k = 0; k < counts[0].size(); ++k) counts[0][k] += counts[p][k];
    return std::move(counts[0]);
}

// ---- Edges from the data -------------------------------------------------------------

// hi - lo in float64, formed in the element type where that cannot overflow.
template <class T>
double difference(T lo, T hi) {
    if constexpr (std::is_same_v<T, std::int32_t>)
        return static_cast<double>(static_cast<std::int64_t>(hi) - static_cast<std::int64_t>(lo));
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return static_cast<double>(static_cast<__int128>(hi) - static_cast<__int128>(lo));
    else if constexpr (std::is_same_v<T, float>) {
        const float d = hi - lo;
        return std::isfinite(d) ? static_cast<double>(d) : static_cast<double>(hi) - static_cast<double>(lo);
    } else {
        return hi - lo;  // may be infinite; the caller works in halves then
    }
}

template <class T>
Array<double> bin_edges(const Array<T>& a, std::int32_t nbins) {
    const T* x = a.data();
    const std::size_t n = a.size();
    T lo = std::numeric_limits<T>::max();
    T hi = std::numeric_limits<T>::lowest();
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
        const T v = x[i];
        if constexpr (is_floating_v<T>) {
            if (std::isnan(v)) continue;
        }
        any = true;
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (!any) {
        // No countable element: the unit range, as numpy takes it.
        lo = T(0);
        hi = T(1);
    }
    if constexpr (is_floating_v<T>) {
        if (!std::isfinite(lo) || !std::isfinite(hi)) throw std::runtime_error("The range of the data is not finite");
    }
    const auto count = static_cast<std::size_t>(nbins);
    Array<double> r = Array<double>::from_shape({count + 1});
    double* e = r.data();
    const double divisor = nbins == 0 ? 1.0 : static_cast<double>(nbins);
    const double lo64 = static_cast<double>(lo);
    const double d = difference(lo, hi);
    if (std::isfinite(d)) {
        const double step = d / divisor;
        for (std::size_t i = 0; i < count; ++i)
            e[i] = static_cast<double>(from_double<T>(lo64 + static_cast<double>(i) * step));
    } else {
        // float64 data spanning more than the float64 range: two half steps never overflow.
        const double half_step = (static_cast<double>(hi) * 0.5 - lo64 * 0.5) / divisor;
        for (std::size_t i = 0; i < count; ++i) {
            const double k = static_cast<double>(i) * half_step;
            e[i] = (lo64 + k) + k;
        }
    }
    e[count] = count == 0 ? lo64 : static_cast<double>(hi);
    return r;
}

// ---- Counts against edges -------------------------------------------------------------

// Edge i <= v < edge i + 1; the last bin also takes its closing edge. The data
// are visited in ascending order with a bin index that only moves forward.
std::vector<std::uint64_t> count_against(std::vector<double>& values, const Array<double>& edges) {
    const double* e = edges.data();
    const std::size_t nb = edges.size() - 1;
    std::vector<std::uint64_t> counts(nb, 0);
    std::sort(values.begin(), values.end());
    std::size_t bin = 0;
    for (const double v : values) {
        if (v < e[0]) continue;
        if (v > e[nb]) break;
        while (bin < nb - 1 && v >= e[bin + 1]) ++bin;
        ++counts[bin];
    }
    return counts;
}

}  // namespace
}  // namespace quvo

extern "C" {

QUVO_API quvo_handle_t histogram_count_lin_bins(quvo_handle_t input, double min, double max, int32_t nbins) {
    using namespace quvo;
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, kNullInput);
    if (nbins <= 0) return fail_null(QUVO_ERR_INVALID_ARG, "nbins must be positive");
    if (!std::isfinite(min) || !std::isfinite(max)) return fail_null(QUVO_ERR_INVALID_ARG, "min and max must be finite");
    if (min > max) std::swap(min, max);
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (!is_real_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, kNotReal);
            } else {
                return make_object(to_result(count_linear_parts(a, min, max, nbins)));
            }
        });
    });
}

QUVO_API quvo_handle_t histogram_bin_edges_variant_array(quvo_handle_t input, int32_t nbins) {
    using namespace quvo;
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, kNullInput);
    if (nbins < 0) return fail_null(QUVO_ERR_INVALID_ARG, "nbins must not be negative");
    return guard_handle(OnSuccess::keep_record, [&] {
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (!is_real_v<T>) throw Error(QUVO_ERR_TYPE_MISMATCH, kNotReal);
            else return make_object(bin_edges(a, nbins));
        });
    });
}

QUVO_API quvo_handle_t histogram_count_variant_array(quvo_handle_t input, quvo_handle_t bin_edges) {
    using namespace quvo;
    if (input == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, kNullInput);
    if (bin_edges == nullptr) return fail_null(QUVO_ERR_NULL_POINTER, "Null bin_edges handle");
    return guard_handle(OnSuccess::keep_record, [&] {
        const Array<double> edges = visit(bin_edges, [&]<class E>(const Array<E>& e) -> Array<double> {
            if constexpr (!is_real_v<E>) throw std::runtime_error(kEdgesNotReal);
            else return to_float64(e);
        });
        return visit(input, [&]<class T>(const Array<T>& a) -> ObjectPtr {
            if constexpr (!is_real_v<T>) {
                throw Error(QUVO_ERR_TYPE_MISMATCH, kNotReal);
            } else {
                if (edges.size() < 2) throw Error(QUVO_ERR_INVALID_ARG, "bin_edges must hold at least two edges");
                // The data as float64 without NaN: a NaN has no place in the ascending order.
                std::vector<double> values;
                values.reserve(a.size());
                for (std::size_t i = 0; i < a.size(); ++i) {
                    const double v = static_cast<double>(a.data()[i]);
                    if (!std::isnan(v)) values.push_back(v);
                }
                return make_object(to_result(count_against(values, edges)));
            }
        });
    });
}

}  // extern "C"
