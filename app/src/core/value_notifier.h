#pragma once

#include <functional>
#include <utility>

#include "core/listener_registry.h"

namespace vardelo {

// A value whose listeners are told, synchronously, when it is set to a different value.
template <class T>
class ValueNotifier {
  public:
    using ListenerId = ListenerRegistry::ListenerId;

    explicit ValueNotifier(T initial = T()) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    void setValue(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        notifyListeners();
    }
    // Tells the listeners without a change of value.
    void notifyListeners() { listeners_.notify(); }
    // Changes the value in place without telling anyone.
    T& silentValue() { return value_; }
    // Replaces the value without telling anyone (a refresh that only confirms the value).
    void setValueSilently(T value) { value_ = std::move(value); }

    ListenerId addListener(std::function<void()> listener) {
        return listeners_.add(std::move(listener));
    }
    void removeListener(ListenerId id) { listeners_.remove(id); }

  private:
    T value_;
    ListenerRegistry listeners_;
};

}  // namespace vardelo
