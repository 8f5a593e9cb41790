#pragma once
// One slot of a companion (insert/update value set): absent, or present with a value.
// Nullable columns use Value<std::optional<X>>, so "present null" (writes NULL) and
// "absent" (leaves the column out) stay apart.

#include <concepts>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace fenlow {

template <class T>
class Value {
 public:
  Value() = default;  // absent
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Value> && std::constructible_from<T, U>)
  Value(U&& v) : v_(T(std::forward<U>(v))) {}  // present

  static Value absent() { return Value(); }

  bool present() const { return v_.has_value(); }
  // The present value; throws std::logic_error when absent.
  const T& value() const {
    if (!v_) throw std::logic_error("Value is absent");
    return *v_;
  }
  T& value() {
    if (!v_) throw std::logic_error("Value is absent");
    return *v_;
  }

  bool operator==(const Value&) const = default;

 private:
  std::optional<T> v_;
};

}  // namespace fenlow
