#pragma once
// The normalised search text shared by the index and the typed search, and the full-text
// match expression built from typed text.

#include <optional>
#include <string>
#include <string_view>

namespace fenlow {

// Splits `text` into user-perceived characters, keeps letters and ASCII digits (see
// _isLetterOrDigit), turns every other character into a space, collapses runs of spaces and
// trims. Case stays as written.
std::string formatStringFts(std::string_view text);

// True for one user-perceived character (UTF-8) that is a single UTF-16 code unit and an
// ASCII digit or a letter of Unicode general category L.
bool _isLetterOrDigit(std::string_view character);

// The FTS5 match expression for typed search text: prefix terms and prefix phrases only,
// joined by spaces (implicit AND). None when the text gives no term. The words AND, OR and
// NOT become quoted terms ("AND"*), so they never act as operators.
std::optional<std::string> formatSearchQueryForSqlite(std::string_view text);

}  // namespace fenlow
