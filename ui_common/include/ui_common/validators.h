#pragma once

// Form field checks: the English error message, or none when the value is valid. The
// whole-number, numeric and minimum-length checks also fail on an empty text.

#include <QString>
#include <QVariant>
#include <optional>

namespace vardelo::ui {

// Empty or blank: "This field cannot be empty.".
std::optional<QString> validateRequired(const QString& text);
// The required check over a field's value: no value, a blank text, an empty list or map fail.
std::optional<QString> validateRequiredValue(const QVariant& value);
// Fewer than minLength characters, counted as typed: "Value must have a length greater than
// or equal to <n>.".
std::optional<QString> validateMinLength(const QString& text, int minLength);
// Not an optionally signed decimal integer or "0x" with hexadecimal digits: "This field
// requires a valid integer.".
std::optional<QString> validateWholeNumber(const QString& text);
// Neither a whole number as above nor a finite decimal number: "Value must be numeric.".
std::optional<QString> validateNumeric(const QString& text);

}  // namespace vardelo::ui
