#pragma once

// The objects that coroutines hold by reference across their waits (the server gateway, the
// local database). Their answers are handed to the event loop and may come after the object
// is gone (a test's set torn down, a set of objects made for one task): a coroutine given
// such an object is then not resumed into it.

#include <concepts>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vardelo {

// Why a coroutine's future failed: an object it held by reference went while it waited, so
// it ended there, before its next step.
class CoroutineOwnerGone : public std::runtime_error {
  public:
    CoroutineOwnerGone() : std::runtime_error("the operation ended: an object it ran over is gone") {}
};

class CoroutineOwner {
  public:
    // True while the object lives.
    using Watch = std::shared_ptr<const bool>;
    Watch coroutineWatch() const { return alive_; }

  protected:
    CoroutineOwner() = default;
    // A copy is another object: the coroutines given it end with it, not with the original.
    CoroutineOwner(const CoroutineOwner&) : CoroutineOwner() {}
    CoroutineOwner& operator=(const CoroutineOwner&) { return *this; }
    ~CoroutineOwner() { *alive_ = false; }

  private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// A coroutine argument that holds owners by pointer (a cheap handle over them) names them
// with `std::vector<CoroutineOwner::Watch> coroutineWatches() const`.
template <class A>
concept HoldsCoroutineOwners = requires(const A& a) {
    { a.coroutineWatches() } -> std::same_as<std::vector<CoroutineOwner::Watch>>;
};

}  // namespace vardelo
