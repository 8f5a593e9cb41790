// An immutable list of 64-bit floats that every copy shares.
//
// The coordinates of a dimension are the same for every result of a plot: the worker's cache,
// each result and the axis menu hold one array of them instead of a copy each (80 MB for a
// coordinate of 10^7 values, copied into fresh pages on every zoom step). Nothing changes the
// values once made, and the count is atomic, so copies may cross threads and the last one may
// be dropped on either side.
#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace netcdf4_agent {

class SharedValues {
  public:
    using value_type = double;
    using iterator = const double*;
    using const_iterator = const double*;

    SharedValues() = default;
    // Takes the values over (no copy when moved in).
    SharedValues(std::vector<double> values)
        : values_(values.empty() ? nullptr
                                 : std::make_shared<const std::vector<double>>(std::move(values))) {}
    SharedValues(std::initializer_list<double> values) : SharedValues(std::vector<double>(values)) {}

    std::size_t size() const { return values_ ? values_->size() : 0; }
    bool empty() const { return size() == 0; }
    const double* data() const { return values_ ? values_->data() : nullptr; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size(); }
    double operator[](std::size_t i) const { return (*values_)[i]; }
    std::span<const double> span() const { return {data(), size()}; }
    // A copy of the values, for callers that want their own list.
    std::vector<double> toVector() const { return {begin(), end()}; }

    // Whether both hold the very same array (not merely equal values).
    bool sharesWith(const SharedValues& other) const {
        return values_ != nullptr && values_ == other.values_;
    }
    // How many holders the array has (0 without values).
    long useCount() const { return values_.use_count(); }

    // Equal values, element by element (as for std::vector, a NaN equals nothing).
    friend bool operator==(const SharedValues& a, const SharedValues& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SharedValues& a, const std::vector<double>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    std::shared_ptr<const std::vector<double>> values_;
};

}  // namespace netcdf4_agent
