// Index iterables: 0..n-1, and every index vector of a shape in row-major order.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace quvo {

// Both begin() and end() clamp the count, so Range(3) yields 0, 1, 2 while Range(-2) starts and
// ends at 0 and its loop body is skipped.
class Range {
  public:
    explicit Range(std::int64_t n) : n_(n) {}

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::int64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::int64_t*;
        using reference = std::int64_t;

        iterator() = default;
        iterator(std::int64_t value, std::int64_t end) : value_(value), end_(end) {}
        std::int64_t operator*() const { return value_; }
        iterator& operator++() {
            ++value_;
            return *this;
        }
        iterator operator++(int) {
            iterator old = *this;
            ++value_;
            return old;
        }
        // Only the position is compared, so a loop stops as soon as value_ reaches the count held
        // by end().
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.value_ == b.value_;
        }

      private:
        std::int64_t value_ = 0;
        std::int64_t end_ = 0;
    };

    // A count of 0 or less yields nothing.
    iterator begin() const { return {0, n_ < 0 ? 0 : n_}; }
    iterator end() const { return {n_ < 0 ? 0 : n_, n_ < 0 ? 0 : n_}; }

  private:
    std::int64_t n_;
};

// Yields every index vector of a shape, the last axis fastest. A shape without
// axes or with an extent below 1 yields nothing.
class ShapeIterator {
  public:
    explicit ShapeIterator(std::vector<std::int64_t> shape) : shape_(std::move(shape)) {}

    // Points at the shape inside the ShapeIterator, which must therefore outlive it. Dereferencing
    // gives a reference to the iterator's own vector: copy that vector to keep an index beyond the
    // next step.
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::vector<std::int64_t>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        iterator() = default;  // the end
        explicit iterator(const std::vector<std::int64_t>* shape);
        const std::vector<std::int64_t>& operator*() const { return current_; }
        const std::vector<std::int64_t>* operator->() const { return &current_; }
        iterator& operator++();
        // Two finished iterators are equal whatever current_ holds, which lets a loop compare
        // against the default-made end(). Unfinished ones are equal when they stand at the same
        // index vector; their shapes are not compared.
        friend bool operator==(const iterator& a, const iterator& b) {
            return a.done_ == b.done_ && (a.done_ || a.current_ == b.current_);
        }

      private:
        // Borrowed from the ShapeIterator; null in the end iterator, which has no shape to read.
        const std::vector<std::int64_t>* shape_ = nullptr;
        std::vector<std::int64_t> current_;
        bool done_ = true;
    };

    iterator begin() const { return iterator(&shape_); }
    iterator end() const { return iterator(); }

  private:
    std::vector<std::int64_t> shape_;
};

}  // namespace quvo
