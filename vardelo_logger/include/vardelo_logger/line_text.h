#pragma once

#include <QString>
#include <QStringView>

namespace vardelo::log {

// The one form in which a text leaves the program as a console or log line: a single line
// that cannot start another, move the terminal's cursor or reorder what it is shown beside.
// Line breaks and tabs become "\n", "\r" and "\t"; other control characters (ESC among
// them), format characters (bidirectional controls, zero-width characters), line and
// paragraph separators and halves of a surrogate pair become their codes, as "<U+001B>".
// At most `max` characters of the text are looked at; a longer one keeps its start, then
// "…" and its length, then " …" and its last tenth of `max` characters.
inline constexpr int kLineTextLimit = 20000;
QString lineText(QStringView text, int max = kLineTextLimit);

}  // namespace vardelo::log
