#pragma once

#include <functional>
#include <map>
#include <utility>

namespace vardelo {

// A value whose listeners are told, synchronously, when it is set to a different value.
template <class T>
class ValueNotifier {
public:
    using ListenerId = int;

    explicit ValueNotifier(T initial = T()) : value_(std::move(initial)) {}

    const T& value() const { return value_; }
    void setValue(T value) {
        if (value == value_) return;
        value_ = std::move(value);
        notifyListeners();
    }
    // Tells the listeners without a change of value.
    void notifyListeners() {
        auto listeners = listeners_;  // a listener may remove itself
        for (auto& [id, listener] : listeners) listener();
    }
    // Changes the value in place without telling anyone.
    T& silentValue() { return value_; }
    // Replaces the value without telling anyone (a refresh that only confirms the value).
    void setValueSilently(T value) { value_ = std::move(value); }

    ListenerId addListener(std::function<void()> listener) {
        listeners_.emplace(nextId_, std::move(listener));
        return nextId_++;
    }
    void removeListener(ListenerId id) { listeners_.erase(id); }

private:
    T value_;
    std::map<ListenerId, std::function<void()>> listeners_;
    ListenerId nextId_ = 1;
};

}  // namespace vardelo
