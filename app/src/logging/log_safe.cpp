#include "logging/log_safe.h"

#include <algorithm>

#include "ui_common/outside_text.h"

namespace vardelo {

QString logSafe(const QString& outside, int max) {
    QString out;
    const int n = int(std::min<qsizetype>(outside.size(), std::max(0, max)));
    out.reserve(n + 8);
    for (int i = 0; i < n; ++i) {
        const QChar c = outside.at(i);
        switch (c.unicode()) {
            case '\n': out += QLatin1String("\\n"); break;
            case '\r': out += QLatin1String("\\r"); break;
            case '\t': out += QLatin1String("\\t"); break;
            case '\\': out += QLatin1String("\\\\"); break;
            default:
                if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                    c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
        }
    }
    // A cut between the halves of a pair would leave half a character.
    if (outside.size() > n && !out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);
    if (outside.size() > n) out += QChar(0x2026);
    return out;
}

QString logEntryText(const QString& text, int max) {
    max = std::max(1, max);
    const bool cut = text.size() > max;
    QString kept = cut ? text.left(max) : text;
    if (cut && kept.back().isHighSurrogate()) kept.chop(1);
    QString out = ui::outsideText(ui::addressesRedactedIn(kept));
    if (cut) out += QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
    return out;
}

}  // namespace vardelo
