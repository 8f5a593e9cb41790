/*
 * Turns a failed request into a short text for the user, and other failures into bounded text for
 * the log. A failure goes through extractApiErrorMessage to errorTextUncut, which tries the
 * sources from the most specific to the least: the kind of failure, the JSON body, plain text, the
 * words of an HTML page, and last the bare status. The result is cut in one place, on the way out,
 * so the steps before it need not mind the length. exceptionText is a separate path that uses only
 * what() and never looks at a response.
 */
#include "utils/error_texts.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <algorithm>
#include <utility>

#include "rest/no_answer.h"
#include "rest/request_error.h"

namespace vardelo {

namespace {

using Json = nlohmann::ordered_json;

// Declared ahead because extractApiErrorMessage calls it before its definition; both unnamed
// namespaces are the same one within this source file.
QString errorTextUncut(std::exception_ptr failure, OddDetail oddDetail);

// One fault of a validation list: the place without its first part (which names the part
// of the request), joined by arrows, then ": " and the fault.
QString validationLine(const Json& element) {
    if (!element.is_object()) return jsonTextForm(element);
    QString place;
    auto loc = element.find("loc");
    if (loc != element.end()) {
        if (loc->is_array()) {
            QStringList parts;
            // Starting at 1 drops the first part: ["body", "items", 0, "name"] becomes "items → 0
            // → name". A list of one part leaves the place empty.
            for (std::size_t i = 1; i < loc->size(); ++i) parts.append(jsonTextForm((*loc)[i]));
            place = parts.join(QStringLiteral(" \u2192 "));
        } else {
            place = jsonTextForm(*loc);
        }
    }
    QString fault;
    auto msg = element.find("msg");
    if (msg != element.end()) fault = jsonTextForm(*msg);
    return place + QStringLiteral(": ") + fault;
}

// Looks at "detail", then "message", then "error", and the first usable one wins. nullopt means
// that the object offers no text, and the caller then chooses the fallback.
std::optional<QString> fromObject(const Json& body, OddDetail oddDetail) {
    auto detail = body.find("detail");
    if (detail != body.end()) {
        if (detail->is_string()) return QString::fromStdString(detail->get<std::string>());
        if (detail->is_array()) {
            QStringList lines;
            for (const Json& element : *detail) lines.append(validationLine(element));
            return lines.join(QLatin1Char('\n'));
        }
        if (detail->is_object()) {
            auto message = detail->find("message");
            // A null message counts as absent, so the whole detail object is shown instead.
            if (message != detail->end() && !message->is_null()) return jsonTextForm(*message);
            return jsonTextForm(*detail);
        }
        // Reached by a number, a boolean or null. With statusOnly a number or boolean ends the
        // search here, even if "message" is present; a null detail goes on as if the key were
        // missing.
        if (oddDetail == OddDetail::statusOnly && !detail->is_null()) return std::nullopt;
    }
    auto message = body.find("message");
    if (message != body.end()) return jsonTextForm(*message);
    auto error = body.find("error");
    if (error != body.end()) return jsonTextForm(*error);
    return std::nullopt;
}

}  // namespace

// Writes a value for reading, not for parsing again: strings lose their quotes at every depth, so
// {"a": ["x", 1]} gives "{a: [x, 1]}". Keys keep the order of the body because Json is the ordered
// variant.
QString jsonTextForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            return QString::fromStdString(value.get<std::string>());
        case Json::value_t::null:
            return QStringLiteral("null");
        case Json::value_t::object: {
            QStringList pairs;
            for (auto it = value.begin(); it != value.end(); ++it)
                pairs.append(QString::fromStdString(it.key()) + QStringLiteral(": ") +
                             jsonTextForm(it.value()));
            return QLatin1Char('{') + pairs.join(QStringLiteral(", ")) + QLatin1Char('}');
        }
        case Json::value_t::array: {
            QStringList items;
            for (const Json& item : value) items.append(jsonTextForm(item));
            return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
        }
        default:
            return QString::fromStdString(value.dump());
    }
}

QString exceptionText(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be caught before the
    // try.
    if (!failure) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return boundedForLog(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString extractApiErrorMessage(std::exception_ptr failure) {
    return extractApiErrorMessage(failure, OddDetail::messageOrError);
}

bool looksLikeHtml(const QString& text, const QString& contentType) {
    // Drops the parameters, so "Text/HTML; charset=utf-8" compares as "text/html".
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (mime == QLatin1String("text/html") || mime == QLatin1String("application/xhtml+xml"))
        return true;
    // The first cut limits how much leading white space is trimmed, the second how much is
    // lowered; the longest prefix tested has 14 characters.
    const QString start = text.left(512).trimmed().left(64).toLower();
    return start.startsWith(QLatin1String("<!doctype html")) ||
           start.startsWith(QLatin1String("<html")) || start.startsWith(QLatin1String("<head")) ||
           start.startsWith(QLatin1String("<body"));
}

QString htmlPageText(const QString& html) {
    // Enough for any error page's words; a megabyte page costs no more.
    constexpr qsizetype kRead = 64 * 1024;
    const QStringView page = QStringView(html).left(kRead);
    QString out;
    out.reserve(std::min<qsizetype>(page.size(), kErrorTextLimit * 2));
    qsizetype i = 0;
    auto skipTo = [&](QLatin1String end) {
        const qsizetype at = page.indexOf(end, i, Qt::CaseInsensitive);
        // Without an end mark the rest of the page is skipped, so an unclosed script never leaks
        // into the text and the loop still ends.
        i = at < 0 ? page.size() : at + end.size();
    };
    while (i < page.size()) {
        const QChar c = page.at(i);
        if (c == QLatin1Char('<')) {
            const QStringView rest = page.mid(i + 1, 8);
            if (rest.startsWith(QLatin1String("script"), Qt::CaseInsensitive)) {
                skipTo(QLatin1String("</script>"));
            } else if (rest.startsWith(QLatin1String("style"), Qt::CaseInsensitive)) {
                skipTo(QLatin1String("</style>"));
            } else if (rest.startsWith(QLatin1String("!--"))) {
                skipTo(QLatin1String("-->"));
            } else {
                skipTo(QLatin1String(">"));
            }
            // Keeps words of neighbouring elements apart: "<p>One</p><p>Two</p>" would otherwise
            // read "OneTwo". Surplus spaces go in simplified() at the end.
            out += QLatin1Char(' ');
            continue;
        }
        if (c == QLatin1Char('&')) {
            static const std::pair<QLatin1String, QChar> entities[] = {
                {QLatin1String("&amp;"), QLatin1Char('&')},
                {QLatin1String("&lt;"), QLatin1Char('<')},
                {QLatin1String("&gt;"), QLatin1Char('>')},
                {QLatin1String("&quot;"), QLatin1Char('"')},
                {QLatin1String("&#39;"), QLatin1Char('\'')},
                {QLatin1String("&nbsp;"), QLatin1Char(' ')}};
            bool decoded = false;
            for (const auto& [name, ch] : entities) {
                if (page.mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    out += ch;
                    // Steps over the whole entity, so nothing is decoded twice: "&amp;lt;" yields
                    // "&lt;", not "<". An unknown entity is copied as it stands.
                    i += name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) continue;
        }
        out += c;
        ++i;
    }
    return out.simplified();
}

// A limit below 1 means no cut. The ellipsis comes on top of the limit, so a cut text may have
// limit + 1 characters.
QString cutText(const QString& text, int limit) {
    if (limit < 1 || text.size() <= limit) return text;
    qsizetype end = limit;
    // Avoids splitting a surrogate pair: with limit 5 and a pair in units 5 and 6, only 4 units
    // are kept.
    if (text.at(end - 1).isHighSurrogate()) --end;
    return text.left(end) + QChar(0x2026);
}

QString boundedForLog(const QString& text, int limit) {
    if (text.size() <= limit) return text;
    // The count is the length before the cut. arg() acts on the literal alone, so a "%1" inside
    // the text stays untouched.
    return cutText(text, limit) + QStringLiteral(" (%1 characters)").arg(text.size());
}

QString extractApiErrorMessage(std::exception_ptr failure, OddDetail oddDetail) {
    return cutText(errorTextUncut(failure, oddDetail), kErrorTextLimit);
}

namespace {

QString errorTextUncut(std::exception_ptr failure, OddDetail oddDetail) {
    try {
        const auto error = rest::asRequestError(failure);
        if (!error) return rest::errorText(failure);
        // The request never went out: the session ran out under it (its own text is the
        // interceptor's, not the user's).
        if (rest::classifyNoAnswer(*error) == rest::NoAnswer::tokenNotRefreshed)
            return kSessionEndedNotice;
        // Must come before the uses of response() below, which rely on an answer being there.
        if (!error->hasResponse())
            return error->message().isEmpty() ? QStringLiteral("Network error") : error->message();
        // A success status whose body does not fit: the server said nothing wrong, its answer is
        // unreadable.
        if (error->kind() == rest::RequestError::Kind::Unknown && error->statusCode() >= 200 &&
            error->statusCode() < 300)
            return QStringLiteral("The server's answer could not be read");
        const rest::ResponseBody& data = error->response()->data;
        if (data.isJson() && data.json().is_object()) {
            // With messageOrError, an object that gives no text goes on to the checks below.
            if (auto text = fromObject(data.json(), oddDetail)) return *text;
            if (oddDetail == OddDetail::statusOnly)
                return QStringLiteral("HTTP ") + QString::number(error->statusCode());
        }
        if (data.isJson() && data.json().is_string() && !data.json().get<std::string>().empty())
            return QString::fromStdString(data.json().get<std::string>());
        if (data.isText() && !data.text().isEmpty()) {
            const QString type = error->response()
                                     ->headers.value(QStringLiteral("Content-Type"))
                                     .value_or(QString());
            if (!looksLikeHtml(data.text(), type)) return data.text();
            const QString words = htmlPageText(data.text());
            // A page of markup alone, such as "<html><body></body></html>", leaves no words and
            // ends as the status, for example "HTTP 502".
            if (!words.isEmpty()) return words;
        }
        return QStringLiteral("HTTP ") + QString::number(error->statusCode());
    } catch (...) {
        // Anything thrown while the text is being built ends here, so reporting a failure does not
        // raise another.
        return QStringLiteral("Unknown error");
    }
}

}  // namespace

}  // namespace vardelo
