#include "netcdf4_agent/engine/slice_reading.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>
#include <span>
#include <variant>

#include <quvo/operations.h>

#include "netcdf4_agent/engine/float64_view.h"
#include "netcdf4_agent/utility/errors.h"
#include "netcdf4_agent/utility/helper_threads.h"
#include "netcdf4_agent/utility/span_fraction.h"

namespace netcdf4_agent {

std::string variableReadPath(const PlotItem& item) {
    return item.datasetPath.empty() ? item.mainVariable.datasetName : item.datasetPath;
}

std::optional<std::string> errorVariableReadPath(const PlotItem& item) {
    const auto& name = item.mainVariable.datasetNameOfYErrVar;
    if (!name) return std::nullopt;
    if (!name->empty() && name->front() == '/') return *name;
    const std::string path = variableReadPath(item);
    const std::size_t slash = path.rfind('/');
    const std::string group =
        slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
    return group + *name;
}

quvo::ndarray toFloat64(const quvo::ndarray& values) {
    const quvo::DType type = values.dtype();
    if (type == quvo::DType::float64) return values;
    if (type == quvo::DType::string || quvo::isComplex(type)) {
        throw EngineError("Only real numbers can be converted to float64, not " +
                          std::string(quvo::dtypeName(type)));
    }
    const auto n = static_cast<std::size_t>(values.size());
    // Straight into the new array's storage: a vector first and then a copy wrote every
    // element twice, into fresh pages each time (a large image spent most of its load there).
    quvo::ndarray converted = quvo::ndarray::fromShape(values.shape(), quvo::DType::float64);
    double* out = std::get<double*>(converted.getDataPointer());
    // In blocks on helper threads: each faults in the fresh pages it writes (clearing them is
    // most of the cost).
    constexpr std::size_t kBlock = std::size_t{1} << 18;  // 2 MiB of output, one huge page
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::visit(
            [&](auto* p) {
                for (std::size_t b = next++; b * kBlock < n; b = next++) {
                    const std::size_t end = std::min(n, (b + 1) * kBlock);
                    for (std::size_t i = b * kBlock; i < end; ++i) out[i] = static_cast<double>(p[i]);
                }
            },
            values.getDataPointer());
    };
    runOnHelperThreads((n + kBlock - 1) / kBlock, work);
    return converted;
}

quvo::ndarray scaledToBaseUnit(const quvo::ndarray& values, double factor) {
    const quvo::DType type = values.dtype();
    if (type == quvo::DType::string) throw EngineError("A text array has no unit to scale");
    if (quvo::isComplex(type)) return values * factor;
    return toFloat64(values) * factor;
}

namespace {

template <class T>
bool isMark(T v, const std::vector<T>& marks) {
    for (const T m : marks)
        if (v == m) return true;
    return false;
}

// The mark as an element of type T, when one can equal it.
template <class T>
std::optional<T> markAs(const MissingMark& mark) {
    return std::visit(
        [](auto m) -> std::optional<T> {
            using M = decltype(m);
            if constexpr (std::is_floating_point_v<T>) {
                if constexpr (std::is_floating_point_v<M>)
                    if (std::isnan(m)) return std::nullopt;  // NaN is missing already
                return static_cast<T>(m);
            } else if constexpr (std::is_integral_v<M>) {
                if (!std::in_range<T>(m)) return std::nullopt;
                return static_cast<T>(m);
            } else {
                // Within [-2^digits, 2^digits) for signed types, [0, 2^digits) for unsigned.
                const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
                const double lowest = std::is_signed_v<T> ? -limit : 0.0;
                if (!(m >= lowest && m < limit) || m != std::trunc(m)) return std::nullopt;
                return static_cast<T>(m);
            }
        },
        mark);
}

template <class T>
std::vector<T> marksAs(const std::vector<MissingMark>& marks) {
    std::vector<T> out;
    for (const MissingMark& m : marks)
        if (const std::optional<T> own = markAs<T>(m)) out.push_back(*own);
    return out;
}

}  // namespace

quvo::ndarray withMissingAsNaN(quvo::ndarray array, const std::vector<MissingMark>& marks) {
    if (marks.empty()) return array;
    const quvo::DType type = array.dtype();
    if (type == quvo::DType::string || quvo::isComplex(type)) return array;
    const auto n = static_cast<std::size_t>(array.size());
    bool integerHit = false;
    std::visit(
        [&](auto* p) {
            using T = std::remove_pointer_t<decltype(p)>;
            const std::vector<T> own = marksAs<T>(marks);
            if (own.empty()) return;
            if constexpr (std::is_floating_point_v<T>) {
                // In blocks on helper threads: a large image is one pass of tens of millions.
                constexpr std::size_t kBlock = std::size_t{1} << 18;
                std::atomic<std::size_t> next{0};
                auto work = [&] {
                    for (std::size_t b = next++; b * kBlock < n; b = next++) {
                        const std::size_t end = std::min(n, (b + 1) * kBlock);
                        for (std::size_t i = b * kBlock; i < end; ++i)
                            if (isMark(p[i], own)) p[i] = std::numeric_limits<T>::quiet_NaN();
                    }
                };
                runOnHelperThreads((n + kBlock - 1) / kBlock, work);
            } else {
                for (std::size_t i = 0; i < n; ++i) {
                    if (isMark(p[i], own)) {
                        integerHit = true;
                        return;
                    }
                }
            }
        },
        array.getDataPointer());
    if (!integerHit) return array;
    quvo::ndarray converted = toFloat64(array);
    double* p = std::get<double*>(converted.getDataPointer());
    std::visit(
        [&](auto* original) {
            using T = std::remove_pointer_t<decltype(original)>;
            if constexpr (std::is_integral_v<T>) {
                const std::vector<T> own = marksAs<T>(marks);
                for (std::size_t i = 0; i < n; ++i)
                    if (isMark(original[i], own)) p[i] = std::numeric_limits<double>::quiet_NaN();
            }
        },
        array.getDataPointer());
    return converted;
}

std::vector<std::string> extractCategories(const quvo::ndarray& texts) {
    std::vector<std::string> labels;
    const std::int64_t n = texts.size();
    labels.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) labels.push_back(std::get<std::string>(texts.flat[i]));
    return labels;
}

namespace {

bool isPlaceholder(const PlotItem& item, const DimInfo& dim, const CacheManager& cache) {
    const CacheItem* cached = cache.item(item.filePath, dim.datasetName);
    return cached != nullptr && cached->isPlaceholderScale();
}

// The axis values of a coordinate as read: made once per cached read, then shared.
AxisValues makeAxisValues(const quvo::ndarray& coordinate, bool placeholder, double factor) {
    AxisValues axis;
    auto indices = [](std::size_t n) {
        std::vector<double> values(n);
        for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<double>(i);
        return values;
    };
    if (coordinate.dtype() == quvo::DType::string) {
        axis.categories = extractCategories(coordinate);
        axis.values = indices(axis.categories->size());
    } else if (placeholder) {
        axis.values = indices(static_cast<std::size_t>(coordinate.size()));
    } else if (coordinate.dtype() == quvo::DType::float64 && factor == 1.0) {
        // x times 1 is x: the cache's own array, shared (never changed in place), instead of a
        // copy as large as the coordinate (392 MB for a line of 4.9e7 points).
        const auto owner = std::make_shared<const quvo::ndarray>(coordinate);
        axis.values = SharedValues(owner, Float64View(*owner).span());
    } else if (coordinate.dtype() == quvo::DType::float64 && std::isfinite(factor)) {
        // Straight from the array's storage instead of element by element.
        axis.values = largeCopy(Float64View(coordinate).span(), factor);
    } else {
        axis.values = scaledToBaseUnit(coordinate, factor).asTypedList();  // fails for a bad factor
    }
    return axis;
}

}  // namespace

namespace {

// The extent of the variable along the dimension at position, as last looked at; none when
// the variable was not opened.
std::optional<std::int64_t> extentAlong(const PlotItem& item, std::size_t position, const CacheManager& cache) {
    const CacheItem* variable = cache.item(item.filePath, variableReadPath(item));
    if (variable == nullptr) return std::nullopt;
    // A writer's "__shape" ends the part that holds records.
    const auto& live = variable->liveShape();
    const std::vector<std::int64_t>& shape = live && !live->empty() ? *live : variable->dataset()->shape();
    if (position >= shape.size()) return std::nullopt;
    return shape[position];
}

// A coordinate shorter than its dimension (a writer extended the variable before it, or
// stopped between the two) goes on by its own last step, so that every row drawn has a place
// on the axis next to its neighbours: by index it would lie at 7 among values of 1.7e9. The
// step is the one between the last two finite values; without two of them it is 1.
std::vector<double> extendedByLastStep(std::vector<double> values, std::int64_t extent) {
    const auto n = static_cast<std::int64_t>(values.size());
    if (n >= extent) return values;
    std::int64_t last = n - 1;
    while (last >= 0 && !std::isfinite(values[static_cast<std::size_t>(last)])) --last;
    std::int64_t before = last - 1;
    while (before >= 0 && !std::isfinite(values[static_cast<std::size_t>(before)])) --before;
    const double end = last >= 0 ? values[static_cast<std::size_t>(last)] : -1.0;
    double step = 1.0;
    if (before >= 0) {
        step = spanPart(values[static_cast<std::size_t>(before)], end, static_cast<double>(last - before));
        if (!std::isfinite(step) || step == 0) step = 1.0;
    }
    values.reserve(static_cast<std::size_t>(extent));
    for (std::int64_t i = n; i < extent; ++i) values.push_back(end + static_cast<double>(i - last) * step);
    return values;
}

// For a dimension without a coordinate variable, netCDF's stand-in scale: the variable's own
// extent along it. The scale of an unlimited dimension stays at extent 0 (netCDF keeps the
// length with the variables), so it is never read for the length. None for other dimensions.
std::optional<std::int64_t> placeholderLength(std::int64_t plotId, const PlotItem& item, std::size_t position,
                                              CacheManager& cache) {
    const DimInfo& dim = item.allDimensions[position];
    if (!cache.isPlaceholderScale(plotId, item.filePath, dim.datasetName)) return std::nullopt;
    cache.followExtent(plotId, item.filePath, variableReadPath(item));
    return extentAlong(item, position, cache).value_or(0);
}

std::vector<double> indexValues(std::int64_t n) {
    std::vector<double> values(static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    return values;
}

}  // namespace

std::vector<AxisValues> fetchAxisData(std::int64_t plotId, const PlotItem& item,
                                      CacheManager& cache) {
    // A variable that a plain program extends carries no marks: its extent and those of its
    // coordinates are looked at again for every result, and what grew is read again.
    // Only what was read before can be stale; a dataset that cannot be read fails its own read
    // below, with its own message.
    auto follow = [&](const std::string& datasetName) {
        if (cache.item(item.filePath, datasetName) == nullptr) return;
        try {
            cache.followExtent(plotId, item.filePath, datasetName);
        } catch (const std::exception&) {
        }
    };
    follow(variableReadPath(item));
    for (const DimInfo& dim : item.allDimensions) follow(dim.datasetName);
    std::vector<AxisValues> axes;
    axes.reserve(item.allDimensions.size());
    for (std::size_t position = 0; position < item.allDimensions.size(); ++position) {
        const DimInfo& dim = item.allDimensions[position];
        if (const std::optional<std::int64_t> length = placeholderLength(plotId, item, position, cache)) {
            AxisValues axis;
            axis.values = indexValues(*length);
            axes.push_back(std::move(axis));
            continue;
        }
        try {
            AxisValues axis = cache.getAxisValues(
                plotId, item.filePath, dim.datasetName, dim.factor, [&](const quvo::ndarray& coordinate) {
                    return makeAxisValues(coordinate, isPlaceholder(item, dim, cache), dim.factor);
                });
            const std::optional<std::int64_t> extent = extentAlong(item, position, cache);
            if (extent && !axis.categories && static_cast<std::int64_t>(axis.values.size()) < *extent)
                axis.values = extendedByLastStep(axis.values.toVector(), *extent);
            axes.push_back(std::move(axis));
        } catch (const NoRecordsYet&) {
            // A live file before its first record: no coordinates yet. The variable's own read
            // says so, and registers the plot to be computed again once records arrive.
            axes.emplace_back();
        }
    }
    return axes;
}

std::pair<std::optional<std::vector<std::string>>, quvo::ndarray> _fetchCoordinate(
    std::int64_t plotId, const PlotItem& item, const DimInfo& dimInfo, CacheManager& cache) {
    const auto position = static_cast<std::size_t>(&dimInfo - item.allDimensions.data());
    if (position < item.allDimensions.size()) {
        if (const std::optional<std::int64_t> length = placeholderLength(plotId, item, position, cache))
            return {std::nullopt, quvo::arange(*length)};
    }
    const quvo::ndarray coordinate = cache.getData(plotId, item.filePath, dimInfo.datasetName);
    if (coordinate.dtype() == quvo::DType::string) {
        std::vector<std::string> labels = extractCategories(coordinate);
        const auto n = static_cast<std::int64_t>(labels.size());
        return {std::move(labels), quvo::arange(n)};
    }
    if (isPlaceholder(item, dimInfo, cache)) return {std::nullopt, quvo::arange(coordinate.size())};
    const std::optional<std::int64_t> extent =
        position < item.allDimensions.size() ? extentAlong(item, position, cache) : std::nullopt;
    if (extent && coordinate.size() < *extent) {
        quvo::ndarray scaled = scaledToBaseUnit(coordinate, dimInfo.factor);
        const Float64View view(scaled);
        return {std::nullopt, float64Array(extendedByLastStep({view.span().begin(), view.span().end()}, *extent))};
    }
    // x times 1 is x: the cache's own array saves a copy of a long coordinate (never change
    // it in place).
    if (coordinate.dtype() == quvo::DType::float64 && dimInfo.factor == 1.0) return {std::nullopt, coordinate};
    return {std::nullopt, scaledToBaseUnit(coordinate, dimInfo.factor)};
}

}  // namespace netcdf4_agent
