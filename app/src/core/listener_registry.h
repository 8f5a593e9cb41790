#pragma once

#include <functional>
#include <map>
#include <utility>

namespace vardelo {

// The listeners of a change-notifying model: added with an identifier, removed by it, and
// told synchronously in the order they were added. Telling goes over a copy, so a listener
// may add or remove listeners (itself too) while it is told.
class ListenerRegistry {
  public:
    using ListenerId = int;

    ListenerId add(std::function<void()> listener) {
        listeners_.emplace(nextId_, std::move(listener));
        return nextId_++;
    }
    void remove(ListenerId id) { listeners_.erase(id); }
    void notify() const {
        const auto listeners = listeners_;
        for (const auto& [id, listener] : listeners) listener();
    }

  private:
    std::map<ListenerId, std::function<void()>> listeners_;
    ListenerId nextId_ = 1;
};

}  // namespace vardelo
