// The viewers at their bounds: files inside every byte and line bound that cost seconds of
// layout or colouring before. Each opens while a 100 ms timer on the UI thread keeps
// firing; the work done on the UI thread (bytes read, characters laid out, coloured tokens
// per line, lines laid out again, table cells handed to the layout) is counted, so the
// checks hold on a loaded machine.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <QVBoxLayout>

#include "document_viewers_test_support.h"
#include "markdown_samples.h"
#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/numbered_text_view.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "screens/browser/viewers/viewer_bounds.h"
#include "settings/theme_notifier.h"
#include "test_support.h"
#include "ui_common/contrast.h"
#include "ui_common/url_launcher.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;
using samples::markdownTable;
using samples::markdownTableOfLongCells;

// 1000 rows of 2000 numbers: 16 MB of CSV, each row at the line bound.
QByteArray csvOfNumbers() {
    QByteArray row;
    for (int i = 0; i < 2000; ++i) row += QByteArray::number(1000 + i % 9000) + ".25" + (i < 1999 ? "," : "");
    QByteArray out;
    out.reserve(1000 * (row.size() + 1));
    for (int r = 0; r < 1000; ++r) out += row + '\n';
    return out;
}

// 1000 lines of exactly 16 KiB.
QByteArray linesAtTheLineBound() {
    const QByteArray line = QByteArray(16 * 1024, 'w');
    QByteArray out;
    for (int i = 0; i < 1000; ++i) out += line + '\n';
    return out;
}

// 25 lines of "x = [1,1,...]", 9,987 characters each.
QByteArray pythonOfOnes() {
    QByteArray line = "x = [";
    for (int i = 0; i < 4990; ++i) line += "1,";
    line += "1]";
    QByteArray out;
    for (int i = 0; i < 25; ++i) out += line + '\n';
    return out;
}

class ViewerBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        saved_ = QApplication::palette();
        QApplication::setPalette(buildTheme(false).palette());
    }
    void TearDown() override { QApplication::setPalette(saved_); }
    ViewerFiles files;
    QPalette saved_;
};

// The lines a view can show at once, with one cut at the top and one at the bottom.
int linesInView(const QPlainTextEdit* view) {
    return view->viewport()->height() / std::max(1, view->fontMetrics().height()) + 2;
}

int laidOutBlocks(const QTextDocument* document) {
    int count = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        if (block.layout() && block.layout()->lineCount() > 0) ++count;
    return count;
}

TEST_F(ViewerBoundsTest, TheWideTextFilesOpenWhileTheEventLoopKeepsAnsweringAndLayOutOnlyWhatIsShown) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"numbers.csv", csvOfNumbers()},
        {"wide.log", linesAtTheLineBound()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = files.write(QString::fromLatin1(c.name), c.bytes);
        ASSERT_GT(c.bytes.size(), 15'000'000);
        Heartbeat beat;
        const ViewerBytesRead readBefore = viewerBytesRead();
        SimpleTextFileViewer viewer(path);
        ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.isLoaded(); }));
        ASSERT_NO_FATAL_FAILURE(waitForThreeBeats(beat));
        // The file was read on a worker: not a byte of it on the UI thread.
        const ViewerBytesRead read = viewerBytesRead();
        EXPECT_EQ(read.onMainThread - readBefore.onMainThread, 0);
        EXPECT_GE(read.elsewhere - readBefore.elsewhere, c.bytes.size());

        NumberedTextView* text = viewer.textField();
        QTextDocument* document = text->document();
        ASSERT_EQ(document->blockCount(), 1000);
        ASSERT_TRUE(viewer.noticeShown());
        // Only the lines in view were laid out, and the last page that sets the scroll range:
        // two screens' worth, not the file.
        const int inView = linesInView(text);
        EXPECT_LE(laidOutBlocks(document), 2 * inView);
        const qsizetype longestLine = TextHeadLimits{}.maxLineBytes + 1;
        EXPECT_LE(text->laidOutCharacters(), qsizetype(2 * inView) * longestLine);
        // Lines longer than the bound are shortened, and the notice says so.
        EXPECT_EQ(document->firstBlock().length(), longestLine);
        EXPECT_EQ(viewer.noticeText(), SimpleTextFileViewer::kShortenedNotice);
        // At the end the same: the lines passed over are not laid out on the way.
        text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
        text->viewport()->repaint();
        EXPECT_TRUE(document->lastBlock().layout()->lineCount() > 0);
        EXPECT_LE(laidOutBlocks(document), 3 * inView);
        // Leaving the tab and coming back lays out nothing again.
        viewer.hide();
        const qsizetype before = text->laidOutCharacters();
        viewer.show();
        text->viewport()->repaint();
        EXPECT_EQ(text->laidOutCharacters(), before);
    }
}

TEST_F(ViewerBoundsTest, AMarkdownTableOfTwentyThousandRowsShowsItsSourceWithTheNotice) {
    const QByteArray table = markdownTable(20'000);
    ASSERT_LE(table.size(), kLargestRenderedMarkdownBytes);
    Heartbeat beat;
    const QString path = files.write(QStringLiteral("table.md"), table);
    const ViewerBytesRead readBefore = viewerBytesRead();
    MarkdownViewerWidget viewer(path);
    ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }));
    ASSERT_NO_FATAL_FAILURE(waitForThreeBeats(beat));
    // Read and its cells counted on a worker, and its source's lines read on one.
    const ViewerBytesRead read = viewerBytesRead();
    EXPECT_EQ(read.onMainThread - readBefore.onMainThread, 0);
    EXPECT_GT(read.elsewhere - readBefore.elsewhere, table.size());
    EXPECT_TRUE(viewer.showsSource());
    EXPECT_FALSE(viewer.toggleButton()->isVisible());
    EXPECT_EQ(viewer.tooLargeNotice(), tooManyCellsNotice());
    EXPECT_EQ(tooManyCellsNotice(),
              QStringLiteral("This Markdown file has too many table cells to render (more than 1,000). It is "
                             "shown as text."));
    // No table reached the layout.
    EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
    EXPECT_TRUE(viewer.sourceView()->shownText().startsWith(QStringLiteral("| h0 | h1 |")));
}

TEST_F(ViewerBoundsTest, MarkdownAtTheCellBoundRendersItsTableAndOneRowMoreShowsTheSource) {
    // A header and 199 rows of five cells: 1,000 cells.
    ASSERT_EQ(kMostRenderedTableCells, 1000);
    {
        MarkdownViewerWidget viewer(files.write(QStringLiteral("at.md"), markdownTable(199, 5)));
        ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }, 60000));
        EXPECT_FALSE(viewer.showsSource());
        EXPECT_EQ(viewer.tooLargeNotice(), QString());
        EXPECT_TRUE(viewer.renderedView()->toPlainText().contains(QStringLiteral("198")));
    }
    {
        MarkdownViewerWidget viewer(files.write(QStringLiteral("over.md"), markdownTable(200, 5)));
        ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }, 60000));
        EXPECT_TRUE(viewer.showsSource());
        EXPECT_EQ(viewer.tooLargeNotice(), tooManyCellsNotice());
    }
}

// Under the byte and the cell bounds, 993 cells of 1,000 characters are still a megabyte of
// table that the toolkit lays out in one piece: the source is shown, at each opening and
// after a theme switch; a table just under the text bound is rendered, and what reaches the
// layout stays within that bound, also after the switch.
TEST_F(ViewerBoundsTest, MarkdownTablesAreBoundedByTheirTextAsWellAsTheirCells) {
    const QByteArray long_ = markdownTableOfLongCells(993, 1000);
    ASSERT_LE(long_.size(), kLargestRenderedMarkdownBytes);
    ASSERT_GT(long_.size(), 990'000);
    ASSERT_EQ(markdownTableCells(QString::fromLatin1(long_)), 993);
    ASSERT_LE(993, kMostRenderedTableCells);
    const QString longPath = files.write(QStringLiteral("long_cells.md"), long_);
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        MarkdownViewerWidget viewer(longPath);
        ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }));
        EXPECT_TRUE(viewer.showsSource());
        EXPECT_EQ(viewer.tooLargeNotice(), tooMuchTableTextNotice());
        EXPECT_EQ(documentTableCharacters(viewer.renderedView()->document()), 0);
        EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
        if (opening == 1) {
            QSignalSpy restyled(&viewer, &MarkdownViewerWidget::restyled);
            const int followed = viewer.paletteSwitchesFollowed();
            QApplication::setPalette(buildTheme(true).palette());
            ASSERT_TRUE(waitUntil([&] { return viewer.paletteSwitchesFollowed() > followed; }, 60000));
            EXPECT_EQ(viewer.restyleBuildsStarted(), 0);
            EXPECT_EQ(restyled.count(), 0);
            EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
            QApplication::setPalette(saved_);
        }
    }
    EXPECT_EQ(tooMuchTableTextNotice(),
              QStringLiteral("This Markdown file has too much text in its tables to render (more than 30,000 "
                             "characters). It is shown as text."));

    // 29 cells of 1,000 letters: 29,058 characters of table text, rendered.
    ASSERT_EQ(kMostRenderedTableCharacters, 30'000);
    MarkdownViewerWidget viewer(files.write(QStringLiteral("under.md"), markdownTableOfLongCells(29, 1000)));
    ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.renderedStatus().isEmpty(); }));
    EXPECT_FALSE(viewer.showsSource());
    const qint64 laidOut = documentTableCharacters(viewer.renderedView()->document());
    EXPECT_GE(laidOut, 29'000);
    EXPECT_LE(laidOut, kMostRenderedTableCharacters);
    QSignalSpy restyled(&viewer, &MarkdownViewerWidget::restyled);
    QApplication::setPalette(buildTheme(true).palette());
    ASSERT_TRUE(restyled.wait(60000));
    EXPECT_EQ(viewer.restyleBuildsStarted(), 1);
    EXPECT_EQ(documentTableCharacters(viewer.renderedView()->document()), laidOut);
}

// A list nested 40 deep keeps room for its text at the deepest level: its words wrap as
// words, not letter by letter; a shallow list keeps the usual step per level.
TEST_F(ViewerBoundsTest, DeeplyNestedMarkdownListsKeepAWidthForTheirText) {
    QByteArray deep;
    for (int level = 0; level < 40; ++level)
        deep += QByteArray(2 * level, ' ') + "- level " + QByteArray::number(level + 1) + " with a few words\n";
    for (const bool isDeep : {true, false}) {
        SCOPED_TRACE(isDeep ? "40 levels" : "2 levels");
        const QByteArray text = isDeep ? deep : QByteArray("- one\n  - two with a few words\n");
        MarkdownViewerWidget viewer(files.write(QStringLiteral("list.md"), text));
        viewer.resize(600, 500);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }, 30000));
        QTextDocument* document = viewer.renderedView()->document();
        QTextBlock last = document->lastBlock();
        while (last.isValid() && !last.textList()) last = last.previous();
        ASSERT_TRUE(last.isValid());
        ASSERT_TRUE(last.text().endsWith(QStringLiteral("with a few words")));
        const QRectF box = document->documentLayout()->blockBoundingRect(last);
        ASSERT_NE(last.layout(), nullptr);
        EXPECT_LE(last.layout()->lineCount(), 2) << box.width();
        EXPECT_GE(box.width(), 200);
        if (!isDeep) {
            EXPECT_EQ(document->indentWidth(), 40);
        }
    }
}

TEST(MarkdownTableCells, CountsTheTextOfTablesBetweenTheirPipes) {
    struct Case {
        const char* name;
        const char* text;
        int cells;
        qint64 characters;
    };
    const std::vector<Case> cases = {
        {"no table", "# Title\n\nSome long text | with a pipe.\n", 0, 0},
        {"header and one row", "| ab | c |\n|---|---|\n| 1 | 234 |\n", 4, 7 + 8},
        {"prose after the table is not counted", "|a|b|\n|-|-|\n|1|2|\n\nlots of words here\n", 4, 4},
        // Up to a blank line a line without pipes is one more row of the table.
        {"a line without pipes continues the table", "|a|b|\n|-|-|\n|1|2|\nlong line\n\nprose\n", 6, 4 + 9},
    };
    for (const Case& c : cases) {
        const MarkdownTables t = markdownTables(QString::fromUtf8(c.text));
        EXPECT_EQ(t.cells, c.cells) << c.name;
        EXPECT_EQ(t.characters, c.characters) << c.name;
    }
    // Counting stops soon after the text bound: the rest of the text is not looked at.
    const MarkdownTables big = markdownTables(QString::fromLatin1(markdownTableOfLongCells(900, 1000)));
    EXPECT_GT(big.characters, kMostRenderedTableCharacters);
    EXPECT_LE(big.characters, kMostRenderedTableCharacters + 3 * 1002);
    EXPECT_TRUE(big.tooLargeToRender());
    EXPECT_FALSE(markdownTables(QString::fromLatin1(markdownTableOfLongCells(29, 1000))).tooLargeToRender());
    EXPECT_TRUE(markdownTables(QString::fromLatin1(markdownTableOfLongCells(30, 1000))).tooLargeToRender());
    // The same text in rows without pipes below a small header is as much table to lay out.
    QString pipeless = QStringLiteral("| a | b | c |\n|---|---|---|\n");
    for (int row = 0; row < 900; ++row) pipeless += QString(1000, QLatin1Char('a' + row % 26)) + QLatin1Char('\n');
    EXPECT_TRUE(markdownTables(pipeless).tooLargeToRender());
}

TEST_F(ViewerBoundsTest, PaintingTheQuoteBarsLaysOutOnlyWhatIsInView) {
    // Sections with quotes, each quote's bar painted: the rectangle of a block further down
    // would lay the document out up to it.
    QByteArray text;
    for (int i = 1; text.size() < 900 * 1024; ++i)
        text += "## Section " + QByteArray::number(i) + "\n\nSome *text*.\n\n> quoted\n\n";
    MarkdownViewerWidget viewer(files.write(QStringLiteral("quotes.md"), text));
    viewer.resize(700, 500);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }, 60000));
    MarkdownView* view = viewer.renderedView();
    view->viewport()->repaint();
    // The rest is laid out in steps on the timer.
    const int blocks = view->document()->blockCount();
    EXPECT_GT(blocks, 40000);
    EXPECT_LT(laidOutBlocks(view->document()), blocks / 4);
}

TEST(MarkdownTableCells, CountsTheCellsOfTablesOnly) {
    struct Case {
        const char* name;
        const char* text;
        int cells;
    };
    const std::vector<Case> cases = {
        {"no table", "# Title\n\nSome text.\n", 0},
        {"pipes in prose without a delimiter row", "a | b\nc | d\n", 0},
        {"header and two rows of two cells", "| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n", 6},
        {"without border pipes", "a | b\n--- | :---:\n1 | 2\n", 4},
        {"one column", "| a |\n| - |\n| 1 |\n", 2},
        {"a blank line ends the table", "| a | b |\n|---|---|\n| 1 | 2 |\n\nx | y | z\n", 4},
        {"two tables add up", "|a|b|\n|-|-|\n|1|2|\n\n|c|\n|-|\n|3|\n|4|\n", 7},
        {"carriage returns", "| a | b |\r\n|---|---|\r\n| 1 | 2 |\r\n", 4},
        {"a delimiter row alone is no table", "|---|---|\n| 1 | 2 |\n", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(markdownTableCells(QString::fromUtf8(c.text)), c.cells) << c.name;
    // Counting stops soon after the bound: the rest of the text is not looked at.
    const QString big = QString::fromLatin1(markdownTable(100'000));
    const int counted = markdownTableCells(big, 100);
    EXPECT_GT(counted, 100);
    EXPECT_LE(counted, 100 + 4);
}

TEST(CodeHighlighting, ALineKeepsAtMostTheTokenBoundAndTheRestStaysPlain) {
    const Grammar* python = grammarFor(QStringLiteral("python"));
    ASSERT_NE(python, nullptr);
    const QString ones = QString::fromLatin1(pythonOfOnes().split('\n').first());
    ASSERT_EQ(ones.size(), 9987);
    int state = 0;
    const std::vector<Token> tokens = tokenizeLine(*python, ones, state);
    ASSERT_EQ(tokens.size(), std::size_t(kMostTokensPerLine));
    EXPECT_EQ(tokens.front(), (Token{5, 1, TokenKind::Number}));
    EXPECT_LT(tokens.back().start + tokens.back().length, ones.size());
    EXPECT_EQ(state, 0);

    // A string opened after the bound does not run on into the next line; one opened before
    // it still does.
    QString late;
    for (int i = 0; i < kMostTokensPerLine; ++i) late += QStringLiteral("1 ");
    late += QStringLiteral("\"\"\"open");
    state = 0;
    tokenizeLine(*python, late, state);
    EXPECT_EQ(state, 0);
    QString open = QStringLiteral("x = 1 \"\"\"");
    for (int i = 0; i < kMostTokensPerLine; ++i) open += QStringLiteral("1 ");
    state = 0;
    const std::vector<Token> early = tokenizeLine(*python, open, state);
    EXPECT_EQ(early.size(), std::size_t(2));
    EXPECT_EQ(early.back().start + early.back().length, open.size());
    EXPECT_NE(state, 0);

    // Broken surrogates: plain.
    QString broken = QStringLiteral("def f(): return 1");
    broken[3] = QChar(0xD800);
    state = 0;
    EXPECT_TRUE(tokenizeLine(*python, broken, state).empty());
}

TEST_F(ViewerBoundsTest, TwentyFiveLinesOfOnesOpenHighlightedWithTheTokenBoundPerLine) {
    const QByteArray code = pythonOfOnes();
    ASSERT_LT(code.size(), kLargestHighlightedBytes);
    Heartbeat beat;
    const QString path = files.write(QStringLiteral("ones.py"), code);
    const ViewerBytesRead readBefore = viewerBytesRead();
    CodeViewerWidget viewer(path, nullptr, false);
    // The highlighter is there before the text: the lines carry their colours from the start
    // and each is laid out once, with them.
    bool colouredWhenShown = false;
    QObject::connect(&viewer, &CodeViewerWidget::ready, [&] {
        colouredWhenShown = viewer.codeField() && !viewer.codeField()->document()->firstBlock().layout()->formats().isEmpty();
    });
    ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.shown() == CodeViewerWidget::Shown::Code; }));
    QTextDocument* document = viewer.codeField()->document();
    // The highlighter has had its pass over every line.
    ASSERT_TRUE(waitUntil([&] { return !document->lastBlock().previous().layout()->formats().isEmpty(); }, 60000));
    viewer.codeField()->viewport()->repaint();
    ASSERT_NO_FATAL_FAILURE(waitForThreeBeats(beat));
    EXPECT_TRUE(viewer.isHighlighted());
    // The lines were counted on a worker; the UI thread read the file once, to show it.
    EXPECT_EQ(viewerBytesRead().onMainThread - readBefore.onMainThread, code.size());
    EXPECT_TRUE(colouredWhenShown);
    for (QTextBlock block = document->begin(); block.isValid() && block.length() > 1; block = block.next())
        EXPECT_EQ(block.layout()->formats().size(), kMostTokensPerLine) << "line " << block.blockNumber() + 1;
}

TEST(ViewerSizes, RefusalsSayExactSizesWhereTheShortFormWouldNotTellThemApart) {
    struct Case {
        qint64 size, limit;
        const char* sizeText;
        const char* limitText;
    };
    const std::vector<Case> cases = {
        {32ll * 1024 * 1024 + 1, 32ll * 1024 * 1024, "33,554,433 bytes", "33,554,432 bytes"},
        {1024 * 1024 + 1, 1024 * 1024, "1,048,577 bytes", "1,048,576 bytes"},
        {1024 * 1024 + 6000, 1024 * 1024, "1.01 MB", "1.00 MB"},
        {200ll * 1024 * 1024, 32ll * 1024 * 1024, "200.00 MB", "32.00 MB"},
        {2, 1, "2 B", "1 B"},
        {3ll * 1024 * 1024 * 1024, 3ll * 1024 * 1024 * 1024 - 1, "3,221,225,472 bytes", "3,221,225,471 bytes"},
    };
    for (const Case& c : cases) {
        const SizeTexts texts = sizeAgainstLimit(c.size, c.limit);
        EXPECT_EQ(texts.size, QString::fromLatin1(c.sizeText)) << c.size;
        EXPECT_EQ(texts.limit, QString::fromLatin1(c.limitText)) << c.size;
    }
}

TEST_F(ViewerBoundsTest, MarkdownOneByteAboveItsBoundSaysBothSizesExactly) {
    QByteArray text = "# Notes\n\n";
    while (text.size() < kLargestRenderedMarkdownBytes + 1) text += "x";
    text.truncate(kLargestRenderedMarkdownBytes + 1);
    MarkdownViewerWidget viewer(files.write(QStringLiteral("big.md"), text));
    EXPECT_EQ(viewer.tooLargeNotice(),
              QStringLiteral("This Markdown file is too large to render (1,048,577 bytes; at most 1,048,576 "
                             "bytes are rendered). It is shown as text."));
}

TEST_F(ViewerBoundsTest, ATwoLineFileShowsNoSidewaysScrollBarAndAWideOneDoes) {
    SimpleTextFileViewer viewer(files.write(QStringLiteral("two.txt"), "the first of two lines\nand the second"));
    viewer.resize(600, 400);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    ASSERT_TRUE(waitUntil([&] { return viewer.isLoaded(); }));
    QApplication::processEvents();
    QScrollBar* sideways = viewer.textField()->horizontalScrollBar();
    EXPECT_FALSE(sideways->isVisible());
    EXPECT_EQ(viewer.numbersText(), QStringLiteral("1\n2"));
    // Narrowed by a real resize below the width of its lines, it scrolls sideways.
    viewer.resize(120, 400);
    EXPECT_TRUE(waitUntil([&] { return sideways->isVisible(); }));
    viewer.resize(600, 400);
    EXPECT_TRUE(waitUntil([&] { return !sideways->isVisible(); }));
}

// The contrast of the view's ink against its background, read from its pixels: the
// background at a corner past the text, the ink the pixel furthest from it.
double inkContrast(QWidget* viewport) {
    const QImage image = viewport->grab().toImage();
    const QColor background = image.pixelColor(image.width() - 3, image.height() - 3);
    double best = 1;
    for (int y = 0; y < image.height() / 3; ++y)
        for (int x = 0; x < image.width() / 2; ++x)
            best = std::max(best, ui::contrastRatio(image.pixelColor(x, y), background));
    return best;
}

// Full blocks: glyphs drawn solid in the text colour.
const QByteArray kInk = "\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88 text\n";

TEST_F(ViewerBoundsTest, OpenTextAndCodeViewersFollowAThemeSwitch) {
    for (bool startDark : {true, false}) {
        SCOPED_TRACE(startDark ? "dark to light" : "light to dark");
        QApplication::setPalette(buildTheme(startDark).palette());
        // Made without a parent and placed in the window afterwards, as the file viewer does.
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* textViewer = new SimpleTextFileViewer(files.write(QStringLiteral("ink.txt"), kInk + kInk));
        auto* codeViewer =
            new CodeViewerWidget(files.write(QStringLiteral("ink.py"), "def f():\n    return 1\n" + kInk));
        column->addWidget(textViewer);
        column->addWidget(codeViewer);
        window.resize(500, 600);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        SimpleTextFileViewer& text = *textViewer;
        CodeViewerWidget& code = *codeViewer;
        ASSERT_TRUE(waitUntil([&] { return text.isLoaded() && code.shown() == CodeViewerWidget::Shown::Code; }));
        EXPECT_EQ(code.themeName(), codeThemeNameFor(startDark));

        QApplication::setPalette(buildTheme(!startDark).palette());
        ASSERT_TRUE(waitUntil([&] { return code.themeName() == codeThemeNameFor(!startDark); }));
        const auto theme = codeTheme(codeThemeNameFor(!startDark));
        ASSERT_TRUE(theme.has_value());
        // The code takes the new theme's colours, its keywords too.
        EXPECT_EQ(code.codeField()->palette().color(QPalette::Base), theme->background);
        EXPECT_EQ(code.codeField()->palette().color(QPalette::Text), theme->foreground);
        EXPECT_TRUE(waitUntil([&] {
            for (const QTextLayout::FormatRange& r : code.codeField()->document()->firstBlock().layout()->formats())
                if (r.start == 0) return r.format.foreground().color() == theme->styles.value(TokenKind::Keyword).foreground().color();
            return false;
        }));
        // The plain text takes the new palette's text on its base.
        const QPalette now = QApplication::palette();
        EXPECT_TRUE(waitUntil([&] { return text.textField()->palette().color(QPalette::Text) == now.color(QPalette::Text); }));
        EXPECT_EQ(text.textField()->palette().color(QPalette::Base), now.color(QPalette::Base));
        text.textField()->viewport()->repaint();
        code.codeField()->viewport()->repaint();
        EXPECT_GE(inkContrast(text.textField()->viewport()), 4.5);
        EXPECT_GE(inkContrast(code.codeField()->viewport()), 4.5);
        // The numbers follow too, faded from the new text colour.
        EXPECT_EQ(text.textField()->gutterTextColor().rgb(), now.color(QPalette::Text).rgb());
    }
}

// Every token colour and the line numbers of both code themes read on what they are drawn
// on; and a comment's own glyphs read in both themes and after a switch.
TEST_F(ViewerBoundsTest, CodeCommentsAndEveryTokenReadInBothThemes) {
    for (bool dark : {false, true}) {
        const auto theme = codeTheme(codeThemeNameFor(dark));
        ASSERT_TRUE(theme.has_value());
        EXPECT_GE(ui::contrastRatio(theme->foreground, theme->background), 4.5);
        EXPECT_GE(ui::contrastRatio(theme->gutterText, theme->background), 4.5) << dark;
        for (auto it = theme->styles.begin(); it != theme->styles.end(); ++it) {
            const QTextCharFormat& f = it.value();
            const QColor under = f.background().style() == Qt::NoBrush ? theme->background : f.background().color();
            EXPECT_GE(ui::contrastRatio(f.foreground().color(), under), 4.5)
                << (dark ? "dark " : "light ") << int(it.key());
        }
    }
    // Full blocks inside a comment: the comment's colour, drawn solid.
    const QByteArray comment = "# \xe2\x96\x88\xe2\x96\x88\xe2\x96\x88\xe2\x96\x88 note\n";
    for (bool startDark : {true, false}) {
        SCOPED_TRACE(startDark ? "dark to light" : "light to dark");
        QApplication::setPalette(buildTheme(startDark).palette());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* codeViewer = new CodeViewerWidget(files.write(QStringLiteral("note.py"), comment + comment + comment));
        column->addWidget(codeViewer);
        window.resize(500, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        CodeViewerWidget& code = *codeViewer;
        ASSERT_TRUE(waitUntil([&] { return code.shown() == CodeViewerWidget::Shown::Code; }));
        const auto commentIsDrawnIn = [&](bool dark) {
            const QColor ink = codeTheme(codeThemeNameFor(dark))->styles.value(TokenKind::Comment).foreground().color();
            for (const QTextLayout::FormatRange& r : code.codeField()->document()->firstBlock().layout()->formats())
                if (r.start == 0) return r.format.foreground().color() == ink;
            return false;
        };
        ASSERT_TRUE(waitUntil([&] { return commentIsDrawnIn(startDark); }));
        code.codeField()->viewport()->repaint();
        EXPECT_GE(inkContrast(code.codeField()->viewport()), 4.5);
        QApplication::setPalette(buildTheme(!startDark).palette());
        ASSERT_TRUE(waitUntil([&] { return commentIsDrawnIn(!startDark); }));
        code.codeField()->viewport()->repaint();
        EXPECT_GE(inkContrast(code.codeField()->viewport()), 4.5);
    }
}

TEST_F(ViewerBoundsTest, OpenMarkdownFollowsAThemeSwitchWhereItStood) {
    ui::RecordingUrlLauncher launcher;
    ui::setUrlLauncherBackend(&launcher);
    QByteArray text = "# Title\n\n> quoted\n\n[a link](https://example.org)\n\n";
    for (int i = 0; i < 200; ++i) text += kInk + "\n";
    for (bool startDark : {true, false}) {
        SCOPED_TRACE(startDark ? "dark to light" : "light to dark");
        QApplication::setPalette(buildTheme(startDark).palette());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* placed = new MarkdownViewerWidget(files.write(QStringLiteral("notes.md"), text));
        column->addWidget(placed);
        MarkdownViewerWidget& viewer = *placed;
        window.resize(600, 400);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(waitUntil([&] { return viewer.renderedStatus().isEmpty(); }, 30000));
        MarkdownView* view = viewer.renderedView();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
        const int position = view->verticalScrollBar()->value();
        ASSERT_GT(position, 0);

        QSignalSpy restyled(&viewer, &MarkdownViewerWidget::restyled);
        QApplication::setPalette(buildTheme(!startDark).palette());
        ASSERT_TRUE(restyled.wait(30000));
        EXPECT_EQ(view->verticalScrollBar()->value(), position);
        // The link and the quote take the new theme's colours.
        const QPalette now = QApplication::palette();
        bool sawLink = false, sawQuote = false;
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
            if (block.blockFormat().hasProperty(QTextFormat::BlockQuoteLevel)) {
                sawQuote = true;
                EXPECT_EQ(block.blockFormat().background().color().rgb(), view->quoteTint().rgb());
            }
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isAnchor()) {
                    sawLink = true;
                    EXPECT_EQ(it.fragment().charFormat().foreground().color(), now.color(QPalette::Link));
                }
        }
        EXPECT_TRUE(sawLink);
        EXPECT_TRUE(sawQuote);
        // The button's icon is drawn in the new text colour.
        const QImage icon = viewer.toggleButton()->icon().pixmap(18, 18).toImage();
        QColor ink(Qt::transparent);
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (icon.pixelColor(x, y).alpha() > ink.alpha()) ink = icon.pixelColor(x, y);
        ASSERT_GT(ink.alpha(), 128);
        const QColor wanted = now.color(QPalette::ButtonText);
        EXPECT_LE(std::abs(ink.red() - wanted.red()) + std::abs(ink.green() - wanted.green()) +
                      std::abs(ink.blue() - wanted.blue()),
                  24)
            << ink.name().toStdString() << " against " << wanted.name().toStdString();
        view->viewport()->repaint();
        EXPECT_GE(inkContrast(view->viewport()), 4.5);
    }
    ui::setUrlLauncherBackend(nullptr);
}

}  // namespace
}  // namespace vardelo::testing
