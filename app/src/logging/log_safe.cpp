#include "logging/log_safe.h"

#include <algorithm>
#include <cstdio>
#include <QRegularExpression>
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

namespace {

// A frame as the C library's backtrace names it: "binary(symbol+0x12) [0x55d1c0]".
bool isFrameLine(QStringView line) {
    static const QRegularExpression frame(QStringLiteral("^[^\\s()]+\\(.*\\) \\[0x[0-9a-fA-F]+\\]$"));
    return line.size() < 4000 && frame.match(line.toString()).hasMatch();
}

constexpr int kFramesKept = 64;

}  // namespace

QString logMessageText(const QString& text, int max) {
    // Only the tail is looked at for frames: the head is escaped whole, however it is made.
    const QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype first = lines.size();
    while (first > 1 && lines.size() - first < kFramesKept && isFrameLine(lines.at(first - 1))) --first;
    if (first == lines.size()) return logEntryText(text, max);
    QStringList out{logEntryText(lines.mid(0, first).join(QLatin1Char('\n')), max)};
    for (qsizetype i = first; i < lines.size(); ++i) out << logEntryText(lines.at(i), 4000);
    return out.join(QLatin1Char('\n'));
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
