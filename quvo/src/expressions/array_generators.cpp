// Array generators; every result is float64.
#include "quvo/operations.h"

#include <cmath>
#include <stdexcept>

namespace quvo {

ndarray empty(const std::vector<std::int64_t>& shape) {
    return ndarray::fromShape(shape, DType::float64);
}

ndarray zeros(const std::vector<std::int64_t>& shape) {
    return empty(shape);
}

ndarray linspace(double start, double stop, std::int64_t count) {
    ndarray a = ndarray::fromShape({count}, DType::float64);
    // Evaluated in this order, so the last value is stop up to rounding.
    const double step = (stop - start) / static_cast<double>(count - 1);
    if (!std::isfinite(step) && std::isfinite(start) && std::isfinite(stop) && count > 1) {
        // Ends near the largest doubles (a histogram's edges over -1.7e308 .. 1.7e308): their
        // difference is no double, the difference of their halves is.
        const double halfStep = (stop / 2 - start / 2) / static_cast<double>(count - 1);
        for (std::int64_t i = 0; i < count; ++i) a.flat.set(i, 2 * (halfStep * static_cast<double>(i) + start / 2));
        return a;
    }
    for (std::int64_t i = 0; i < count; ++i) a.flat.set(i, step * static_cast<double>(i) + start);
    return a;
}

ndarray arange(std::int64_t n) {
    ndarray a = ndarray::fromShape({n}, DType::float64);
    for (std::int64_t i = 0; i < n; ++i) a.flat.set(i, static_cast<double>(i));
    return a;
}

ndarray asarray(const Value& value) {
    if (value.kind() == Value::Kind::array) return value.asArray();
    if (value.isNumber()) {
        if (value.kind() == Value::Kind::integer) return ndarray::fromList({value.toInt()});
        return ndarray::fromList({value.toDouble()});
    }
    throw std::runtime_error("Invalid data type");
}

}  // namespace quvo
