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
    SharedValues(std::vector<double> values) {
        if (values.empty()) return;
        auto owned = std::make_shared<const std::vector<double>>(std::move(values));
        data_ = owned->data();
        size_ = owned->size();
        values_ = std::move(owned);
    }
    SharedValues(std::initializer_list<double> values) : SharedValues(std::vector<double>(values)) {}
    // Values that live in another object (an array the worker's cache holds), kept alive by
    // owner instead of being copied: a heatmap's values are hundreds of megabytes.
    SharedValues(std::shared_ptr<const void> owner, std::span<const double> values)
        : values_(values.empty() ? nullptr : std::move(owner)),
          data_(values_ ? values.data() : nullptr),
          size_(values_ ? values.size() : 0) {}

    SharedValues(const SharedValues&) = default;
    SharedValues& operator=(const SharedValues&) = default;
    // A moved-from list is empty, as a moved-from vector would be.
    SharedValues(SharedValues&& other) noexcept
        : values_(std::move(other.values_)), data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)) {}
    SharedValues& operator=(SharedValues&& other) noexcept {
        values_ = std::move(other.values_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size() == 0; }
    const double* data() const { return data_; }
    const double* begin() const { return data(); }
    const double* end() const { return data() + size(); }
    double operator[](std::size_t i) const { return data_[i]; }
    std::span<const double> span() const { return {data(), size()}; }
    // A copy of the values, for callers that want their own list.
    std::vector<double> toVector() const { return {begin(), end()}; }

    // Whether both hold the very same array (not merely equal values).
    bool sharesWith(const SharedValues& other) const {
        return values_ != nullptr && values_ == other.values_ && data_ == other.data_;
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
    std::shared_ptr<const void> values_;  // the owner of the values
    const double* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace netcdf4_agent
