#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <exception>

namespace vardelo {

// What a screen says when a request could not go out because the session's sign-in has run
// out: the login page's notice and any dialog's error line alike.
inline const QString kSessionEndedNotice =
    QStringLiteral("Your session has ended; please sign in again.");

// The text a screen shows for a failed request of the Kaplet server or a sync agent: the
// server's "detail" (a text, a validation list one fault a line, or an object's
// "message"), else its "message" or "error", else a text body (an HTML page as its words),
// else "HTTP <status>"; a
// success status whose answer does not decode gives "The server's answer could not be read"; a
// request error without an answer gives its message or "Network error" (one refused for a
// sign-in that ran out gives kSessionEndedNotice); any other
// failure its own text form. Never fails.
// The text is cut to kErrorTextLimit characters (and "…"): an answer may hold a megabyte.
QString extractApiErrorMessage(std::exception_ptr failure);
inline constexpr int kErrorTextLimit = 2000;

// What an object body whose "detail" is present but neither a text, a list nor an object
// gives: its "message" or "error" (the usual rule), or straight "HTTP <status>".
enum class OddDetail { messageOrError, statusOnly };
QString extractApiErrorMessage(std::exception_ptr failure, OddDetail oddDetail);

// A failure's own text (what() of a standard exception, bounded as boundedForLog), or
// "unknown error".
QString exceptionText(std::exception_ptr failure);

// The generic text form of a JSON value inside error texts: texts as they are, numbers in
// decimal, null as "null", objects as "{key: value, ...}" and lists as "[a, b]".
QString jsonTextForm(const nlohmann::ordered_json& value);

// A text from outside as a log line holds it: the text itself when short, else its first
// limit characters, "…" and its whole length, so that one failure writes a few kilobytes.
QString boundedForLog(const QString& text, int limit = kErrorTextLimit);

// An HTML page as the words it shows: scripts, styles and tags dropped, the usual entities
// decoded, white space collapsed; only a bounded prefix of the page is read.
QString htmlPageText(const QString& html);
// Whether a text body is an HTML page: its content type says so, or it begins like one.
bool looksLikeHtml(const QString& text, const QString& contentType);

// The first limit characters of a text and "…" when it is longer; a surrogate pair stays whole.
QString cutText(const QString& text, int limit);

}  // namespace vardelo
