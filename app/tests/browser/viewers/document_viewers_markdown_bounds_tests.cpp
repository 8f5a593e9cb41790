// Markdown bounded by what the renderer built: long words and paragraphs shortened with a
// notice, tables counted in every container, the parse of many inline pieces kept linear, and
// a build told to stop when its viewer or the program goes. The files are made here; what was
// laid out and which thread built it are checked, never how long it took.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFragment>

#include "document_viewers_test_support.h"
#include "screens/browser/viewers/document_work.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/text_reading.h"
#include "screens/browser/viewers/viewer_bounds.h"
#include "settings/theme_notifier.h"
#include "test_support.h"

namespace vardelo::testing {
namespace {

using namespace vardelo::viewers;

// "*a **b *c* d** e* " again and again, up to `bytes`: one paragraph of nested emphasis.
QByteArray emphasis(qsizetype bytes) {
    const QByteArray unit = "*a **b *c* d** e* ";
    QByteArray out;
    out.reserve(bytes);
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
}

QByteArray hexDigits(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += "0123456789abcdef"[(i * 7) % 16];
    return out;
}

// The longest run between two break opportunities (its trailing blanks left out) and the
// longest paragraph of the document: what the layout takes in one piece.
struct Pieces {
    qsizetype longestRun = 0;
    qsizetype longestBlock = 0;
};
Pieces piecesOf(const QTextDocument* document) {
    Pieces p;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        p.longestBlock = std::max(p.longestBlock, text.size());
        QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, text);
        qsizetype start = 0;
        for (qsizetype next = breaks.toNextBoundary(); next > 0; next = breaks.toNextBoundary()) {
            qsizetype end = next;
            while (end > start && text[end - 1].isSpace()) --end;
            p.longestRun = std::max(p.longestRun, end - start);
            start = next;
        }
    }
    return p;
}

// 993 cells of 1,000 letters in three columns, each line put in the given container.
QByteArray tableIn(const QByteArray& prefix, const QByteArray& lineEnd, const QByteArray& continuation = {}) {
    QByteArray out;
    int line = 0;
    QByteArray row;
    for (int i = 0; i < 993; ++i) {
        row += "| " + QByteArray(1000, static_cast<char>('a' + i % 26)) + " ";
        if (i % 3 == 2) {
            out += (line++ == 0 || continuation.isNull() ? prefix : continuation) + row + "|" + lineEnd;
            row.clear();
            if (i == 2) out += (continuation.isNull() ? prefix : continuation) + "|---|---|---|" + lineEnd;
        }
    }
    return out;
}

class MarkdownBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        saved_ = QApplication::palette();
        QApplication::setPalette(buildTheme(false).palette());
        // No work of an earlier test is still running.
        ASSERT_TRUE(waitUntil([] { return documentWorkRunning() == 0; }, 60000));
    }
    void TearDown() override { QApplication::setPalette(saved_); }
    ViewerFiles files;
    QPalette saved_;
};

TEST_F(MarkdownBoundsTest, LongWordsAndParagraphsAreShortenedWithANoticeAndBuiltOnAWorker) {
    struct Case {
        const char* name;
        QByteArray bytes;
        bool shortened;
        QString start;  // how the rendered text begins
    };
    const QString ellipsis(QChar(0x2026));
    QByteArray cells = "| " + QByteArray(9990, 'p') + " | " + QByteArray(9990, 'q') + " | " + QByteArray(9990, 'r') + " |\n";
    cells += "|---|---|---|\n";
    const std::vector<Case> cases = {
        {"one word of 1 MiB", QByteArray(1024 * 1024, 'a'), true, QString(4096, QLatin1Char('a')) + ellipsis},
        {"a hex dump of 100 KB in a sentence", "Checksum: " + hexDigits(100'000) + " is the digest.\n", true,
         QStringLiteral("Checksum: ") + QString::fromLatin1(hexDigits(4096)) + ellipsis +
             QStringLiteral(" is the digest.")},
        {"three table cells of 9,990 letters", cells, true, QString(4096, QLatin1Char('p')) + ellipsis},
        {"1 MiB of nested emphasis in one paragraph", emphasis(1024 * 1024), true, QStringLiteral("a b c d e a b c")},
        {"ordinary notes", "# Notes\n\nSome *words* and a [link](https://example.org).\n", false,
         QStringLiteral("Notes")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), kLargestRenderedMarkdownBytes);
        ASSERT_FALSE(markdownTables(QString::fromLatin1(c.bytes)).tooLargeToRender());
        const QString path = files.write(QStringLiteral("notes.md"), c.bytes);
        Heartbeat beat;
        const ViewerBytesRead readBefore = viewerBytesRead();
        const MarkdownBuilds buildsBefore = markdownBuilds();
        MarkdownViewerWidget viewer(path);
        ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.renderedStatus().isEmpty(); }, 120000));
        viewer.renderedView()->viewport()->repaint();
        ASSERT_NO_FATAL_FAILURE(waitForThreeBeats(beat));

        // Read and built on a worker; the UI thread only took the finished document.
        EXPECT_EQ(viewerBytesRead().onMainThread - readBefore.onMainThread, 0);
        EXPECT_EQ(markdownBuilds().onMainThread, buildsBefore.onMainThread);
        EXPECT_EQ(markdownBuilds().elsewhere, buildsBefore.elsewhere + 1);
        // Rendered, not refused; what the layout takes in one piece stays within the bounds.
        EXPECT_FALSE(viewer.showsSource());
        EXPECT_TRUE(viewer.toggleButton()->isVisible());
        QTextDocument* document = viewer.renderedView()->document();
        const Pieces pieces = piecesOf(document);
        EXPECT_LE(pieces.longestRun, kMostRenderedRunCharacters + 1);
        EXPECT_LE(pieces.longestBlock, kMostRenderedBlockCharacters + 1);
        // (A table's text begins after the line of its frame.)
        const QString shown = document->toPlainText().trimmed();
        EXPECT_TRUE(shown.startsWith(c.start)) << shown.left(80).toStdString();
        EXPECT_EQ(viewer.shortenedNotice(), c.shortened ? shortenedMarkdownNotice() : QString());
        // The notice belongs to the rendering: the source says its own.
        QTest::mouseClick(viewer.toggleButton(), Qt::LeftButton);
        ASSERT_TRUE(viewer.showsSource());
        EXPECT_EQ(viewer.shortenedNotice(), c.shortened ? shortenedMarkdownNotice() : QString());
        ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }, 60000));
        EXPECT_FALSE(viewer.findChildren<QLabel*>().isEmpty());
        for (QLabel* label : viewer.findChildren<QLabel*>())
            if (label->text() == shortenedMarkdownNotice()) { EXPECT_FALSE(label->isVisible()); }
    }
    EXPECT_EQ(shortenedMarkdownNotice(),
              QStringLiteral("Words longer than 4,096 characters and paragraphs longer than 50,000 characters are "
                             "shortened in this view. Save the file and open it with a text editor to view the full "
                             "content."));
}

// The emphasis stays emphasis: the parse of 1 MiB of it is linear and keeps its formats.
TEST_F(MarkdownBoundsTest, NestedEmphasisKeepsItsFormatsInTheBuiltDocument) {
    MarkdownBuildReport report;
    std::unique_ptr<QTextDocument> document(
        buildMarkdownDocument(QString::fromLatin1(emphasis(1024 * 1024)), QColor(Qt::yellow), &report));
    EXPECT_EQ(report.shortenedBlocks, 1);
    EXPECT_EQ(report.shortenedRuns, 0);
    const QTextBlock first = document->firstBlock();
    EXPECT_EQ(first.length(), kMostRenderedBlockCharacters + 2);  // the ellipsis and the block's end
    bool italic = false, bold = false;
    for (auto it = first.begin(); !it.atEnd() && it.fragment().position() < 40; ++it) {
        const QTextCharFormat f = it.fragment().charFormat();
        if (it.fragment().text().contains(QLatin1Char('a'))) italic = f.fontItalic() && f.fontWeight() < QFont::Bold;
        if (it.fragment().text().contains(QLatin1Char('b'))) bold = f.fontItalic() && f.fontWeight() >= QFont::Bold;
    }
    EXPECT_TRUE(italic);
    EXPECT_TRUE(bold);
}

TEST_F(MarkdownBoundsTest, TablesInQuotesListsAndWithCarriageReturnsAreRefusedAsTablesAre) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"in a quote", tableIn("> ", "\n")},
        {"two quotes deep", tableIn("> > ", "\n")},
        {"with CR line ends", tableIn("", "\r")},
        {"with CR LF line ends", tableIn("", "\r\n")},
        {"in a list item", tableIn("- ", "\n", "  ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), kLargestRenderedMarkdownBytes);
        const QString path = files.write(QStringLiteral("table.md"), c.bytes);
        const MarkdownBuilds buildsBefore = markdownBuilds();
        MarkdownViewerWidget viewer(path);
        ASSERT_NO_FATAL_FAILURE(showViewer(viewer, [&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }));
        EXPECT_TRUE(viewer.showsSource());
        EXPECT_EQ(viewer.tooLargeNotice(), tooMuchTableTextNotice());
        // Refused from the text: nothing was parsed, nothing reached the layout.
        EXPECT_EQ(markdownBuilds().onMainThread + markdownBuilds().elsewhere,
                  buildsBefore.onMainThread + buildsBefore.elsewhere);
        EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
        if (c.name == cases.front().name) {
            // A theme switch with it shown builds nothing either.
            const int followed = viewer.paletteSwitchesFollowed();
            QApplication::setPalette(buildTheme(true).palette());
            ASSERT_TRUE(waitUntil([&] { return viewer.paletteSwitchesFollowed() > followed; }, 60000));
            EXPECT_EQ(viewer.restyleBuildsStarted(), 0);
            EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
            QApplication::setPalette(saved_);
        }
    }
}

// What the renderer built is counted in every container, and the same table counts the same
// wherever it stands; the text's estimate agrees with it.
TEST_F(MarkdownBoundsTest, TheBuiltTablesAreCountedInEveryContainer) {
    const QByteArray plain = "| ab | c |\n|---|---|\n| 1 | 234 |\n";
    struct Case {
        const char* name;
        QByteArray text;
        qint64 characters = 7;
    };
    const std::vector<Case> cases = {
        {"plain", plain},
        {"in a quote", "> | ab | c |\n> |---|---|\n> | 1 | 234 |\n"},
        {"two quotes deep", "> > | ab | c |\n> > |---|---|\n> > | 1 | 234 |\n"},
        // The importer keeps the blank after the item's marker in the first cell.
        {"in a list item", "- | ab | c |\n  |---|---|\n  | 1 | 234 |\n", 8},
        {"with CR line ends", "| ab | c |\r|---|---|\r| 1 | 234 |\r"},
        {"with CR LF line ends", "| ab | c |\r\n|---|---|\r\n| 1 | 234 |\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QTextDocument> document(buildMarkdownDocument(QString::fromLatin1(c.text), QColor(Qt::yellow)));
        const MarkdownTables built = documentTables(document.get());
        EXPECT_EQ(built.cells, 4);
        EXPECT_EQ(built.characters, c.characters);
        const MarkdownTables estimated = markdownTables(QString::fromLatin1(c.text));
        EXPECT_EQ(estimated.cells, 4);
        // The estimate counts the blanks around the cells: never below what was built.
        EXPECT_GE(estimated.characters, built.characters);
    }
    // A quoted table over the text bound is over it in the built document as well.
    std::unique_ptr<QTextDocument> big(buildMarkdownDocument(QString::fromLatin1(tableIn("> ", "\n")), QColor(Qt::yellow)));
    EXPECT_EQ(documentTables(big.get()).cells, 993);
    EXPECT_TRUE(documentTables(big.get()).tooLargeToRender());
}

// The viewer's build is told to stop when the viewer goes (its tab or chip closed).
TEST_F(MarkdownBoundsTest, ClosingTheViewerStopsTheBuildOfItsDocument) {
    const QString path = files.write(QStringLiteral("emphasis.md"), emphasis(1024 * 1024));
    const int stoppedBefore = documentWorkStopped();
    const MarkdownBuilds buildsBefore = markdownBuilds();
    {
        MarkdownViewerWidget viewer(path);
        ASSERT_EQ(documentWorkRunning(), 1);
    }
    ASSERT_TRUE(waitUntil([] { return documentWorkRunning() == 0; }, 60000));
    EXPECT_EQ(documentWorkStopped(), stoppedBefore + 1);
    EXPECT_EQ(markdownBuilds().onMainThread, buildsBefore.onMainThread);
}

// The program ends at once after its window closes while documents are still being built:
// the works are told to stop and not waited for (one of them would otherwise run for ten
// minutes). The ceiling is generous; what is checked is that the end did not wait.
TEST_F(MarkdownBoundsTest, TheProgramEndsAfterItsWindowClosesWhileAParseRuns) {
    const QString path = files.write(QStringLiteral("emphasis.md"), emphasis(1024 * 1024));
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(MARKDOWN_EXIT_PROBE), {path});
    ASSERT_TRUE(probe.waitForStarted(30000));
    ASSERT_TRUE(probe.waitForFinished(120000)) << probe.readAll().toStdString();
    const QString said = QString::fromUtf8(probe.readAll());
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << said.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("slow parse started"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("closing the window with 2 document works running"))) << said.toStdString();
    // The event loop ended with the works still running, and the process ended there.
    EXPECT_TRUE(said.contains(QStringLiteral("event loop ended, "))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("event loop ended, 0 document works running"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("ended after the teardown"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("slow parse told to stop: no"))) << said.toStdString();
}

TEST(MarkdownTableText, TablesAreFoundInQuotesListsAndAtEveryLineEnd) {
    struct Case {
        const char* name;
        const char* text;
        int cells;
    };
    const std::vector<Case> cases = {
        {"quoted", "> |a|b|\n> |-|-|\n> |1|2|\n", 4},
        {"quoted without blanks", ">|a|b|\n>|-|-|\n>|1|2|\n", 4},
        {"two deep", "> > |a|b|\n> > |-|-|\n> > |1|2|\n", 4},
        {"in a numbered item", "1. |a|b|\n   |-|-|\n   |1|2|\n", 4},
        {"CR", "|a|b|\r|-|-|\r|1|2|\r", 4},
        {"CR LF", "|a|b|\r\n|-|-|\r\n|1|2|\r\n", 4},
        {"an empty quote line ends it", "> |a|b|\n> |-|-|\n> |1|2|\n>\n> |3|4|\n", 4},
        {"emphasis is not a list marker", "*|a|b|\n", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(markdownTables(QString::fromUtf8(c.text)).cells, c.cells) << c.name;
}

}  // namespace
}  // namespace vardelo::testing

namespace vardelo::testing {
namespace {

QByteArray listOf(int items, const QByteArray& prefix = {}) {
    QByteArray out;
    for (int i = 0; i < items; ++i) out += prefix + "- item " + QByteArray::number(i) + "\n";
    return out;
}

QByteArray addresses(int count) {
    QByteArray out;
    for (int i = 0; i < count; ++i) out += "https://example.org/" + QByteArray::number(i) + " ";
    return out + "\n";
}

TEST(MarkdownParseCost, ListsAndAddressesAreCountedWhereTheirCostGrows) {
    struct Case {
        const char* name;
        QByteArray text;
        int listItems;
        int addresses;
    };
    const std::vector<Case> cases = {
        {"a list at the bound", listOf(2000), 2000, 0},
        {"a list in a quote", listOf(30, "> "), 30, 0},
        {"blank lines between items keep the list", QByteArray("- a\n\n- b\n\n- c\n"), 3, 0},
        {"a paragraph at the margin ends the list", QByteArray("- a\n- b\nprose\n- c\n"), 2, 0},
        {"numbered items with CR line ends", QByteArray("1. a\r2. b\r3) c\r"), 3, 0},
        {"emphasis is no item", QByteArray("*a* b\n*c* d\n"), 0, 0},
        {"addresses of one paragraph", addresses(20), 0, 20},
        {"a blank line ends the paragraph", addresses(5) + "\n" + addresses(7), 0, 7},
    };
    for (const Case& c : cases) {
        const MarkdownParseCost cost = markdownParseCost(QString::fromLatin1(c.text));
        EXPECT_EQ(cost.listItems, c.listItems) << c.name;
        EXPECT_EQ(cost.paragraphAddresses, c.addresses) << c.name;
    }
    EXPECT_FALSE(markdownParseCost(QString::fromLatin1(listOf(2000))).tooCostlyToParse());
    EXPECT_TRUE(markdownParseCost(QString::fromLatin1(listOf(2001))).tooCostlyToParse());
    EXPECT_FALSE(markdownParseCost(QString::fromLatin1(addresses(10'000))).tooCostlyToParse());
    EXPECT_TRUE(markdownParseCost(QString::fromLatin1(addresses(10'001))).tooCostlyToParse());
}

// A megabyte of list items or of addresses in one paragraph (each held a worker for minutes)
// is shown as its source with the notice, and nothing was parsed.
TEST(MarkdownParseCost, FilesTooCostlyToParseShowTheirSourceWithTheNotice) {
    ensureApp();
    ViewerFiles files;
    QByteArray items;
    while (items.size() < 1000 * 1024) items += "- a\n";
    QByteArray links;
    while (links.size() < 1000 * 1024) links += "http://a.b/c ";
    struct Case {
        const char* name;
        QByteArray bytes;
        QString notice;
    };
    const std::vector<Case> cases = {
        {"a list of 256,000 items", items,
         QStringLiteral("This Markdown file has too many items in one list to render (more than 2,000). It is shown as text.")},
        {"78,000 addresses in one paragraph", links,
         QStringLiteral("This Markdown file has too many web or mail addresses in one paragraph to render (more than "
                        "10,000). It is shown as text.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LE(c.bytes.size(), kLargestRenderedMarkdownBytes);
        const MarkdownBuilds before = markdownBuilds();
        MarkdownViewerWidget viewer(files.write(QStringLiteral("long.md"), c.bytes));
        viewer.resize(800, 600);
        viewer.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
        ASSERT_TRUE(waitUntil([&] { return viewer.sourceView() && viewer.sourceView()->isLoaded(); }, 60000));
        EXPECT_EQ(viewer.tooLargeNotice(), c.notice);
        EXPECT_EQ(markdownBuilds().onMainThread + markdownBuilds().elsewhere, before.onMainThread + before.elsewhere);
        EXPECT_TRUE(viewer.renderedView()->document()->isEmpty());
    }
}

}  // namespace
}  // namespace vardelo::testing
