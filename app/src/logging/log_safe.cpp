#include "logging/log_safe.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "ui_common/outside_text.h"

namespace vardelo {

QString logEntryText(const QString& text, int max) {
    max = std::max(1, max);
    const bool cut = text.size() > max;
    // A cut keeps the end as well: what hides a name's meaning often sits at its end.
    const qsizetype tailSize = cut ? max / 10 : 0;
    QString kept = cut ? text.left(max - tailSize) : text;
    if (cut && kept.back().isHighSurrogate()) kept.chop(1);
    // Redacting only shortens: the line stays within the bound. The hidden characters are coded
    // as every screen codes them (blank fillers too), then the line breaks and controls.
    const auto escaped = [](const QString& part) {
        return log::lineText(ui::outsideText(ui::addressesRedactedIn(part)), std::numeric_limits<int>::max());
    };
    QString out = escaped(kept);
    if (!cut) return out;
    out += QStringLiteral("\u2026 (%1 characters in all)").arg(text.size());
    QString tail = text.right(tailSize);
    if (!tail.isEmpty() && tail.front().isLowSurrogate()) tail.remove(0, 1);
    // A word cut at the tail's start could be the query of an address whose start is gone:
    // it goes, so no credential is printed unredacted.
    if (!text.at(text.size() - tailSize - 1).isSpace()) {
        qsizetype word = 0;
        while (word < tail.size() && !tail.at(word).isSpace()) ++word;
        tail.remove(0, word);
    }
    if (!tail.isEmpty()) out += QStringLiteral(" \u2026") + escaped(tail);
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
