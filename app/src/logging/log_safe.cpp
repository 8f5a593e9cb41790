#include "logging/log_safe.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ui_common/outside_text.h"

namespace vardelo {

QString logEntryText(const QString& text, int max) {
    max = std::max(1, max);
    const bool cut = text.size() > max;
    QString kept = cut ? text.left(max) : text;
    if (cut && kept.back().isHighSurrogate()) kept.chop(1);
    // Redacting only shortens: the line stays within the bound. The hidden characters are coded
    // as every screen codes them (blank fillers too), then the line breaks and controls.
    QString out =
        log::lineText(ui::outsideText(ui::addressesRedactedIn(kept)), std::numeric_limits<int>::max());
    if (cut) out += QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
    return out;
}

QString logSafe(const QString& outside, int max) {
    return logEntryText(outside, max);
}

namespace {

void print(std::FILE* stream, const QString& text) {
    std::fputs((logEntryText(text) + QLatin1Char('\n')).toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

}  // namespace

void printLine(const QString& text) {
    print(stdout, text);
}

void printErrorLine(const QString& text) {
    print(stderr, text);
}

}  // namespace vardelo
