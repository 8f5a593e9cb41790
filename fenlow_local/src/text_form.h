/*
 * Builds readable text from typed fields: overloads of text() turn one value into a string, and
 * TextForm joins named values inside brackets. Wrapped values recurse, so a Value holding an empty
 * optional reads Value(null), while one never set reads Value.absent().
 */
#pragma once
// Text forms of rows and companions: "Name(field: value, field: value)".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fenlow/encodings.h"
#include "fenlow/value.h"

namespace fenlow::detail {

inline std::string text(std::int64_t v) { return std::to_string(v); }
inline std::string text(bool v) { return v ? "true" : "false"; }
inline std::string text(const std::string& v) { return v; }
inline std::string text(DateTime v) { return dateTimeText(v); }
inline std::string text(LocalFileType v) { return enumDisplay(v); }
inline std::string text(LocalFileStatus v) { return enumDisplay(v); }
inline std::string text(ProcTypes v) { return enumDisplay(v); }
// Items are not quoted, so the list of "a, b" and the list of "a" and "b" both read [a, b]; the
// text cannot be parsed back.
inline std::string text(const std::vector<std::string>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) s += ", ";
    s += v[i];
  }
  return s + "]";
}
template <class T>
std::string text(const std::optional<T>& v) {
  return v ? text(*v) : std::string("null");
}
// Must stay below the other overloads: for standard types, lookup by argument searches only std
// and would not find later ones here.
template <class T>
std::string text(const Value<T>& v) {
  return v.present() ? "Value(" + text(v.value()) + ")" : std::string("Value.absent()");
}

class TextForm {
 public:
  explicit TextForm(std::string_view cls) : s_(cls) { s_ += '('; }
  template <class V>
  TextForm& f(std::string_view name, const V& v) {
    sep();
    s_ += name;
    s_ += ": ";
    s_ += text(v);
    return *this;
  }
  TextForm& raw(std::string_view name, std::string_view shown) {
    sep();
    s_ += name;
    s_ += ": ";
    s_ += shown;
    return *this;
  }
  // Adds the closing bracket to a copy, so more fields may still follow.
  std::string str() const { return s_ + ")"; }

 private:
  void sep() {
    if (!first_) s_ += ", ";
    first_ = false;
  }
  std::string s_;
  bool first_ = true;
};

}  // namespace fenlow::detail
