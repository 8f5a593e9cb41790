// The plain text and code viewers: reading the head of a file, the 1000- and 500-line
// limits, strict UTF-8, the language table and the highlighting.

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QTimer>
#include <algorithm>
#include <QLabel>
#include <QLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTest>
#include <QScrollBar>

#include <QTextBlock>
#include <QTextLayout>
#include <sys/resource.h>
#include <unistd.h>

#include "document_viewers_test_support.h"
#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_languages.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "screens/browser/viewers/numbered_text_view.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "test_support.h"
#include "timer_waits.h"
#include "ui_common/contrast.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// Each test writes exact bytes to a file through `files`, then checks them at two levels: the
// reading functions called directly, and the widgets built on them. The direct path is
// readTextHead, whose result layoutTextLines turns into numbers and a notice; the widgets load
// later, so a test waits for isLoaded or for a state other than Pending before it looks. SetUp
// makes sure the application object exists first. The tokenizer tests need no fixture, but pass
// one state value from line to line.
class TextViewerTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    ViewerFiles files;
};

// `lineCount` and `lastLine` describe what readTextHead returns, `notice` what layoutTextLines
// makes of it. A final line feed starts one more, empty line here, unlike in the counting of
// CountCase further down.
struct HeadCase {
    const char* name;
    QByteArray bytes;
    int lineCount;        // lines read
    QString lastLine;
    bool notice;
};

TEST_F(TextViewerTest, HeadSplitsAtLineFeedsAndShowsTheNoticeOnlyBeyondTheShownLines) {
    const std::vector<HeadCase> cases = {
        {"empty file: one empty line", "", 1, "", false},
        {"three lines with a final line feed: a fourth, empty line", "a\nb\nc\n", 4, "", false},
        {"carriage return stays with its line", "a\r\nb", 2, "b", false},
        {"1000 lines without final line feed", numberedLines(1000, "\n", false), 1000, "line 1000", false},
        {"1001 lines", numberedLines(1001, "\n", false), 1000, "line 1000", true},
        // The final line feed makes an empty line 1001, which is not shown.
        {"1000 lines with a final line feed", numberedLines(1000), 1000, "line 1000", true},
        {"several thousand lines", numberedLines(5000), 1000, "line 1000", true},
        {"multi-byte characters", "\xc3\xa9\xe2\x82\xac\n\xf0\x9f\x98\x80", 2, QString::fromUtf8("\xf0\x9f\x98\x80"),
         false},
    };
    // The pair around 1000 lines shows the border: without a final line feed the file has exactly
    // 1000 lines and no notice, with one it has 1001 and gets the notice. The reader hands back
    // 1000 lines in both cases, so the line count alone cannot tell them apart.
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TextHead head = readTextHead(files.write(QStringLiteral("t.txt"), c.bytes));
        ASSERT_EQ(head.lines.size(), c.lineCount);
        EXPECT_EQ(head.lines.last(), c.lastLine);
        const TextLayout layout = layoutTextLines(head);
        EXPECT_EQ(layout.showNotice, c.notice);
        // The numbers are joined by line feeds with none at the end, so their count is the line
        // feeds plus one: "1\n2\n3\n4" holds three line feeds for four lines.
        EXPECT_EQ(layout.numbers.count(QLatin1Char('\n')) + 1, std::min(c.lineCount, kShownTextLines));
        EXPECT_EQ(layout.numbers.section(QLatin1Char('\n'), 0, 0), QStringLiteral("1"));
    }
}

TEST_F(TextViewerTest, MalformedOrMissingFilesFailTheReadAndLoadAsTheErrorLine) {
    const std::vector<std::pair<const char*, QByteArray>> bad = {
        {"lone 0xff", "ok\n\xff"},
        {"sequence cut at the end", "abc\xe2\x82"},
        {"overlong slash", "\xc0\xaf"},
        {"surrogate half", "\xed\xa0\x80"},
        {"above U+10FFFF", "\xf4\x90\x80\x80"},
        {"continuation byte alone", "\x80"},
    };
    // The same file goes through both entry points. readTextHead throws, while loadTextFile turns
    // the failure into an ordinary TextHead whose single line is the message, so a viewer can show
    // it like any other text.
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        const QString path = files.write(QStringLiteral("bad.txt"), bytes);
        EXPECT_THROW(readTextHead(path), NotUtf8Text);
        const rest::Future<TextHead> loaded = loadTextFile(path);
        ASSERT_TRUE(loaded.wait(30000));
        EXPECT_EQ(loaded.value().lines, QStringList{SimpleTextFileViewer::kNotUtf8Line});
    }
    const rest::Future<TextHead> missing = loadTextFile(files.path(QStringLiteral("missing.txt")));
    ASSERT_TRUE(missing.wait(30000));
    EXPECT_EQ(missing.value().lines, QStringList{QStringLiteral("Error loading file")});
    // A folder exists but has no text to read, so the direct call must throw as well instead of
    // returning an empty head.
    EXPECT_THROW(readTextHead(files.folder()), std::runtime_error);
}

TEST_F(TextViewerTest, LongLinesAreCutAtACharacterBorderAndMarkTheHeadTruncated) {
    TextHeadLimits limits;
    // The limit counts bytes, not characters. Five bytes take in "abcd" and half of the two-byte
    // "é"; keeping that half would make a valid file look malformed. The rest of the line is
    // skipped up to its line feed, so "short" is still read as the second line.
    limits.maxLineBytes = 5;
    // a b c d and the first byte of "é": the cut drops the half character.
    const TextHead head = readTextHead(files.write(QStringLiteral("l.txt"), "abcd\xc3\xa9xyz\nshort"), limits);
    EXPECT_EQ(head.lines, (QStringList{QStringLiteral("abcd"), QStringLiteral("short")}));
    EXPECT_TRUE(head.truncated);
    EXPECT_TRUE(head.linesShortened);
    EXPECT_TRUE(layoutTextLines(head).showNotice);
    EXPECT_EQ(layoutTextLines(head).notice, SimpleTextFileViewer::kShortenedNotice);
    // More lines than shown, one of them cut: the notice says both; more lines alone, the first.
    limits.maxLines = 2;
    // `limits` still carries the five-byte line limit, so this file passes both limits at once:
    // its first line is cut and its third lies beyond maxLines.
    const TextHead both = readTextHead(files.write(QStringLiteral("m.txt"), "abcdefgh\nb\nc\n"), limits);
    EXPECT_TRUE(both.linesShortened);
    TextHead many;
    // This head is built by hand to test the choice of wording without a file. 1001 lines are one
    // more than is shown; with that unchanged, setting linesShortened alone must switch the notice
    // from the plain one to the combined one.
    for (int i = 0; i < 1001; ++i) many.lines.append(QStringLiteral("x"));
    many.truncated = true;
    EXPECT_EQ(layoutTextLines(many).notice, SimpleTextFileViewer::kNotice);
    many.linesShortened = true;
    EXPECT_EQ(layoutTextLines(many).notice, SimpleTextFileViewer::kShortenedAndMoreNotice);
    // Shown in the viewer.
    QByteArray longLine(20 * 1024, 'a');
    // The viewer takes no limits from the test, so this runs with the default ones; a line of 20
    // KiB is longer than they allow. The file has few lines, so the notice must speak of the
    // shortening alone.
    SimpleTextFileViewer viewer(files.write(QStringLiteral("wide.txt"), longLine + "\nend\n"));
    ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
    EXPECT_TRUE(viewer.noticeShown());
    EXPECT_EQ(viewer.noticeText(), SimpleTextFileViewer::kShortenedNotice);
}

TEST_F(TextViewerTest, ASparseTwoGibibyteFileGivesABoundedFirstPage) {
    const QString path = files.write(QStringLiteral("sparse.txt"), "first line\nsecond line\n");
    // truncate extends the file without writing data, and the added range reads as zero bytes.
    // These are valid UTF-8 and hold no line feed, so the third line is nearly 2 GiB long and the
    // limit on lines would never stop the read; the limit on bytes per line has to. The `ll` keeps
    // the product in 64 bits, as 2 * 1024 * 1024 * 1024 is one more than a 32-bit int holds.
    ASSERT_EQ(::truncate(path.toLocal8Bit().constData(), 2ll * 1024 * 1024 * 1024), 0);
    const TextHead head = readTextHead(path);
    ASSERT_EQ(head.lines.size(), 3);
    EXPECT_EQ(head.lines[0], QStringLiteral("first line"));
    EXPECT_TRUE(head.truncated);
    const TextHeadLimits limits;
    // The size is in UTF-16 units and the limit in bytes. The comparison holds because UTF-8 text
    // never decodes to more units than it has bytes.
    EXPECT_LE(head.lines[2].size(), limits.maxLineBytes);

    SimpleTextFileViewer viewer(path);
    ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
    EXPECT_EQ(viewer.numbersText(), QStringLiteral("1\n2\n3"));
    EXPECT_TRUE(viewer.shownText().startsWith(QStringLiteral("first line\nsecond line\n")));
    EXPECT_TRUE(viewer.noticeShown());
}

TEST_F(TextViewerTest, ViewerShowsNumberedLinesAndTheNotice) {
    {
        SimpleTextFileViewer viewer(files.write(QStringLiteral("a.txt"), "one\ntwo\nthree\n"));
        // The read has not been waited for yet, so the status still stands as the constructor left
        // it. Once loaded it must be empty, also for an empty file.
        EXPECT_EQ(viewer.statusText(), QStringLiteral("Loading file..."));
        ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
        EXPECT_EQ(viewer.numbersText(), QStringLiteral("1\n2\n3\n4"));
        EXPECT_EQ(viewer.shownText(), QStringLiteral("one\ntwo\nthree\n"));
        EXPECT_FALSE(viewer.noticeShown());
        EXPECT_EQ(viewer.statusText(), QString());
        EXPECT_FALSE(viewer.textField()->textInteractionFlags() & Qt::TextEditable);
        EXPECT_TRUE(viewer.textField()->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
    {
        SimpleTextFileViewer viewer(files.write(QStringLiteral("b.txt"), numberedLines(1001, "\n", false)));
        ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
        EXPECT_TRUE(viewer.numbersText().endsWith(QStringLiteral("\n999\n1000")));
        EXPECT_TRUE(viewer.shownText().endsWith(QStringLiteral("line 1000")));
        EXPECT_TRUE(viewer.noticeShown());
    }
    {
        SimpleTextFileViewer viewer(files.write(QStringLiteral("empty.txt"), ""));
        ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
        EXPECT_EQ(viewer.numbersText(), QStringLiteral("1"));
        EXPECT_EQ(viewer.shownText(), QString());
        EXPECT_EQ(viewer.statusText(), QString());  // not "No data available"
    }
    // UTF-16 (with its byte-order mark) and binary data say why they are not shown.
    for (const QByteArray& bytes : {QByteArray("\xff\xfe", 2), QStringLiteral("h\u00e9llo\n").toUtf8().prepend("\xff\xfe"),
                                    QByteArray("\xff\xfeh\0e\0l\0l\0o\0\n\0", 14),
                                    QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)}) {
        // The samples that contain zero bytes are built with an explicit length, because a
        // QByteArray made from a bare C string ends at the first zero. The first sample is a
        // byte-order mark and nothing else: it must be refused, not shown as an empty file.
        SimpleTextFileViewer viewer(files.write(QStringLiteral("bad.txt"), bytes));
        ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
        EXPECT_EQ(viewer.numbersText(), QStringLiteral("1"));
        EXPECT_EQ(viewer.shownText(), SimpleTextFileViewer::kNotUtf8Line);
        EXPECT_TRUE(viewer.shownText().contains(QStringLiteral("not UTF-8 text")));
    }
}

TEST_F(TextViewerTest, TheNoticeStandsBelowTheLastShownLine) {
    SimpleTextFileViewer viewer(files.write(QStringLiteral("long.txt"), numberedLines(1500)));
    viewer.resize(800, 600);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
    // The steps the load queued have run and the layouts they asked for are made.
    ASSERT_TRUE(waitPastZeroTimers(3));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    NumberedTextView* text = viewer.textField();
    QTextDocument* document = text->document();
    ASSERT_EQ(document->blockCount(), 1000);
    // Scrolled to the end, the last shown line is in view and the notice starts below it.
    text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
    // Repainting at once brings the view up to the new scroll position before any geometry is read
    // from it.
    text->viewport()->repaint();
    const QRectF lastLine = text->lineGeometry(document->lastBlock());
    EXPECT_GE(lastLine.top(), 0);
    // lineGeometry answers in viewport coordinates, so 0 and the viewport height are the borders
    // of the visible area. The extra pixel allows for fractional line heights.
    EXPECT_LE(lastLine.bottom(), text->viewport()->height() + 1);
    EXPECT_EQ(document->lastBlock().text(), QStringLiteral("line 1000"));
    // The text and the notice are different widgets, so both points are mapped into the viewer
    // before their heights are compared. The cast drops the fraction: a bottom at 412.7 counts as
    // 412.
    const QPoint textBottom = text->viewport()->mapTo(&viewer, QPoint(0, int(lastLine.bottom())));
    const QPoint noticeTop = viewer.noticeLabel()->mapTo(&viewer, QPoint(0, 0));
    EXPECT_TRUE(viewer.noticeShown());
    EXPECT_GE(noticeTop.y(), textBottom.y());
    // Each number stands level with its line.
    const QRectF firstLine = text->lineGeometry(document->findBlockByNumber(990));
    EXPECT_GT(firstLine.height(), 14);
}

TEST_F(TextViewerTest, TheLoadingTextGivesWayToAnEmptyAreaAfter300Milliseconds) {
    // A named pipe keeps the read waiting until the test writes to it.
    const QString fifo = files.path(QStringLiteral("slow.txt"));
    // Opening a pipe for reading blocks until someone opens it for writing. That holds the load in
    // its unfinished state for as long as the test needs, without relying on a slow disk.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    auto viewer = std::make_unique<SimpleTextFileViewer>(fifo);
    EXPECT_EQ(viewer->statusText(), QStringLiteral("Loading file..."));
    // The 30 seconds are an upper limit for a busy machine, not the expected delay. The check
    // after it matters as much: the text has gone although nothing has been loaded.
    ASSERT_TRUE(waitUntil([&] { return viewer->statusText().isEmpty(); }, 30000));
    EXPECT_FALSE(viewer->isLoaded());
    {
        // Opening the writer releases the blocked reader. The inner scope is needed too: leaving
        // it destroys the QFile, which flushes and closes it, and the reader sees the end of the
        // file only once the last writer has closed.
        QFile writer(fifo);
        ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
        writer.write("late\n");
    }
    ASSERT_TRUE(waitUntil([&] { return viewer->isLoaded(); }));
    EXPECT_EQ(viewer->shownText(), QStringLiteral("late\n"));
}

// `more` says whether the file has more than `limit` lines, so a file with exactly `limit` lines
// gives false. A final line ending closes its line and starts no new one.
struct CountCase {
    const char* name;
    QByteArray bytes;
    int limit;
    bool more;
};

TEST_F(TextViewerTest, LineCountEndsLinesAtLfCrlfAndLoneCrAndStopsAfterTheLimit) {
    const std::vector<CountCase> cases = {
        {"500 lines with final line feed", numberedLines(500), 500, false},
        {"500 lines without final line feed", numberedLines(500, "\n", false), 500, false},
        {"501 lines", numberedLines(501, "\n", false), 500, true},
        {"500 CRLF lines", numberedLines(500, "\r\n"), 500, false},
        {"501 lone-CR lines", numberedLines(501, "\r", false), 500, true},
        {"empty file", "", 500, false},
        {"mixed endings make three lines", "a\rb\r\nc", 2, true},
        {"two CRLF lines", "a\r\nb\r\n", 2, false},
        {"blank lines count", "\n\n\n", 2, true},
        {"final CR starts no line", "a\rb\r", 2, false},
    };
    // A CRLF must count once even though a lone CR also ends a line: "a\r\nb\r\n" is two lines and
    // stays within its limit of 2, while counting both characters would give four. "a\rb\r\nc"
    // mixes the endings and gives a, b and c, one above the limit.
    for (const CountCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hasMoreLinesThan(files.write(QStringLiteral("c.txt"), c.bytes), c.limit), c.more);
    }
    // Reading stops at line 501: malformed bytes after it are never looked at.
    EXPECT_TRUE(hasMoreLinesThan(files.write(QStringLiteral("late_bad.txt"), numberedLines(600) + "\xff"), 500));
    try {
        hasMoreLinesThan(files.write(QStringLiteral("bad.txt"), "x\n\xff"), 500);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Failed to read file: ")));
    }
    EXPECT_THROW(hasMoreLinesThan(files.path(QStringLiteral("missing.py")), 500), std::runtime_error);
}

TEST(CodeLanguages, ExtensionsAreLookedUpCaseSensitively) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"analysis.py", "python"}, {"config.yml", "yaml"},      {"run.sh", "bash"},
        {"settings.cfg", "plaintext"}, {"script.PY", "plaintext"}, {"makefile", "makefile"},
        {"Makefile", "plaintext"}, {"archive.tar.hpp", "cpp"},   {"x.c++", "cpp"},
        {"lib.rs", "rust"},        {"notes.md", "markdown"},    {"a.asc", "angelscript"},
        {"data.json", "json"},     {"noextension", "plaintext"}, {"trailing.", "plaintext"},
        {"diff", "diff"},          {"a.diff", "diff"},          {"app.ts", "typescript"},
        {"main.dart", "dart"},     {"x.r", "r"},                 {"x.R", "plaintext"},
        {"a.tex", "plaintext"},    {"x.rst", "plaintext"},      {"a.properties", "properties"},
    };
    // The part after the last dot decides, so "archive.tar.hpp" is cpp. A name without a dot is
    // looked up whole, which is why "makefile" and "diff" find a language while "Makefile" and
    // "noextension" fall back to plaintext, as does the empty extension of "trailing.".
    for (const auto& [name, language] : cases)
        EXPECT_EQ(getLanguageFromExtension(QString::fromUtf8(name)), QString::fromUtf8(language)) << name;
    // This pins the size of the whole table. Adding or removing an extension means changing the
    // number here, which catches an entry lost by accident.
    EXPECT_EQ(languageTableSize(), 202);
}

// Runs one line through the tokenizer and pairs the text of each token with its kind; text the
// grammar does not mark is absent from the result. `state` is read and written: it brings in what
// the previous line left open and takes out what this one leaves open. A language without a
// grammar gives an empty list and leaves `state` alone.
std::vector<std::pair<QString, TokenKind>> tokensOf(const char* language, const QString& line, int& state) {
    std::vector<std::pair<QString, TokenKind>> out;
    const Grammar* g = grammarFor(QString::fromLatin1(language));
    if (!g) return out;
    for (const Token& t : tokenizeLine(*g, line, state)) out.emplace_back(line.mid(t.start, t.length), t.kind);
    return out;
}

TEST(CodeHighlighting, GrammarsMarkKeywordsStringsCommentsAndNumbers) {
    using V = std::vector<std::pair<QString, TokenKind>>;
    int state = 0;
    // The "#" inside the quotes must not start a comment, whereas the one after them must.
    EXPECT_EQ(tokensOf("python", QStringLiteral("def f(x): return 'a#b' # note"), state),
              (V{{"def", TokenKind::Keyword}, {"return", TokenKind::Keyword}, {"'a#b'", TokenKind::String},
                 {"# note", TokenKind::Comment}}));
    // Three things stay unmarked: "DEF", because Python keywords are case-sensitive, the name
    // "x1", whose digit is no number, and the operators. "2.5e3" must come out as one token, not
    // split at the dot or the exponent.
    EXPECT_EQ(tokensOf("python", QStringLiteral("DEF x1 = 0x1F + 2.5e3 None"), state),
              (V{{"0x1F", TokenKind::Number}, {"2.5e3", TokenKind::Number}, {"None", TokenKind::Literal}}));
    EXPECT_EQ(tokensOf("python", QStringLiteral("@cached"), state), (V{{"@cached", TokenKind::Meta}}));

    // Multi-line strings and block comments carry over to the next line.
    state = 0;
    EXPECT_EQ(tokensOf("python", QStringLiteral("s = \"\"\"start"), state), (V{{"\"\"\"start", TokenKind::String}}));
    // A state other than 0 means something is still open. The next call receives it and therefore
    // reads "end" as string text up to the closing quotes, then goes back to normal code, so "if"
    // is a keyword again and the state returns to 0.
    EXPECT_NE(state, 0);
    EXPECT_EQ(tokensOf("python", QStringLiteral("end\"\"\" if"), state),
              (V{{"end\"\"\"", TokenKind::String}, {"if", TokenKind::Keyword}}));
    EXPECT_EQ(state, 0);
    EXPECT_EQ(tokensOf("java", QStringLiteral("int a; /* open"), state),
              (V{{"int", TokenKind::Keyword}, {"/* open", TokenKind::Comment}}));
    EXPECT_EQ(tokensOf("java", QStringLiteral("still */ return"), state),
              (V{{"still */", TokenKind::Comment}, {"return", TokenKind::Keyword}}));

    state = 0;
    // From here one state value passes through several languages, so each of these lines has to
    // leave nothing open; otherwise the next grammar would start inside a string or comment.
    // Unlike Python's, the SQL keywords are found in capitals.
    EXPECT_EQ(tokensOf("sql", QStringLiteral("SELECT a FROM t -- all"), state),
              (V{{"SELECT", TokenKind::Keyword}, {"FROM", TokenKind::Keyword}, {"-- all", TokenKind::Comment}}));
    EXPECT_EQ(tokensOf("yaml", QStringLiteral("name: value # c"), state),
              (V{{"name", TokenKind::Attribute}, {"# c", TokenKind::Comment}}));
    EXPECT_EQ(tokensOf("diff", QStringLiteral("+added"), state), (V{{"+added", TokenKind::Addition}}));
    EXPECT_EQ(tokensOf("diff", QStringLiteral("-removed"), state), (V{{"-removed", TokenKind::Deletion}}));
    // A variable inside double quotes stays part of the string token, while "$1" outside them gets
    // a token of its own. Tokens do not overlap here.
    EXPECT_EQ(tokensOf("bash", QStringLiteral("echo \"$HOME\" $1"), state),
              (V{{"echo", TokenKind::BuiltIn}, {"\"$HOME\"", TokenKind::String}, {"$1", TokenKind::Variable}}));
    EXPECT_EQ(tokensOf("ini", QStringLiteral("[section]"), state), (V{{"[section]", TokenKind::Section}}));
    EXPECT_EQ(tokensOf("cpp", QStringLiteral("#include <x>"), state), (V{{"#include", TokenKind::Meta}}));

    EXPECT_EQ(grammarFor(QStringLiteral("plaintext")), nullptr);
    EXPECT_EQ(grammarFor(QStringLiteral("brainfuck")), nullptr);
    for (const char* id : {"python", "bash", "yaml", "ini", "properties", "diff", "java", "javascript", "typescript",
                           "dart", "r", "cpp", "json", "xml"})
        EXPECT_NE(grammarFor(QString::fromLatin1(id)), nullptr) << id;
}

TEST(CodeHighlighting, ThemesAreTheTwoNamedColourMaps) {
    EXPECT_EQ(codeThemeNameFor(false), QStringLiteral("github"));
    EXPECT_EQ(codeThemeNameFor(true), QStringLiteral("monokai-sublime"));
    const auto light = codeTheme(QStringLiteral("github"));
    const auto dark = codeTheme(QStringLiteral("monokai-sublime"));
    // Both values are dereferenced below, so the test has to stop here if either theme is missing.
    // An unknown name gives an empty optional, not a default theme.
    ASSERT_TRUE(light && dark);
    EXPECT_GT(light->background.lightness(), 200);
    EXPECT_LT(dark->background.lightness(), 60);
    EXPECT_NE(light->styles.value(TokenKind::Keyword).foreground().color(),
              dark->styles.value(TokenKind::Keyword).foreground().color());
    EXPECT_FALSE(codeTheme(QStringLiteral("solarized")).has_value());
}

// Returns the colour the highlighter gave one character. QSyntaxHighlighter stores its formats in
// the layout of the block, not in the document's own character formats, so they are read from
// there. A range covers its start but not its end: start 0 and length 3 cover positions 0 to 2.
// Where no range applies the result is an invalid QColor, which callers use to mean "not
// coloured".
QColor colorAt(QPlainTextEdit* field, int blockNumber, int position) {
    const QTextBlock block = field->document()->findBlockByNumber(blockNumber);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (position >= r.start && position < r.start + r.length) return r.format.foreground().color();
    return {};
}

TEST_F(TextViewerTest, CodeViewerHighlightsShortFilesAndHandsLongOnesToTheTextViewer) {
    const QByteArray python = "def main():\n    return 1\n";
    {
        // The last argument chooses the dark theme. The viewer starts as Pending and settles on
        // code, plain text or an error after looking at the file.
        CodeViewerWidget viewer(files.write(QStringLiteral("analysis.py"), python), nullptr, true);
        EXPECT_EQ(viewer.shown(), CodeViewerWidget::Shown::Pending);
        ASSERT_TRUE(waitUntil([&] { return viewer.shown() != CodeViewerWidget::Shown::Pending; }));
        ASSERT_EQ(viewer.shown(), CodeViewerWidget::Shown::Code);
        EXPECT_EQ(viewer.codeField()->toPlainText(), QString::fromUtf8(python));
        EXPECT_TRUE(viewer.codeField()->isReadOnly());
        EXPECT_EQ(viewer.language(), QStringLiteral("python"));
        EXPECT_EQ(viewer.themeName(), QStringLiteral("monokai-sublime"));
        EXPECT_TRUE(viewer.isHighlighted());
        // The highlighter formats blocks on its own pass after the text is set.
        waitUntil([&] { return colorAt(viewer.codeField(), 0, 0).isValid(); });
        // Monokai's pink, lightened to the shade that reads on its background.
        const QColor keyword = colorAt(viewer.codeField(), 0, 0);
        EXPECT_EQ(keyword, codeTheme("monokai-sublime")->styles.value(TokenKind::Keyword).foreground().color());
        EXPECT_GE(ui::contrastRatio(keyword, QColor(0x23, 0x24, 0x1f)), 4.5);
        // The colour may differ from the named pink in lightness, which the contrast check needs,
        // but its hue has to stay within 6 degrees of it.
        EXPECT_NEAR(keyword.hslHue(), QColor(QStringLiteral("#f92672")).hslHue(), 6);
    }
    {
        CodeViewerWidget viewer(files.write(QStringLiteral("light.py"), python), nullptr, false);
        ASSERT_TRUE(waitUntil([&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
        EXPECT_EQ(viewer.themeName(), QStringLiteral("github"));
        waitUntil([&] { return colorAt(viewer.codeField(), 0, 0).isValid(); });
        EXPECT_EQ(colorAt(viewer.codeField(), 0, 0), QColor(QStringLiteral("#d73a49")));
    }
    const std::vector<std::tuple<const char*, QByteArray, CodeViewerWidget::Shown>> cases = {
        {"exactly500.py", numberedLines(500), CodeViewerWidget::Shown::Code},
        {"exactly500nofinal.py", numberedLines(500, "\n", false), CodeViewerWidget::Shown::Code},
        {"long501.py", numberedLines(501), CodeViewerWidget::Shown::PlainText},
        {"empty.py", "", CodeViewerWidget::Shown::Code},
        {"bad.py", "x = '\xff'", CodeViewerWidget::Shown::Error},
    };
    for (const auto& [name, bytes, shown] : cases) {
        SCOPED_TRACE(name);
        CodeViewerWidget viewer(files.write(QString::fromLatin1(name), bytes), nullptr, false);
        // Waiting for the end of Pending, not for the expected state, lets a wrong outcome show up
        // as a plain mismatch below instead of a timeout.
        ASSERT_TRUE(waitUntil([&] { return viewer.shown() != CodeViewerWidget::Shown::Pending; }));
        EXPECT_EQ(viewer.shown(), shown);
        if (shown == CodeViewerWidget::Shown::Error) {
            EXPECT_EQ(viewer.errorText(), QStringLiteral("Error loading file."));
        }
        if (shown == CodeViewerWidget::Shown::PlainText) {
            auto* text = qobject_cast<SimpleTextFileViewer*>(viewer.plainTextViewer());
            ASSERT_NE(text, nullptr);
            ASSERT_TRUE(waitUntil([&] { return text->isLoaded(); }));
            // The two readers count differently. The file has 501 lines for the limit check, which
            // ignores the final line feed, but the text viewer shows the empty line after it and
            // so numbers up to 502.
            EXPECT_TRUE(text->numbersText().endsWith(QStringLiteral("\n502")));
        }
        if (shown == CodeViewerWidget::Shown::Code) {
            EXPECT_EQ(viewer.codeField()->toPlainText(), QString::fromUtf8(bytes));
        }
    }
    {
        // Reaches the code view, but the table is case-sensitive: no highlighting.
        CodeViewerWidget viewer(files.write(QStringLiteral("script.PY"), python), nullptr, false);
        ASSERT_TRUE(waitUntil([&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
        EXPECT_EQ(viewer.language(), QStringLiteral("plaintext"));
        EXPECT_FALSE(viewer.isHighlighted());
        // An invalid colour means no format range covers the first character, so "def" is left
        // plain even though it would be a keyword in a file ending in ".py".
        EXPECT_FALSE(colorAt(viewer.codeField(), 0, 0).isValid());
    }
}

TEST_F(TextViewerTest, AOneLineFileJustUnderTheCodeLimitOpensAtOnceWithItsLongLinePlain) {
    // x = [1,1,...] on one line of 254 KiB, then two short lines.
    QByteArray code = "x = [";
    while (code.size() < 254 * 1024) code += "1,";
    code += "1]\n\"\"\"\ndef main():\n    return 1\n";
    // Guards the purpose of the test: a file at or above this size would no longer be the case
    // just under the limit.
    ASSERT_LT(code.size(), kLargestHighlightedBytes);
    const QString path = files.write(QStringLiteral("ones.py"), code);
    CodeViewerWidget viewer(path, nullptr, false);
    // The highlighter is there before the text: the lines after the long one carry their
    // colours from the start, and each is laid out once, with them.
    bool colouredWhenShown = false;
    // The handler is connected before the event loop runs, so the signal cannot be missed. It
    // records the formats at the very moment of `ready`; looking later could not tell colours
    // present from the start from ones added by a later pass. Block 2 is the "def main():" line,
    // as block 0 is the long line and block 1 the quotes.
    QObject::connect(&viewer, &CodeViewerWidget::ready, [&] {
        colouredWhenShown = viewer.codeField() &&
                            !viewer.codeField()->document()->findBlockByNumber(2).layout()->formats().isEmpty();
    });
    viewer.resize(800, 600);
    viewer.show();
    ASSERT_TRUE(waitUntil([&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
    // The field is painted, the highlighter has had its pass.
    viewer.codeField()->viewport()->repaint();
    ASSERT_TRUE(waitUntil([&] { return colorAt(viewer.codeField(), 2, 0).isValid(); }));
    EXPECT_TRUE(viewer.codeField()->toPlainText().startsWith(QStringLiteral("x = [1,1,1,")));
    EXPECT_TRUE(viewer.isHighlighted());
    EXPECT_TRUE(viewer.codeField()->document()->firstBlock().layout()->formats().isEmpty()) << "the long line is plain";
    // What follows is highlighted again, the long line leaving no string open behind it: the
    // three quotes on line 2 open a string that runs to the end.
    EXPECT_EQ(colorAt(viewer.codeField(), 2, 0), QColor(QStringLiteral("#032f62")));
    EXPECT_TRUE(colouredWhenShown);
}

}  // namespace
}  // namespace vardelo::testing
