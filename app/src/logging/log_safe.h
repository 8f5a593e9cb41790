#pragma once

#include <QString>

namespace vardelo {

// A text from outside (a server, an agent, a file) as it may go into a log line: at most
// `max` characters of it, line breaks, tabs and other control characters written as escapes
// (so it cannot start a line of its own), "…" when it was cut.
QString logSafe(const QString& outside, int max = 200);

// What the application log and Qt's own messages keep of a text: the query and fragment of
// every address removed (a presigned link's query is a credential), the characters that
// could reorder or hide the line shown as codes ("<U+202E>"), at most `max` characters with
// a note of the length beyond. Line breaks stay: entries carry stack traces.
inline constexpr int kLogEntryTextLimit = 20000;
QString logEntryText(const QString& text, int max = kLogEntryTextLimit);

}  // namespace vardelo
