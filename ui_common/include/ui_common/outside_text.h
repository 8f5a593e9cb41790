#pragma once

// Texts that came from outside the program (a server, an agent, a file, a link), made safe
// to show and to print.

#include <QString>
#include <QUrl>

namespace vardelo::ui {

// The text with every character that could reorder or hide the text around it shown as its
// code, as "<U+202E>": bidirectional controls (embeddings, overrides, isolates, marks) and
// invisible characters (format characters such as the soft hyphen and the zero-width
// space, control characters other than line breaks and tab, line and paragraph separators,
// blank fillers). Everything else stays as it is.
QString outsideText(const QString& text);

// The text without the characters outsideText shows as codes: for names that cannot show a
// code, such as a file name made from an outside name.
QString withoutHiddenCharacters(const QString& text);

// A name from outside as a list, a notice or a dialog shows it: outsideText, with white
// space at either end shown as "\u2423", so that names differing only there look different,
// and cut like shownText to limit characters.
inline constexpr int kShownNameLimit = 200;
QString outsideName(const QString& name, int limit = kShownNameLimit);

// A name from outside as one row of a list shows it: outsideName, its line breaks and tabs
// shown as codes too ("<U+000A>"), so that one entry never looks like two.
QString outsideLine(const QString& name, int limit = kShownNameLimit);

// What a typed text and an outside name are compared by: white space at either end
// removed, lower-cased.
QString nameMatchKey(const QString& name);

// An address as it may be printed or logged: its query and fragment (a presigned link's
// query is a credential) and any user name and password removed; the rest, the port
// included, as received.
QString addressForLog(const QString& address);
QString addressForLog(const QUrl& url);

// The text with the query and fragment of every address in it ("scheme://…") removed.
QString addressesRedactedIn(const QString& text);

}  // namespace vardelo::ui
