// A value that tells its listeners when it changes (the cursor position under the pointer).
#pragma once

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace vardelo::plot {

template <class T>
class Observable {
  public:
    using Listener = std::function<void(const T&)>;
    explicit Observable(T value = {}) : value_(std::move(value)) {}

    const T& value() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        // A listener may remove itself while being told.
        const auto listeners = listeners_;
        for (const auto& [id, listener] : listeners) listener(value_);
    }
    int listen(Listener listener) {
        listeners_.emplace_back(++lastId_, std::move(listener));
        return lastId_;
    }
    void unlisten(int id) {
        std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
    }
    std::size_t listenerCount() const { return listeners_.size(); }

  private:
    T value_;
    std::vector<std::pair<int, Listener>> listeners_;
    int lastId_ = 0;
};

// Data x and y under the pointer; NaN where there is no value.
struct CursorPosition {
    double x = std::numeric_limits<double>::quiet_NaN();
    double y = std::numeric_limits<double>::quiet_NaN();
};
using CursorValue = Observable<CursorPosition>;

}  // namespace vardelo::plot
