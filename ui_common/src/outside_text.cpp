#include "ui_common/outside_text.h"

#include <QRegularExpression>

#include "ui_common/plain_text.h"

namespace vardelo::ui {

namespace {

bool isBidiControl(char32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

// Characters that draw nothing, or nothing wider than a space, but are not spaces.
bool isInvisible(char32_t c) {
    if (c == u'\n' || c == u'\t' || c == u'\r') return false;
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            break;
    }
    // Fillers that render blank, and code points kept as ignorable that a later version of
    // Unicode may give meaning: today they draw nothing.
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||
           c == 0x180E || c == 0x2800 || c == 0x17B4 || c == 0x17B5 || c == 0x2065 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Selectors that change only how the character before them is drawn: after a letter of a
// script that has no such variants they draw nothing and only make two names differ unseen.
bool isVariationSelector(char32_t c) {
    return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF) ||
           (c >= 0x180B && c <= 0x180D) || c == 0x180F;
}

// A keycap base: "1", "#" or "*" followed by the selector and the enclosing keycap.
bool isKeycapBase(char32_t c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*'; }

QString codeOf(char32_t c) {
    return QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

// Format characters that draw a glyph of their own (number signs that span the digits after
// them).
bool isVisibleFormat(char32_t c) {
    return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 ||
           c == 0x0891 || c == 0x08E2 || c == 0x110BD || c == 0x110CD;
}

bool isJoiner(char32_t c) { return c == 0x200C || c == 0x200D; }

bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007F; }

bool isHidden(char32_t c) {
    return (isBidiControl(c) || isInvisible(c) || isVariationSelector(c)) && !isVisibleFormat(c);
}

// A side of a joiner in text that needs one: Persian and Indic words, emoji sequences. Between
// Latin, Greek or Cyrillic letters, digits or ASCII a joiner changes nothing that shows and
// only makes two names differ unseen.
bool joinsHere(char32_t c) {
    if (c < 0x80 || isHidden(c) || QChar::isSpace(c)) return false;
    switch (QChar::script(c)) {
        case QChar::Script_Latin:
        case QChar::Script_Greek:
        case QChar::Script_Cyrillic:
            return false;
        case QChar::Script_Common:
        case QChar::Script_Inherited:
            // Emoji, their presentation selectors, skin tones and keycaps.
            switch (QChar::category(c)) {
                case QChar::Symbol_Other:
                case QChar::Symbol_Modifier:
                case QChar::Mark_NonSpacing:
                case QChar::Mark_Enclosing:
                    return true;
                default:
                    return false;
            }
        default:
            return true;
    }
}



// The text with each hidden character replaced by what `hidden` makes of it.
template <typename Hidden>
QString rewriteHidden(const QString& text, Hidden hidden) {
    // The code points, each with where it starts; a lone surrogate stays one unit as it came.
    QList<char32_t> points;
    QList<qsizetype> starts;
    points.reserve(text.size());
    starts.reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        starts.append(i);
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        points.append(c);
    }
    starts.append(text.size());
    const qsizetype n = points.size();
    // Variation selectors are kept after what they vary (an emoji, a keycap, a letter of a
    // script with variants); joiners where they join, a kept selector counting as its emoji;
    // tag characters in the one place they show, a flag (U+1F3F4, then tags up to the cancel
    // tag U+E007F).
    QList<bool> keep(n, false);
    for (qsizetype i = 1; i < n; ++i) {
        if (!isVariationSelector(points[i])) continue;
        const bool keycap = isKeycapBase(points[i - 1]) && i + 1 < n && points[i + 1] == 0x20E3;
        keep[i] = keycap || joinsHere(points[i - 1]);
    }
    const auto joins = [&](qsizetype j) { return keep[j] || joinsHere(points[j]); };
    for (qsizetype i = 0; i < n; ++i) {
        const char32_t c = points[i];
        if (isJoiner(c)) {
            keep[i] = i > 0 && i + 1 < n && joins(i - 1) && joins(i + 1);
        } else if (c == 0x1F3F4) {
            qsizetype end = i + 1;
            while (end < n && isTag(points[end]) && points[end] != 0xE007F) ++end;
            if (end > i + 1 && end < n && points[end] == 0xE007F)
                for (qsizetype k = i + 1; k <= end; ++k) keep[k] = true;
        }
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (!keep[i] && isHidden(points[i]))
            hidden(out, points[i]);
        else
            out += QStringView(text).mid(starts[i], starts[i + 1] - starts[i]);
    }
    return out;
}

}  // namespace

QString outsideText(const QString& text) {
    return rewriteHidden(text, [](QString& out, char32_t c) { out += codeOf(c); });
}

QString withoutHiddenCharacters(const QString& text) {
    return rewriteHidden(text, [](QString&, char32_t) {});
}

QString outsideName(const QString& name, int limit) {
    const QString shown = shownText(name, limit);
    qsizetype start = 0;
    qsizetype end = shown.size();
    while (start < end && shown.at(start).isSpace()) ++start;
    while (end > start && shown.at(end - 1).isSpace()) --end;
    const QChar mark(0x2423);
    return QString(start, mark) + shown.mid(start, end - start) +
           QString(shown.size() - end, mark);
}

QString outsideLine(const QString& name, int limit) {
    QString shown = outsideName(name, limit);
    for (const char16_t c : {u'\n', u'\r', u'\t'})
        shown.replace(QChar(c), QStringLiteral("<U+%1>").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper());
    return shown;
}

QString nameMatchKey(const QString& name) {
    return name.trimmed().toLower();
}

QString addressForLog(const QString& address) {
    qsizetype cut = address.size();
    for (QChar c : {QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = address.indexOf(c);
        if (at >= 0 && at < cut) cut = at;
    }
    QString kept = address.left(cut);
    // "scheme://user:password@host": the user info goes, the rest stays as written.
    const qsizetype authority = kept.indexOf(QStringLiteral("://"));
    if (authority >= 0) {
        const qsizetype hostStart = authority + 3;
        qsizetype hostEnd = kept.indexOf(QLatin1Char('/'), hostStart);
        if (hostEnd < 0) hostEnd = kept.size();
        const qsizetype at = kept.lastIndexOf(QLatin1Char('@'), hostEnd - 1);
        if (at >= hostStart) kept.remove(hostStart, at + 1 - hostStart);
    }
    return kept;
}

QString addressForLog(const QUrl& url) {
    return addressForLog(url.toString(QUrl::FullyEncoded));
}

QString addressesRedactedIn(const QString& text) {
    // Any scheme: a storage's own ("s3://…?X-Amz-Signature=…") carries its signature the same way.
    // Each address as addressForLog keeps it: a password before the host goes as well.
    static const QRegularExpression link(QStringLiteral("\\b[a-z][a-z0-9+.-]*://[^\\s\"'<>]*"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype done = 0;
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(done, match.capturedStart() - done);
        out += addressForLog(match.captured());
        done = match.capturedEnd();
    }
    out += QStringView(text).mid(done);
    return out;
}

}  // namespace vardelo::ui
