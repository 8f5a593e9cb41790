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
    // Fillers and joiners that render blank; the variation selectors a name has no use for
    // outside an emoji are left alone.
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x3164 || c == 0xFFA0 ||
           c == 0x180E || c == 0x2800;
}

QString codeOf(char32_t c) {
    return QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString outsideText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        if (isBidiControl(c) || isInvisible(c))
            out += codeOf(c);
        else
            out += text.mid(i, width);
        i += width - 1;
    }
    return out;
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
    static const QRegularExpression link(
        QStringLiteral("(https?://[^\\s?#\"'<>]*)[?#][^\\s\"'<>]*"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(link, QStringLiteral("\\1"));
    return out;
}

}  // namespace vardelo::ui
