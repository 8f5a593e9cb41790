// Opens the files that used to freeze the window, each inside every byte and line bound, in
// the real viewers and prints, per file, the time until it is shown and painted and the
// longest pause of a 10 ms timer on the UI thread meanwhile (target: under 200 ms). Also the
// Markdown table and the highlighted code at their bounds, and one highlighted line alone.
//
//     QT_QPA_PLATFORM=offscreen build/bench/document_viewers/bench_viewer_bounds [rounds]

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "screens/browser/viewers/code_highlighter.h"
#include "screens/browser/viewers/code_viewer_widget.h"
#include "screens/browser/viewers/markdown_viewer_widget.h"
#include "screens/browser/viewers/numbered_text_view.h"
#include "screens/browser/viewers/simple_text_file_viewer.h"
#include "screens/browser/viewers/viewer_bounds.h"
#include "settings/theme_notifier.h"
#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"

#include "markdown_samples.h"

namespace {

using namespace vardelo::viewers;
using samples::markdownTable;
using samples::markdownTableOfLongCells;

QByteArray csvOfNumbers() {
    QByteArray row;
    for (int i = 0; i < 2000; ++i) row += QByteArray::number(1000 + i % 9000) + ".25" + (i < 1999 ? "," : "");
    QByteArray out;
    for (int r = 0; r < 1000; ++r) out += row + '\n';
    return out;
}

QByteArray linesAtTheLineBound() {
    QByteArray out;
    for (int i = 0; i < 1000; ++i) out += QByteArray(16 * 1024, 'w') + '\n';
    return out;
}

QByteArray onesLine() {
    QByteArray line = "x = [";
    for (int i = 0; i < 4990; ++i) line += "1,";
    return line + "1]";
}

QByteArray pythonOfOnes() {
    QByteArray out;
    for (int i = 0; i < 25; ++i) out += onesLine() + '\n';
    return out;
}

// How long the timer goes on after a viewer is shown: a rendered document is laid out further
// down in steps after its first screen.
constexpr qint64 kAfterShownMs = 2000;

struct Round {
    qint64 shownMs = 0;
    qint64 longestPauseMs = 0;
};

// A 10 ms timer on the UI thread that notes the longest gap between its ticks, counted from
// its start (or restart()).
class PauseWatch {
  public:
    PauseWatch() {
        clock_.start();
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.elapsed() - last_);
            last_ = clock_.elapsed();
        });
        tick_.start(10);
    }
    void restart() {
        clock_.restart();
        last_ = 0;
    }
    // The time from the start to now, then two seconds more spun (what the viewer still does
    // after it is shown counts too), with the longest pause until then.
    Round finish() {
        const qint64 shown = clock_.elapsed();
        while (clock_.elapsed() < shown + kAfterShownMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
        longest_ = std::max(longest_, clock_.elapsed() - last_);
        return {shown, longest_};
    }

  private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0, longest_ = 0;
};

// Shows the viewer at 1000 x 700, spins until `done`, then paints it.
void showUntil(QWidget* viewer, const std::function<bool(QWidget*)>& done) {
    viewer->resize(1000, 700);
    viewer->show();
    while (!done(viewer)) QApplication::processEvents(QEventLoop::AllEvents, 5);
    viewer->repaint();
}

// Opens one viewer and spins until `done`, then paints it; a 10 ms timer meanwhile.
// With openBefore, the pauses count from after open(): the JSON rows build their tree there,
// which the file viewer does on a worker.
Round measure(const std::function<QWidget*()>& open, const std::function<bool(QWidget*)>& done,
              bool openBefore = false) {
    PauseWatch watch;
    QWidget* viewer = open();
    if (openBefore) watch.restart();
    showUntil(viewer, done);
    const Round round = watch.finish();
    delete viewer;
    QApplication::processEvents();
    return round;
}

// Opens a Markdown viewer, waits until it is shown, then switches the theme: the longest pause
// from the switch until the viewer has followed it and two seconds more.
Round measureSwitch(const std::function<QWidget*()>& open, const std::function<bool(QWidget*)>& done) {
    const QPalette before = QApplication::palette();
    QWidget* viewer = open();
    showUntil(viewer, done);
    auto* markdown = static_cast<MarkdownViewerWidget*>(viewer);
    const int followed = markdown->paletteSwitchesFollowed();
    const int builds = markdown->restyleBuildsStarted();
    bool restyled = false;
    QObject::connect(markdown, &MarkdownViewerWidget::restyled, [&] { restyled = true; });
    PauseWatch watch;
    QApplication::setPalette(vardelo::buildTheme(true).palette());
    while (markdown->paletteSwitchesFollowed() == followed ||
           (markdown->restyleBuildsStarted() > builds && !restyled))
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    viewer->repaint();
    const Round round = watch.finish();
    delete viewer;
    QApplication::setPalette(before);
    QApplication::processEvents();
    return round;
}

void report(const char* name, const std::vector<Round>& rounds) {
    std::vector<qint64> shown, pause;
    for (const Round& r : rounds) shown.push_back(r.shownMs), pause.push_back(r.longestPauseMs);
    std::sort(shown.begin(), shown.end());
    std::sort(pause.begin(), pause.end());
    std::printf("| %s | %lld ms | %lld ms | %lld ms |\n", name, static_cast<long long>(shown[shown.size() / 2]),
                static_cast<long long>(pause[pause.size() / 2]), static_cast<long long>(pause.back()));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    auto write = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    };
    const QString csv = write("numbers.csv", csvOfNumbers());
    const QString wide = write("wide.log", linesAtTheLineBound());
    const QString table = write("table.md", markdownTable(20'000, 4));
    const QString atBound = write("at_bound.md", markdownTable(199, 5));
    const QString ones = write("ones.py", pythonOfOnes());
    const QString longCells = write("long_cells.md", markdownTableOfLongCells(993, 1000));
    const QString textBound = write("text_bound.md", markdownTableOfLongCells(29, 1000));
    QByteArray sections;
    for (int i = 1; sections.size() < 1000 * 1024; ++i)
        sections += "## Section " + QByteArray::number(i) + "\n\nSome *text* with `code` and a [link](https://example.org).\n\n> quoted\n\n";
    const QString prose = write("prose.md", sections);
    QByteArray big;
    while (big.size() < 8 * 1024 * 1024) big += "## Section\n\nSome *text* with `code` and a [link](https://example.org).\n\n";
    const QString tooLarge = write("big.md", big);
    QByteArray oneLine = "x = [";
    while (oneLine.size() < 254 * 1024) oneLine += "1,";
    oneLine += "1]\n\"\"\"\ndef main():\n    return 1\n";
    const QString longLine = write("one_line.py", oneLine);

    // The shapes that outgrew their bounds: long words, tables in containers, nested emphasis.
    QByteArray emphasis;
    while (emphasis.size() + 18 <= 1024 * 1024) emphasis += "*a **b *c* d** e* ";
    const QString emphasisFile = write("emphasis.md", emphasis);
    QByteArray emphasisAtBound;
    while (emphasisAtBound.size() + 18 <= kMostRenderedBlockCharacters) emphasisAtBound += "*a **b *c* d** e* ";
    const QString emphasisBound = write("emphasis_bound.md", emphasisAtBound);
    const QString oneWord = write("one_word.md", QByteArray(1024 * 1024, 'a'));
    QByteArray hex = "Checksum: ";
    for (int i = 0; i < 100'000; ++i) hex += "0123456789abcdef"[(i * 7) % 16];
    const QString hexWord = write("hex.md", hex + " is the digest.\n");
    QByteArray cells = "| " + QByteArray(9990, 'p') + " | " + QByteArray(9990, 'q') + " | " + QByteArray(9990, 'r') + " |\n|---|---|---|\n";
    const QString longCellsThree = write("three_cells.md", cells);
    QByteArray words;  // words at the run bound, one paragraph each
    while (words.size() + kMostRenderedRunCharacters + 2 <= 1024 * 1024)
        words += QByteArray(kMostRenderedRunCharacters, 'w') + "\n\n";
    const QString wordsBound = write("words_bound.md", words);
    auto inContainer = [](const QByteArray& prefix, const QByteArray& end) {
        QByteArray out;
        const QByteArray t = markdownTableOfLongCells(993, 1000);
        for (const QByteArray& line : t.split('\n'))
            if (!line.isEmpty()) out += prefix + line + end;
        return out;
    };
    const QString quoted = write("quoted.md", inContainer("> ", "\n"));
    const QString nested = write("nested.md", inContainer("> > ", "\n"));
    const QString cr = write("cr.md", inContainer("", "\r"));
    QByteArray items;
    while (items.size() < 1000 * 1024) items += "- a\n";
    const QString list = write("list.md", items);
    QByteArray itemsAtBound;
    for (int i = 0; i < kMostRenderedListItems; ++i) itemsAtBound += "- item " + QByteArray::number(i) + "\n";
    const QString listBound = write("list_bound.md", itemsAtBound);

    // The JSON viewer: a key of 16 MB, and 300 texts of 100 KB expanded.
    auto jsonDone = [](QWidget* w) {
        auto* list = w->findChild<vardelo::json_explorer::JsonDataExplorer*>();
        return list && list->isRowBuilt(0);
    };
    auto longKey = [] {
        nlohmann::ordered_json doc;
        doc[std::string(16'000'000, 'k')] = "v";
        doc["next"] = 1;
        return static_cast<QWidget*>(new vardelo::json_explorer::JsonExplorerWidget(std::move(doc)));
    };
    auto longTexts = [] {
        nlohmann::ordered_json doc = nlohmann::ordered_json::array();
        for (int i = 0; i < 300; ++i) doc.push_back(std::string(100'000, static_cast<char>('a' + i % 26)));
        auto* w = new vardelo::json_explorer::JsonExplorerWidget(std::move(doc));
        w->model()->expandAll();
        return static_cast<QWidget*>(w);
    };

    auto text = [](const QString& path) {
        return [path] { return static_cast<QWidget*>(new SimpleTextFileViewer(path)); };
    };
    auto textDone = [](QWidget* w) { return static_cast<SimpleTextFileViewer*>(w)->isLoaded(); };
    auto markdown = [](const QString& path) {
        return [path] { return static_cast<QWidget*>(new MarkdownViewerWidget(path)); };
    };
    auto sourceDone = [](QWidget* w) {
        auto* m = static_cast<MarkdownViewerWidget*>(w);
        return m->sourceView() && m->sourceView()->isLoaded();
    };
    auto renderedDone = [](QWidget* w) { return static_cast<MarkdownViewerWidget*>(w)->renderedStatus().isEmpty(); };
    auto codeDone = [](QWidget* w) {
        auto* c = static_cast<CodeViewerWidget*>(w);
        if (c->shown() != CodeViewerWidget::Shown::Code) return false;
        const QTextDocument* d = c->codeField()->document();
        return !d->lastBlock().previous().layout()->formats().isEmpty();
    };

    struct Row {
        const char* name;
        std::function<QWidget*()> open;
        std::function<bool(QWidget*)> done;
        bool themeSwitch = false;  // also measured across a theme switch with it shown
        bool openBefore = false;
    };
    const std::vector<Row> rows = {
        {"one word of 1 MiB (rendered, shortened)", markdown(oneWord), renderedDone, true},
        {"a word of 100,000 hex digits in a sentence (rendered, shortened)", markdown(hexWord), renderedDone},
        {"three table cells of 9,990 letters (rendered, shortened)", markdown(longCellsThree), renderedDone},
        {"1 MiB of words at the run bound, 4,096 letters, one a paragraph (rendered)", markdown(wordsBound),
         renderedDone, true},
        {"1 MiB of `*a **b *c* d** e* ` (rendered, the paragraph shortened)", markdown(emphasisFile), renderedDone, true},
        {"a paragraph of emphasis at the paragraph bound, 50,000 characters (rendered)", markdown(emphasisBound),
         renderedDone},
        {"993-cell table of 1,000-character cells in a quote (source with the note)", markdown(quoted), sourceDone, true},
        {"the same two quotes deep (source with the note)", markdown(nested), sourceDone},
        {"the same with CR line ends (source with the note)", markdown(cr), sourceDone},
        {"1000 KiB of list items (source with the note)", markdown(list), sourceDone},
        {"a key of 16 MB (JSON viewer, the tree built before)", longKey, jsonDone, false, true},
        {"300 texts of 100 KB, expanded (JSON viewer, the tree built before)", longTexts, jsonDone, false, true},
        {"a list of 2,000 items, the bound (rendered)", markdown(listBound), renderedDone},
        {"16 MB CSV, 1000 rows of 2000 numbers (text viewer)", text(csv), textDone},
        {"1000 lines of 16 KiB (text viewer)", text(wide), textDone},
        {"1 MiB Markdown table of 20,000 rows (source with the note)", markdown(table), sourceDone},
        {"Markdown table of 1,000 cells, the bound (rendered)", markdown(atBound), renderedDone},
        {"1000 KiB of Markdown sections, under the byte bound (rendered)", markdown(prose), renderedDone},
        {"Markdown table of 993 cells of 1,000 characters, 1 MB (source with the note)", markdown(longCells),
         sourceDone},
        {"Markdown table of 29 cells of 1,000 characters, at the text bound (rendered)", markdown(textBound),
         renderedDone},
        {"25 lines of 9,987 characters of `x = [1,1,...]` (highlighted)",
         [ones] { return static_cast<QWidget*>(new CodeViewerWidget(ones, nullptr, false)); }, codeDone},
        {"8 MB of Markdown, over the byte bound (source with the note)", markdown(tooLarge), sourceDone},
        {"one line of 254 KiB of `x = [1,1,...]`, then two (highlighted, the long line plain)",
         [longLine] { return static_cast<QWidget*>(new CodeViewerWidget(longLine, nullptr, false)); }, codeDone},
    };
    std::printf("%d rounds; median time to shown, median and worst longest pause of a 10 ms timer\n\n", rounds);
    std::printf("| file | shown after | longest pause (median) | longest pause (worst) |\n|---|---:|---:|---:|\n");
    // A second argument keeps only the rows whose name holds it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const Row& row : rows) {
        if (!only.isEmpty() && !QString::fromUtf8(row.name).contains(only)) continue;
        std::vector<Round> results;
        for (int r = 0; r < rounds; ++r) results.push_back(measure(row.open, row.done, row.openBefore));
        report(row.name, results);
        if (!row.themeSwitch) continue;
        results.clear();
        for (int r = 0; r < rounds; ++r) results.push_back(measureSwitch(row.open, row.done));
        const std::string switched = std::string(row.name) + ", then a theme switch";
        report(switched.c_str(), results);
    }

    // One highlighted line alone: tokenizing a line of ones to the token bound.
    const vardelo::viewers::Grammar* python = grammarFor(QStringLiteral("python"));
    const QString line = QString::fromLatin1(onesLine());
    QElapsedTimer clock;
    clock.start();
    int count = 0;
    std::size_t tokens = 0;
    while (clock.elapsed() < 500) {
        int state = 0;
        tokens = tokenizeLine(*python, line, state).size();
        ++count;
    }
    std::printf("\ntokenizeLine on one line of 9,987 characters: %.3f ms (%zu tokens)\n",
                double(clock.nsecsElapsed()) / 1e6 / count, tokens);
    return 0;
}
