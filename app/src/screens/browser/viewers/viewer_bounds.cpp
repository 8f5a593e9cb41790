#include "screens/browser/viewers/viewer_bounds.h"

#include <limits>

#include <QLocale>

#include "ui_common/plain_text.h"
#include <algorithm>
#include <climits>

namespace vardelo {

QString formatBytes(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    const double k = double(bytes) / 1024.0;
    if (k < 1024) return QString::number(k, 'f', 2) + QStringLiteral(" KB");
    const double m = k / 1024.0;
    if (m < 1024) return QString::number(m, 'f', 2) + QStringLiteral(" MB");
    return QString::number(m / 1024.0, 'f', 2) + QStringLiteral(" GB");
}

QString countText(qint64 count) { return ui::countText(count); }

namespace viewers {

namespace {

QString exactBytes(qint64 bytes) {
    return countText(bytes) +
           (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

// The cells of a table row: its pipes separate them, leading and trailing pipes are borders.
int cellsOfRow(QStringView line) {
    const QStringView row = line.trimmed();
    qsizetype separators = row.count(QLatin1Char('|'));
    if (separators == 0) return 0;
    if (row.startsWith(QLatin1Char('|'))) --separators;
    if (row.size() > 1 && row.endsWith(QLatin1Char('|'))) --separators;
    return static_cast<int>(separators + 1);
}

// "|---|:--:|", "--- | ---": pipes, dashes, colons and blanks only, with a dash and a pipe.
bool isDelimiterRow(QStringView line) {
    bool dash = false, pipe = false;
    for (QChar c : line) {
        if (c == QLatin1Char('-'))
            dash = true;
        else if (c == QLatin1Char('|'))
            pipe = true;
        else if (c != QLatin1Char(':') && c != QLatin1Char(' ') && c != QLatin1Char('\t') &&
                 c != QLatin1Char('\r'))
            return false;
    }
    return dash && pipe;
}

// A line without the markers of the containers it stands in: quote markers ("> > "), list
// item markers ("- ", "1. ") and the indentation between them.
QStringView withoutContainers(QStringView line) {
    qsizetype i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('>')) {
            ++i;
            continue;
        }
        // A bullet or an ordered item's number, followed by a blank.
        qsizetype j = i;
        if (c == QLatin1Char('-') || c == QLatin1Char('*') || c == QLatin1Char('+')) {
            ++j;
        } else {
            while (j < line.size() && j - i < 9 && line[j].isDigit()) ++j;
            if (j == i || j >= line.size() || (line[j] != QLatin1Char('.') && line[j] != QLatin1Char(')')))
                break;
            ++j;
        }
        if (j < line.size() && (line[j] == QLatin1Char(' ') || line[j] == QLatin1Char('\t'))) {
            i = j;
            continue;
        }
        break;
    }
    return line.mid(i);
}

}  // namespace

SizeTexts sizeAgainstLimit(qint64 size, qint64 limit) {
    SizeTexts texts{formatBytes(size), formatBytes(limit)};
    if (texts.size == texts.limit) texts = {exactBytes(size), exactBytes(limit)};
    return texts;
}

MarkdownTables markdownTables(QStringView text, int stopAboveCells, qint64 stopAboveCharacters) {
    long long cells = 0;
    qint64 characters = 0;
    int previousCells = 0;
    qint64 previousCharacters = 0;
    bool inTable = false;
    int columns = 0;
    qsizetype start = 0;
    // The text of a row: what stands between its pipes.
    auto rowText = [](QStringView line) {
        const QStringView row = line.trimmed();
        return static_cast<qint64>(row.size() - row.count(QLatin1Char('|')));
    };
    while (start <= text.size()) {
        // Lines end at "\n", "\r\n" or a lone "\r".
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        qsizetype next = end + 1;
        if (end + 1 < text.size() && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n'))
            ++next;
        const QStringView line = withoutContainers(text.mid(start, end - start));
        const int here = line.contains(QLatin1Char('|')) ? cellsOfRow(line) : 0;
        if (inTable) {
            // A table goes on to the next blank line: a line without pipes is a row too,
            // its text in the first cell.
            if (!line.trimmed().isEmpty()) {
                cells += here > 0 ? here : columns;
                characters += rowText(line);
            } else {
                inTable = false;
            }
        } else if (previousCells > 0 && isDelimiterRow(line)) {
            // The row above was the header.
            inTable = true;
            columns = previousCells;
            cells += previousCells;
            characters += previousCharacters;
        }
        if (cells > stopAboveCells || characters > stopAboveCharacters) break;
        previousCells = inTable ? 0 : here;
        previousCharacters = previousCells > 0 ? rowText(line) : 0;
        start = next;
    }
    return {static_cast<int>(std::min<long long>(cells, INT_MAX)), characters};
}

namespace {

// Whether the line (its quote markers and indentation left out) begins a list item.
bool beginsListItem(QStringView line) {
    qsizetype i = 0;
    while (i < line.size() && (line[i] == QLatin1Char(' ') || line[i] == QLatin1Char('\t') || line[i] == QLatin1Char('>'))) ++i;
    if (i >= line.size()) return false;
    qsizetype j = i;
    if (line[j] == QLatin1Char('-') || line[j] == QLatin1Char('*') || line[j] == QLatin1Char('+')) {
        ++j;
    } else {
        while (j < line.size() && j - i < 9 && line[j].isDigit()) ++j;
        if (j == i || j >= line.size() || (line[j] != QLatin1Char('.') && line[j] != QLatin1Char(')'))) return false;
        ++j;
    }
    return j == line.size() || line[j] == QLatin1Char(' ') || line[j] == QLatin1Char('\t');
}

}  // namespace

MarkdownParseCost markdownParseCost(QStringView text) {
    MarkdownParseCost most;
    int items = 0, addresses = 0;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\n') && text[end] != QLatin1Char('\r')) ++end;
        qsizetype next = end + 1;
        if (end + 1 < text.size() && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n')) ++next;
        const QStringView line = text.mid(start, end - start);
        qsizetype content = 0;
        while (content < line.size() && (line[content] == QLatin1Char('>') || line[content].isSpace())) ++content;
        if (content == line.size()) {
            addresses = 0;  // a blank line ends the paragraph, not the list
        } else {
            if (beginsListItem(line))
                ++items;
            else if (!line[0].isSpace() && line[0] != QLatin1Char('>'))
                items = 0;  // a line at the margin that is no item ends the list
            addresses += static_cast<int>(line.count(QLatin1String("://")) + line.count(QLatin1String("www.")) +
                                          line.count(QLatin1Char('@')));
        }
        most.listItems = std::max(most.listItems, items);
        most.paragraphAddresses = std::max(most.paragraphAddresses, addresses);
        if (most.tooCostlyToParse()) break;
        start = next;
    }
    return most;
}

int markdownTableCells(QStringView text, int stopAbove) {
    return markdownTables(text, stopAbove, std::numeric_limits<qint64>::max()).cells;
}

}  // namespace viewers
}  // namespace vardelo
