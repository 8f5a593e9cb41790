#pragma once

// Preparing a JSON document for the tree, and the texts copied from its nodes: the access
// path and the value, as JSON or as a Python literal (the data held in json_data).

#include "json_data_explorer/node_view_model_state.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vardelo::json_explorer {

// ": NaN", ": Infinity" and ": -Infinity" outside string literals become the quoted
// texts, so the reader accepts them; strings that hold those texts stay as they are.
std::string preprocessJsonString(std::string_view text);
QString preprocessJsonString(const QString& text);

// A file's text, preprocessed and decoded; the reader's message in errorMessage otherwise.
std::optional<Json> decodeJsonFileText(const QString& text, QString* errorMessage = nullptr);
// The same from the file's UTF-8 bytes, without a round trip through UTF-16.
// Numbers the double does not hold exactly are kept as written (sourceNumber).
std::optional<Json> decodeJsonFileBytes(const QByteArray& utf8, QString* errorMessage = nullptr);
// The same, refused once the document holds more than maxValues values (0: no bound);
// tooManyValues tells that refusal from a reading error.
std::optional<Json> decodeJsonFileBytes(const QByteArray& utf8, std::size_t maxValues, QString* errorMessage,
                                        bool* tooManyValues = nullptr);

// Object keys are always texts in Json, so this is a deep copy in the input's order.
Json ensureStringKeys(const Json& value);
Json ensureStringKeys(Json&& value);
// NaN and infinite reals inside objects and arrays become "NaN", "Infinity", "-Infinity".
void replaceSpecialValues(Json& value);

// json_data followed by one segment per level: [7] for a key of decimal digits, ['name']
// otherwise; a top-level member named data adds no segment.
QString buildNodePath(const NodeViewModelState& node);
// Copies are written with two blanks per level, so a deep chain grows with the square of
// its depth: values nested deeper than this, or texts beyond the size, are not copied.
inline constexpr int kDeepestCopiedLevels = 1000;
inline constexpr std::size_t kLargestCopiedBytes = 256u * 1024 * 1024;
inline const QString kCopyTooDeep =
    QStringLiteral("This value is nested more than 1000 levels deep and cannot be copied.");
inline const QString kCopyTooLarge = QStringLiteral("This value is too large to copy.");
// kCopyTooDeep when the node's value nests deeper than kDeepestCopiedLevels, none otherwise.
std::optional<QString> copyRefusal(const NodeViewModelState& node);

// "Copy Value": containers as two-space JSON, leaves as their text form. Neither this nor
// the other copies recurse; a text beyond kLargestCopiedBytes throws std::length_error.
QString copyValueText(const NodeViewModelState& node);
// "Copy Path + Value": the path, " = " and the value as a Python literal.
QString copyPathValueText(const NodeViewModelState& node);
// A Python string literal in single quotes: backslash, apostrophe and control characters
// escaped.
QString pythonStringLiteral(const QString& text);
// Two-space JSON in which true, false and null outside strings read True, False, None.
QString pythonContainerLiteral(const Json& value);

// A text that parses as a URI reference whose path begins with "/".
bool valueIsUrl(const Json& value);
// Whether a link value may be handed to the URL launcher (http, https, mailto).
bool isLaunchableLink(const QString& text);

}  // namespace vardelo::json_explorer
