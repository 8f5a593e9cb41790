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
    out += QStringLiteral("<U+%1>").arg(static_cast<uint>(c), 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

QString lineText(QStringView text, int max) {
    max = std::max(1, max);
    const bool cut = text.size() > max;
    qsizetype end = cut ? max : text.size();
    // Never cut a pair in two.
    if (cut && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate()) --end;
    QString out;
    out.reserve(end + 16);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar unit = text.at(i);
        char32_t c = unit.unicode();
        if (unit.isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(unit, text.at(i + 1));
            ++i;
        }
        switch (c) {
            case u'\n': out += QLatin1String("\\n"); continue;
            case u'\r': out += QLatin1String("\\r"); continue;
            case u'\t': out += QLatin1String("\\t"); continue;
            default: break;
        }
        if (isCoded(c))
            appendCode(out, c);
        else
            out += QStringView(text).mid(c > 0xFFFF ? i - 1 : i, c > 0xFFFF ? 2 : 1);
    }
    if (cut) out += QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
    return out;
}

}  // namespace vardelo::log
