/*
 * Turns any text into one printable line. lineText picks the stretches to keep, the whole text or
 * its start and end, and appendCoded copies each, joining surrogate pairs and replacing what must
 * not appear raw. Limits and offsets count UTF-16 units, so a pair counts as two.
 */
#include "vardelo_logger/line_text.h"

#include <algorithm>

namespace vardelo::log {

namespace {

bool isCoded(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            return true;
        default:
            return false;
    }
}

void appendCode(QString& out, char32_t c) {
    // Four hex digits are the minimum, not the limit: U+E0001 becomes "<U+E0001>".
    out += QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

void appendCoded(QString& out, QStringView text, qsizetype from, qsizetype end) {
    for (qsizetype i = from; i < end; ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        // A half without its partner inside the range stays a lone surrogate and is coded below.
        if (unit.isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        }
        // These three are control characters too, so they must be handled before isCoded sees
        // them.
        switch (c) {
            case u'\n': out += QLatin1String("\\n"); continue;
            case u'\r': out += QLatin1String("\\r"); continue;
            case u'\t': out += QLatin1String("\\t"); continue;
            default: break;
        }
        if (isCoded(c))
            appendCode(out, c);
        else
            out += text.mid(c > 0xFFFF ? i - 1 : i, c > 0xFFFF ? 2 : 1);
    }
}

}  // namespace

QString lineText(QStringView text, int max) {
    max = std::max(1, max);
    const bool cut = text.size() > max;
    // A cut keeps the end as well: what hides a name's meaning often sits at its end.
    const qsizetype tail = cut ? max / 10 : 0;
    // With max 20000, a text of 25000 keeps its first 18000 and last 2000 units; a max below 10
    // leaves no tail.
    qsizetype end = cut ? max - tail : text.size();
    // Never cut a pair in two.
    if (cut && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    qsizetype tailFrom = text.size() - tail;
    if (tail > 0 && text.at(tailFrom).isLowSurrogate() && text.at(tailFrom - 1).isHighSurrogate()) ++tailFrom;
    QString out;
    out.reserve(end + tail + 48);
    appendCoded(out, text, 0, end);
    if (!cut) return out;
    out += QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
    if (tailFrom < text.size()) {
        out += QStringLiteral(" \u2026");
        appendCoded(out, text, tailFrom, text.size());
    }
    return out;
}

}  // namespace vardelo::log
