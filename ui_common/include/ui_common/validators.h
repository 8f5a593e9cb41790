#pragma once

// Form field checks: the English error message, or none when the text is valid.

#include <QString>
#include <optional>

namespace vardelo::ui {

// Empty or blank: "This field is required".
std::optional<QString> validateRequired(const QString& text);
// Fewer than minLength characters: "Must be at least <n> characters".
std::optional<QString> validateMinLength(const QString& text, int minLength);
// Not an optionally signed integer: "Must be a whole number".
std::optional<QString> validateWholeNumber(const QString& text);
// Not a finite decimal number: "Must be a number".
std::optional<QString> validateNumeric(const QString& text);

}  // namespace vardelo::ui
