#pragma once

#include <QString>

#include "vardelo_logger/line_text.h"

namespace vardelo {

// What the application log, the console and Qt's own messages keep of a text: one line
// (vardelo::log::lineText: line breaks as "\n", ESC and the characters that could reorder or
// hide the line as codes such as "<U+202E>"), the query and fragment of every address removed
// (a presigned link's query is a credential), at most `max` characters with a note of the
// length beyond.
inline constexpr int kLogEntryTextLimit = log::kLineTextLimit;
QString logEntryText(const QString& text, int max = kLogEntryTextLimit);

// The same for a piece of outside text inside a longer line, with a tighter bound.
QString logSafe(const QString& outside, int max = 200);

// One line on standard output, or on standard error, as logEntryText writes it.
void printLine(const QString& text);
void printErrorLine(const QString& text);

}  // namespace vardelo
