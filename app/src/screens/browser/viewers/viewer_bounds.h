#pragma once

// What the document viewers lay out at most, in one place. A bound on bytes is not a bound on
// work: a table of a megabyte or a line of ten thousand numbers costs seconds to lay out or
// colour, so each viewer also bounds what it hands to the layout.

#include <QString>
#include <QStringView>

namespace vardelo {

// A byte count in units of 1024 with two decimals: "1023 B", "1.50 KB", "1.00 MB", "2.00 GB".
QString formatBytes(qint64 bytes);

// A count as the refusals say it, with thousands separators: "500,000" (ui::countText).
QString countText(qint64 count);

namespace viewers {

// A file's size and the bound it broke, as a refusal says them: in the short form while the
// two differ there, else in exact bytes ("33,554,433 bytes" against "33,554,432 bytes").
struct SizeTexts {
    QString size;
    QString limit;
};
SizeTexts sizeAgainstLimit(qint64 size, qint64 limit);

// A highlighted line keeps at most this many coloured tokens; the rest of it stays plain.
inline constexpr int kMostTokensPerLine = 200;

// Markdown with more table cells than this is shown as its source: a table is laid out in one
// piece on the UI thread, and building it costs more than linear time.
inline constexpr int kMostRenderedTableCells = 1000;

// Markdown whose tables hold more text than this is shown as its source as well: the cost of
// laying a table out follows its text, not only its cells (993 cells of 1,000 characters held
// the window for seconds; 29,000 characters in long cells take about 250 ms on a loaded machine).
inline constexpr qint64 kMostRenderedTableCharacters = 30'000;

// A rendered word (a run of characters without a break opportunity) keeps at most this many
// characters and a rendered paragraph at most kMostRenderedBlockCharacters: a paragraph is laid
// out in one piece on the UI thread, and breaking a long word costs the square of its length.
inline constexpr int kMostRenderedRunCharacters = 4096;
inline constexpr int kMostRenderedBlockCharacters = 50'000;

// The cells of the Markdown text's tables (a header row with pipes, a delimiter row, the rows
// that follow it) and the characters of those rows apart from their pipes. Tables inside
// quotes and list items count as well, and lines may end in "\n", "\r\n" or "\r". This is an
// estimate made before the text is parsed; what the parse built is counted again.
struct MarkdownTables {
    int cells = 0;
    qint64 characters = 0;
    bool tooLargeToRender() const {
        return cells > kMostRenderedTableCells || characters > kMostRenderedTableCharacters;
    }
};
// Counting stops once either count is above its bound.
MarkdownTables markdownTables(QStringView markdown, int stopAboveCells = kMostRenderedTableCells,
                              qint64 stopAboveCharacters = kMostRenderedTableCharacters);
int markdownTableCells(QStringView markdown, int stopAbove = kMostRenderedTableCells);

// Two more shapes whose parse grows with the square of their size, measured before the parse:
// the items of one list (each new item is numbered by a search through the list's items) and
// the web and mail addresses of one paragraph (each is looked for again from the paragraph's
// start). 20,000 items took 13 s on a worker, 160,000 addresses 19 s; 2,000 items and 10,000
// addresses take well under 100 ms.
inline constexpr int kMostRenderedListItems = 2000;
inline constexpr int kMostRenderedParagraphAddresses = 10'000;
struct MarkdownParseCost {
    int listItems = 0;           // the most in one list
    int paragraphAddresses = 0;  // the most in one paragraph
    bool tooCostlyToParse() const {
        return listItems > kMostRenderedListItems || paragraphAddresses > kMostRenderedParagraphAddresses;
    }
};
// Counting stops once either count is above its bound.
MarkdownParseCost markdownParseCost(QStringView markdown);

}  // namespace viewers
}  // namespace vardelo
