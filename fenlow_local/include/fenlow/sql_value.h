#pragma once
// Plain SQL values, result rows and SQL fragments with their bound parameters.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fenlow {

using Blob = std::vector<std::uint8_t>;
// NULL, INTEGER, REAL, TEXT, BLOB.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;

inline bool isNull(const SqlValue& v) { return std::holds_alternative<std::nullptr_t>(v); }

// One result row; columns are looked up by their result name ("id", or "datasets.id"
// in joined queries that alias their columns by table).
class SqlRow {
 public:
  SqlRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // Null when the result has no such column.
  const SqlValue* find(std::string_view column) const;
  // Throws NullValueError when the result has no such column.
  const SqlValue& at(std::string_view column) const;

  std::size_t size() const { return values_.size(); }
  const std::vector<std::string>& names() const { return *names_; }
  const std::vector<SqlValue>& values() const { return values_; }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<SqlValue> values_;
};

// A piece of SQL with its parameters, in placeholder order. Outside text only ever
// travels in `params`.
struct SqlFragment {
  std::string sql;
  std::vector<SqlValue> params;
};

// "?, ?, ?" for n placeholders ("" for none).
std::string placeholders(std::size_t n);

// Double-quotes an identifier, doubling quotes inside it.
std::string quoteIdentifier(std::string_view name);

}  // namespace fenlow
