/*
 * Turns a glob into an anchored regular expression once, so that matching only has to run it. The
 * translator walks the pattern with an index shared between recursive calls, appends to one output
 * string and calls itself for each brace alternative. Compiling gives none if the walk fails or
 * the expression is invalid.
 */
#include "services/glob_matcher.h"

namespace vardelo {

namespace {

// Translates pattern[i...] up to an unnested stop character; false when it does not parse.
bool translate(const QString& p, qsizetype& i, QString& out, int braceDepth) {
    while (i < p.size()) {
        QChar c = p[i];
        // Leaves i on the stop character, which the caller reads to tell another alternative from
        // the end. Outside braces both are literals: "a,b" matches just that name.
        if (braceDepth > 0 && (c == u',' || c == u'}')) return true;
        ++i;
        if (c == u'\\') {
            if (i >= p.size()) return false;
            out += QRegularExpression::escape(QString(p[i++]));
        } else if (c == u'*') {
            out += QStringLiteral("[^/]*");
        } else if (c == u'?') {
            out += QStringLiteral("[^/]");
        } else if (c == u'[') {
            QString set;
            if (i < p.size() && (p[i] == u'!' || p[i] == u'^')) {
                set += u'^';
                ++i;
            }
            // A "]" in first place is a member, not the end: "[]a]" becomes "[\]a]".
            bool first = true;
            bool closed = false;
            while (i < p.size()) {
                QChar s = p[i++];
                if (s == u']' && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (s == u'\\') {
                    if (i >= p.size()) return false;
                    s = p[i++];
                }
                // A hyphen stays a range sign only between two members: "[0-2]" keeps it, while
                // "[a-]" gives "[a\-]".
                if (s == u'-' && !set.isEmpty() && set != u"^" && i < p.size() && p[i] != u']') {
                    set += u'-';
                } else {
                    set += QRegularExpression::escape(QString(s));
                }
            }
            if (!closed || set.isEmpty() || set == u"^") return false;
            out += u'[' + set + u']';
        } else if (c == u'{') {
            // "{a,b}" becomes "(?:a|b)"; the group keeps the alternation from splitting the text
            // around it.
            out += QStringLiteral("(?:");
            while (true) {
                if (!translate(p, i, out, braceDepth + 1)) return false;
                if (i >= p.size()) return false;  // unclosed brace
                if (p[i] == u',') {
                    out += u'|';
                    ++i;
                    continue;
                }
                ++i;  // '}'
                break;
            }
            out += u')';
        } else {
            out += QRegularExpression::escape(QString(c));
        }
    }
    // Input that ends inside a brace fails here, as "{a" does at depth 1.
    return braceDepth == 0;
}

}  // namespace

std::optional<GlobPattern> GlobPattern::compile(const QString& pattern, bool ignoreCase) {
    QString body;
    qsizetype i = 0;
    if (!translate(pattern, i, body, 0) || i != pattern.size()) return std::nullopt;
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (ignoreCase) options |= QRegularExpression::CaseInsensitiveOption;
    QRegularExpression regex(QRegularExpression::anchoredPattern(body), options);
    // Catches what translates but is no valid expression, such as the reversed range "[2-0]".
    if (!regex.isValid()) return std::nullopt;
    return GlobPattern(pattern, std::move(regex));
}

bool GlobPattern::matches(const QString& name) const {
    return regex_.match(name).hasMatch();
}

}  // namespace vardelo
