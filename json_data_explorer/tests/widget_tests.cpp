/*
 * Drives the complete viewer as a user would, through typing, clicks, hovering and context menus,
 * and checks the store, the widgets and the painted picture. Most tests build a document, open it
 * through a helper that waits until the queued start-up steps have run, and then act. The viewer
 * does much of its work later than the call that asks for it, so tests wait for a condition with a
 * generous limit before they look. Clipboard and link launcher are replaced by recorders for the
 * length of a test. These and the application palette are shared by the whole process, so each
 * test that changes them puts them back.
 */
#include "json_data_explorer/json_data_explorer.h"
#include "json_data_explorer/json_explorer_model.h"
#include "json_data_explorer/json_explorer_widget.h"
#include "json_data_explorer/json_values.h"

#include <ui_common/clipboard.h>
#include <ui_common/contrast_probe.h>
#include <ui_common/snack_bar.h>
#include <ui_common/url_launcher.h>

#include "explorer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

using namespace vardelo;
using namespace vardelo::json_explorer;
using json_explorer_test::app;

namespace {

// An object of n nodes in all: one container holding n - 1 leaves.
Json treeOfNodes(int n) {
    // Starting from an explicit object keeps the container an object even for n = 1, when the loop
    // adds nothing.
    Json inner = Json::object();
    for (int i = 1; i < n; ++i)
        inner[QStringLiteral("k%1").arg(i).toStdString()] = i;
    // With n = 50 this gives "root" and k1 to k49.
    return Json{{"root", inner}};
}

// A viewer that is on screen and past its opening steps, with short ways to its parts. It owns the
// widget, so the references it hands out end with it.
struct Shown {
    std::unique_ptr<JsonExplorerWidget> widget;
    // The comma operator runs app() before the widget is made, since no QWidget may be built
    // without a QApplication.
    explicit Shown(const Json& value, QSize size = {600, 500})
        : widget((app(), std::make_unique<JsonExplorerWidget>(value))) {
        widget->resize(size);
        widget->show();
        // The first frame and the step queued after it.
        EXPECT_TRUE(json_explorer_test::waitPastQueuedSteps());
    }
    JsonExplorerModel& model() { return *widget->model(); }
    DataExplorerStore& store() { return *widget->model()->store(); }
    JsonDataExplorer& view() { return *widget->explorer(); }
    // The first node with this key in document order, hidden ones included, or null. For a key
    // that occurs at several depths this is the outermost on the first path.
    NodeViewModelState* node(const QString& key) {
        for (auto* n : store().allNodes())
            if (n->key() == key)
                return n;
        return nullptr;
    }
    // In viewport coordinates, which is where the tests send their mouse events.
    QPoint rowCentre(int row) { return view().visualRect(view().listModel()->index(row)).center(); }
    // Rows are built some time after they appear. A test that hovers or clicks needs the row built
    // first.
    bool waitBuilt(int row) {
        return QTest::qWaitFor([&] { return view().isRowBuilt(row); }, 30000);
    }
    // The 300 ms wait and the search after it; generous for a loaded machine.
    void waitSearch() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model().searchPending(); }, 30000));
        // What the hits' answer queued (bringing the first into view).
        EXPECT_TRUE(json_explorer_test::waitPastQueuedSteps());
    }
    // Sets the text in one step, not key by key, and returns after the search has ended and its
    // hits have been handled.
    void typeSearch(const QString& text) {
        widget->searchField()->setText(text);
        waitSearch();
    }
};

// Redirects copies to a recorder as long as it lives. Declare it before the viewer, so that it is
// destroyed after it. The destructor takes the pointer back before the member goes away.
struct ClipboardFake {
    ui::RecordingClipboard clipboard;
    ClipboardFake() { ui::setClipboard(&clipboard); }
    ~ClipboardFake() { ui::setClipboard(nullptr); }
};

// The same arrangement for opened links: they are recorded, and no browser starts.
struct LauncherFake {
    ui::RecordingUrlLauncher launcher;
    LauncherFake() { ui::setUrlLauncherBackend(&launcher); }
    ~LauncherFake() { ui::setUrlLauncherBackend(nullptr); }
};

}  // namespace

// The limit is 50 nodes, containers included: 50 opens expanded, 51 stays closed.
TEST(JsonExplorerWidget, SmallTreesOpenExpandedAfterTheFirstFrame) {
    struct Case {
        int nodes;
        bool expanded;
    };
    for (const Case c : {Case{50, true}, Case{51, false}}) {
        SCOPED_TRACE(c.nodes);
        app();
        // Never shown, so the tree is still closed even when it is small enough to be expanded.
        JsonExplorerWidget hidden(treeOfNodes(c.nodes));
        EXPECT_EQ(hidden.model()->store()->displayNodes().size(), 1u);  // not drawn yet

        Shown shown(treeOfNodes(c.nodes));
        EXPECT_EQ(shown.model().nodeCount(), c.nodes);
        // Expanded, each node has its row; closed, only "root" has one.
        EXPECT_EQ(shown.store().displayNodes().size(), c.expanded ? size_t(c.nodes) : 1u);
    }
}

TEST(JsonExplorerWidget, ExpandAllIsOfferedUpToAThousandNodes) {
    for (const int n : {1000, 1001}) {
        SCOPED_TRACE(n);
        Shown shown(treeOfNodes(n));
        // isHidden() asks whether the button itself was hidden, which does not depend on the state
        // of the window.
        EXPECT_EQ(!shown.widget->expandAllButton()->isHidden(), n <= 1000);
        EXPECT_FALSE(shown.widget->collapseAllButton()->isHidden());
    }
}

TEST(JsonExplorerWidget, ButtonsFollowTheExpandState) {
    // 60 nodes are above the limit for opening expanded, so the tree starts closed and only
    // expanding is possible.
    Shown shown(treeOfNodes(60));
    EXPECT_TRUE(shown.widget->expandAllButton()->isEnabled());
    EXPECT_FALSE(shown.widget->collapseAllButton()->isEnabled());

    QTest::mouseClick(shown.widget->expandAllButton(), Qt::LeftButton);
    EXPECT_TRUE(shown.store().areAllExpanded());
    EXPECT_FALSE(shown.widget->expandAllButton()->isEnabled());
    EXPECT_TRUE(shown.widget->collapseAllButton()->isEnabled());

    QTest::mouseClick(shown.widget->collapseAllButton(), Qt::LeftButton);
    EXPECT_TRUE(shown.store().areAllCollapsed());
    EXPECT_EQ(shown.store().displayNodes().size(), 1u);
}

TEST(JsonExplorerWidget, SearchWaitsThenShowsTheHitsAndTheCounter) {
    Json doc = treeOfNodes(60);
    // A hit two levels down in a second branch, to see that all its ancestors are opened.
    doc["other"] = {{"deep", {{"k1x", 0}}}};
    Shown shown(doc);
    shown.widget->searchField()->setText("k1");
    // The search has been asked for but not run: its pending state is set at once, while the hits
    // are still missing.
    EXPECT_TRUE(shown.model().searchPending());
    EXPECT_TRUE(shown.store().searchResults().empty());
    shown.waitSearch();
    // k1, k10..k19 and k1x.
    EXPECT_EQ(shown.store().searchResults().size(), 12u);
    EXPECT_FALSE(shown.node("root")->isCollapsed());
    EXPECT_FALSE(shown.node("deep")->isCollapsed());
    // A leaf; finding it opens the nodes above it and not the hit itself.
    EXPECT_TRUE(shown.node("k1x")->isCollapsed());
    EXPECT_FALSE(shown.widget->searchCounter()->isHidden());
    EXPECT_EQ(shown.widget->searchCounter()->text(), "1 of 12");
    EXPECT_FALSE(shown.widget->nextHitButton()->isHidden());

    QTest::keyClick(shown.widget->searchField(), Qt::Key_Return);
    EXPECT_EQ(shown.widget->searchCounter()->text(), "2 of 12");

    // Clearing the field collapses everything and removes the counter.
    shown.typeSearch("");
    EXPECT_TRUE(shown.store().areAllCollapsed());
    // "root" and "other", the two top nodes.
    EXPECT_EQ(shown.store().displayNodes().size(), 2u);
    EXPECT_TRUE(shown.widget->searchCounter()->isHidden());
    EXPECT_TRUE(shown.widget->nextHitButton()->isHidden());
}

// Typed by keys: the hits are matched on a worker, never on the UI thread, and a search typed
// over a running one drops the older one's hits. Past 100,000 hits counting stops.
TEST(JsonExplorerWidget, SearchMatchesOnAWorkerAndStopsCountingPastItsBound) {
    // Five more values than the bound, "b" and "ab" in turn. Each contains "b", half contain "a"
    // and none contains "abc".
    Json values = Json::array();
    for (std::size_t i = 0; i < kMostSearchHits + 5; ++i)
        values.push_back(i % 2 ? "ab" : "b");
    Shown shown(Json{{"values", values}, {"abc", 1}});
    QTest::keyClicks(shown.widget->searchField(), QStringLiteral("a"));
    // Typed without waiting in between. Hits of the shorter term "a" would include every "ab", so
    // the single hit below shows that only the full term counted.
    QTest::keyClicks(shown.widget->searchField(), QStringLiteral("bc"));
    shown.waitSearch();
    // The model notes the thread of its last matching. Null would mean that no matching had run,
    // and the two comparisons below would prove nothing.
    ASSERT_NE(shown.model().lastMatchingThread(), nullptr);
    EXPECT_NE(shown.model().lastMatchingThread(), QThread::currentThread());
    EXPECT_NE(shown.model().lastMatchingThread(), QApplication::instance()->thread());
    ASSERT_EQ(shown.store().searchResults().size(), 1u);
    EXPECT_EQ(shown.store().searchResults()[0].node->key(), "abc");
    EXPECT_EQ(shown.widget->searchCounter()->text(), "1 of 1");

    // "b" is in every value: 100,005 hits, of which 100,000 are kept.
    shown.widget->searchField()->clear();
    QTest::keyClicks(shown.widget->searchField(), QStringLiteral("b"));
    shown.waitSearch();
    EXPECT_EQ(shown.store().searchResults().size(), kMostSearchHits);
    // At the bound the list alone cannot tell a full count from a cut one. This flag does, and the
    // counter chooses its wording by it.
    EXPECT_TRUE(shown.store().hasMoreHits());
    EXPECT_EQ(shown.widget->searchCounter()->text(), "1 of more than 100,000");
    EXPECT_FALSE(shown.node("values")->isCollapsed());
    // One hit fewer than the bound is counted whole.
    values.erase(values.begin(), values.begin() + 6);
    // Six values have been removed: 100,005 - 6 = 99,999.
    Shown fewer(Json{{"values", values}});
    fewer.typeSearch(QStringLiteral("b"));
    EXPECT_EQ(fewer.store().searchResults().size(), kMostSearchHits - 1);
    EXPECT_FALSE(fewer.store().hasMoreHits());
    EXPECT_EQ(fewer.widget->searchCounter()->text(), "1 of 99,999");
    // Exactly the bound: counted whole, with the same separator.
    values.push_back("b");
    // One more value gives 100,000 hits. The list is as long as the cut one above, but nothing was
    // left out, so the counter must not say "more than".
    Shown bound(Json{{"values", values}});
    bound.typeSearch(QStringLiteral("b"));
    EXPECT_EQ(bound.store().searchResults().size(), kMostSearchHits);
    EXPECT_FALSE(bound.store().hasMoreHits());
    EXPECT_EQ(bound.widget->searchCounter()->text(), "1 of 100,000");
}

// When the count arrives, the first hit is brought into view if it is out of it, without Enter:
// a single match far down a long list shows at once; one already in view does not scroll.
TEST(JsonExplorerWidget, TheFirstHitComesIntoViewWhenTheCountArrives) {
    // The only match is the last of 400,000 elements, far outside a window 400 pixels high.
    Json values = Json::array();
    for (int i = 0; i < 400'000; ++i)
        values.push_back(i == 399'999 ? "needle" : "hay");
    Shown shown(Json{{"values", values}}, {600, 400});
    shown.typeSearch("needle");
    ASSERT_EQ(shown.store().searchResults().size(), 1u);
    EXPECT_EQ(shown.widget->searchCounter()->text(), "1 of 1");
    // "values" takes row 0 and element i takes row i + 1, so the hit is in row 400,000.
    const int row = shown.store().displayIndexOf(shown.store().focusedResult()->node);
    // Makes sure that the hit really starts out of view; near the top the test would pass without
    // scrolling.
    ASSERT_GT(row, 1000);
    // Asked anew on each poll, as the row's rectangle moves while the view scrolls. Touching the
    // viewport is enough here; being at the top is not required.
    const auto inView = [&] {
        const QRect rect = shown.view().visualRect(shown.view().listModel()->index(row));
        return rect.isValid() && rect.intersects(shown.view().viewport()->rect());
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, 10000));
}

// A viewer closed while its search still matches waits for the worker, which reads its nodes:
// once it is gone no search of it is left on a worker. Also when every worker was busy and the
// search still waited for one: it is taken back and ended, not left to start on freed nodes.
TEST(JsonExplorerWidget, AViewerClosedDuringASearchEndsItsWorkerFirst) {
    // Enough values for the matching to take a while, so that the viewer can be closed in the
    // middle of it.
    Json values = Json::array();
    for (int i = 0; i < 300'000; ++i)
        values.push_back("needle in the hay");
    const Json document{{"values", values}};
    for (const bool workersBusy : {false, true}) {
        SCOPED_TRACE(workersBusy ? "every worker busy" : "matching");
        // The count is shared by all models in the process, so a search left by an earlier test
        // would spoil the checks below.
        ASSERT_EQ(JsonExplorerModel::searchesOnWorkers(), 0);
        auto shown = std::make_unique<Shown>(document);
        QThreadPool& pool = *QThreadPool::globalInstance();
        QSemaphore release;
        std::atomic<int> holding{0};
        // Takes up the whole global pool with tasks that sleep on the semaphore, so the search can
        // only queue behind them.
        if (workersBusy) {
            for (int i = 0; i < pool.maxThreadCount(); ++i)
                pool.start([&] {
                    ++holding;
                    release.acquire();
                });
            // Started tasks need not be running yet. The search may be queued only after all have
            // reported, or it could still get a worker.
            ASSERT_TRUE(QTest::qWaitFor([&] { return holding == pool.maxThreadCount(); }, 30000));
        }
        // Called on the model directly, without the delay that typing has.
        shown->model().runSearch(QStringLiteral("hay"));
        EXPECT_TRUE(shown->model().searchPending());
        if (workersBusy) {
            // A search that only waits for a worker counts too. This is checked only with the pool
            // held, because a free worker could already have finished.
            EXPECT_EQ(JsonExplorerModel::searchesOnWorkers(), 1);
        }
        shown.reset();  // must neither crash nor leave the worker reading freed nodes
        // Read before the sleeping tasks are released: the queued search must have been taken
        // back, as waiting for it to run would never end here.
        EXPECT_EQ(JsonExplorerModel::searchesOnWorkers(), 0);
        release.release(pool.maxThreadCount());
        // The tasks hold references to the local semaphore and counter, so they must be finished
        // before this round's scope ends. In the round without them the released permits are
        // simply not used.
        ASSERT_TRUE(pool.waitForDone(30000));
        EXPECT_EQ(JsonExplorerModel::searchesOnWorkers(), 0);
    }
}

TEST(JsonExplorerWidget, ArrowButtonsStopAtTheEnds) {
    Shown shown(Json::parse(R"({"hit1": 1, "hit2": 2, "hit3": 3})"));
    shown.typeSearch("hit");
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(shown.widget->nextHitButton(), Qt::LeftButton);
        seen << shown.widget->searchCounter()->text();
    }
    // The third click is already at the last hit and changes nothing; there is no jump back to the
    // first.
    EXPECT_EQ(seen, (QStringList{"2 of 3", "3 of 3", "3 of 3"}));
    QTest::mouseClick(shown.widget->previousHitButton(), Qt::LeftButton);
    EXPECT_EQ(shown.widget->searchCounter()->text(), "2 of 3");
}

TEST(JsonExplorerWidget, EnterScrollsTheFocusedHitToTheTop) {
    Json doc = Json::object();
    Json items = Json::array();
    // Element i is in row i + 1, so the hits are in row 11, visible from the start, and in row
    // 151.
    for (int i = 0; i < 200; ++i)
        items.push_back(i == 150 ? "needle" : (i == 10 ? "needle first" : "hay"));
    doc["items"] = items;
    Shown shown(doc, {600, 400});
    shown.typeSearch("needle");
    ASSERT_EQ(shown.store().searchResults().size(), 2u);
    EXPECT_EQ(shown.view().verticalScrollBar()->value(), 0);  // no scroll by itself
    // Moves the focus from the first hit to the second, in row 151.
    QTest::keyClick(shown.widget->searchField(), Qt::Key_Return);
    const int row = shown.store().displayIndexOf(shown.store().focusedResult()->node);
    // Rectangles are relative to the viewport, so a top of 0 means the row is the first one
    // visible. There are 49 rows below it, which leaves room to scroll that far.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return shown.view().visualRect(shown.view().listModel()->index(row)).top() == 0; }, 30000));
    // Scrolling must not take the keyboard from the field. A window that is not active has no
    // focused widget, so the check is dropped there.
    EXPECT_TRUE(shown.widget->searchField()->hasFocus() || !shown.widget->isActiveWindow());
}

// Both keys must be used up by the field even where the cursor cannot move, as with Left at
// position 0; otherwise a parent would get them.
TEST(JsonExplorerWidget, LeftAndRightStayInTheSearchField) {
    Shown shown(Json::parse(R"({"a": 1})"));
    shown.widget->searchField()->setText("ab");
    shown.widget->searchField()->setCursorPosition(0);
    for (const int key : {Qt::Key_Left, Qt::Key_Right}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // Events start out as accepted. Without this call the check would hold even if nobody
        // handled the key.
        press.ignore();
        QApplication::sendEvent(shown.widget->searchField(), &press);
        EXPECT_TRUE(press.isAccepted()) << key;
        // Qt sends this before it looks for a shortcut. Accepting it makes the key arrive as an
        // ordinary key press.
        QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier);
        override.ignore();
        QApplication::sendEvent(shown.widget->searchField(), &override);
        EXPECT_TRUE(override.isAccepted()) << key;
    }
}

TEST(JsonExplorerWidget, ContextMenuOnlyOverARowAndItsCopies) {
    ClipboardFake fake;
    Shown shown(Json::parse(R"({"sample": {"name": "it's", "n": null}})"));
    // The small tree has opened by itself: "sample", "name" and "n".
    ASSERT_EQ(shown.store().displayNodes().size(), 3u);
    ASSERT_TRUE(shown.waitBuilt(2));

    // Below the last row: the pointer is over no row.
    const QPoint empty(50, shown.view().viewport()->height() - 5);
    // A hovered row would be the target of the menu, so the pointer is first moved to the empty
    // area.
    QTest::mouseMove(shown.view().viewport(), empty);
    QContextMenuEvent below(QContextMenuEvent::Mouse, empty, shown.view().viewport()->mapToGlobal(empty));
    QApplication::sendEvent(shown.view().viewport(), &below);
    EXPECT_EQ(shown.widget->contextMenu(), nullptr);

    struct Case {
        const char* id;
        const char* copied;
    };
    // A path with value is written like an assignment, so the quote inside the text is escaped.
    // The plain value is copied as it is.
    const Case cases[] = {
        {"copy_path_value", R"(json_data['sample']['name'] = 'it\'s')"},
        {"copy_path", "json_data['sample']['name']"},
        {"copy_value", "it's"},
    };
    for (const auto& c : cases) {
        const QPoint over = shown.rowCentre(1);
        // Goes through the neighbouring row first, so that entering row 1 is a real move in each
        // round.
        QTest::mouseMove(shown.view().viewport(), shown.rowCentre(0));
        QTest::mouseMove(shown.view().viewport(), over);
        // The menu acts on the row under the pointer, and hovering marks that row as focused.
        // Sending the menu event earlier could miss it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown.node("name")->isFocused(); }, 30000));
        QContextMenuEvent event(QContextMenuEvent::Mouse, over, shown.view().viewport()->mapToGlobal(over));
        QApplication::sendEvent(shown.view().viewport(), &event);
        QMenu* menu = shown.widget->contextMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 3);
        EXPECT_EQ(menu->actions()[0]->text(), "Copy Path + Value");
        EXPECT_EQ(menu->actions()[1]->text(), "Copy Path");
        EXPECT_EQ(menu->actions()[2]->text(), "Copy Value");
        // Found by object name, so the check of what is copied does not depend on the order or the
        // labels.
        QAction* action = menu->findChild<QAction*>(c.id);
        ASSERT_NE(action, nullptr) << c.id;
        action->trigger();
        // Triggering the action from code does not close the menu as a click would.
        menu->close();
        ASSERT_FALSE(fake.clipboard.texts.isEmpty());
        EXPECT_EQ(fake.clipboard.texts.back(), QString::fromUtf8(c.copied));
    }
}

TEST(JsonExplorerWidget, CopyIconOfTheHoveredRowCopiesPathAndValue) {
    ClipboardFake fake;
    Shown shown(Json::parse(R"({"gain": 2.5})"));
    ASSERT_TRUE(shown.waitBuilt(0));
    const QRect row = shown.view().visualRect(shown.view().listModel()->index(0));
    // From below the only row, so the pointer enters it whatever an earlier test left.
    QTest::mouseMove(shown.view().viewport(), QPoint(row.center().x() + 3, row.bottom() + 60));
    // Lets the view handle the pointer outside the row before it comes back.
    QTest::qWait(20);
    QTest::mouseMove(shown.view().viewport(), row.center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.node("gain")->isFocused(); }, 30000));
    // 17 pixels in from the right edge, at half the row's height, where the icon of the hovered
    // row lies.
    const QPoint icon(row.right() - 10 - 7, row.center().y());
    QTest::mouseClick(shown.view().viewport(), Qt::LeftButton, {}, icon);
    // Exactly one copy for one click; the number keeps its shown form in the copied text.
    ASSERT_EQ(fake.clipboard.texts.size(), 1);
    EXPECT_EQ(fake.clipboard.texts[0], "json_data['gain'] = 2.5");
}

// Five values that look like links or paths are clicked, and only the web address with a path is
// opened. The bare host, the local path, the file URL and the application's own scheme are not.
TEST(JsonExplorerWidget, LinkValuesOpenOnlyThroughTheLauncher) {
    LauncherFake fake;
    Shown shown(Json::parse(
        R"({"web": "https://example.org/run/1", "bare": "https://example.org", "path": "/data/run1", "file": "file:///etc/passwd", "own": "vardelo:/datasets/1"})"));
    ASSERT_TRUE(shown.waitBuilt(4));
    // The same x in each row, inside the viewport but left of the icon, so no click starts a copy.
    for (int row = 0; row < 5; ++row)
        QTest::mouseClick(shown.view().viewport(), Qt::LeftButton, {}, QPoint(60, shown.rowCentre(row).y()));
    ASSERT_EQ(fake.launcher.opened.size(), 1u);
    EXPECT_EQ(fake.launcher.opened[0], QUrl("https://example.org/run/1"));
    EXPECT_TRUE(fake.launcher.delivered.empty());
}

TEST(JsonExplorerWidget, FromFileTextDecodesOrReports) {
    app();
    QString error;
    // A document that cannot be decoded gives no widget but a message, so a caller has to test for
    // null.
    EXPECT_EQ(JsonExplorerWidget::fromFileText(R"({"a": NaN, "b": [1, -Infinity]})", &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The bare NaN becomes a value, while the same letters inside a string stay text. The error
    // argument may be left out.
    auto widget = JsonExplorerWidget::fromFileText(R"({"a": NaN, "b": "x: NaN"})");
    ASSERT_NE(widget, nullptr);
    const auto& nodes = widget->model()->store()->allNodes();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->valueText(), "NaN");
    EXPECT_EQ(nodes[1]->valueText(), "x: NaN");
}

// The refusal has to be complete: a message with the warning tone, and no partial or empty text on
// the clipboard.
TEST(JsonExplorerWidget, ACopyTooDeepIsRefusedWithASnackBarAndLeavesTheClipboard) {
    ClipboardFake fake;
    // 2000 levels of {"a": ...}: the indented text would be millions of blanks.
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "{\"a\":";
    // The innermost value and one closing brace for each of the 2000 opened ones.
    text += "1" + std::string(2000, '}');
    Shown shown(Json::parse(text));
    ASSERT_TRUE(shown.waitBuilt(0));
    const QRect row = shown.view().visualRect(shown.view().listModel()->index(0));
    // From below the only row, so the pointer enters it whatever an earlier test left.
    QTest::mouseMove(shown.view().viewport(), QPoint(row.center().x() + 3, row.bottom() + 60));
    QTest::qWait(20);
    QTest::mouseMove(shown.view().viewport(), row.center());
    // All the nodes have the key "a". The lookup gives the first, which is the outermost and, with
    // the tree closed, the only one in a row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.node("a")->isFocused(); }, 30000));
    const QPoint icon(row.right() - 10 - 7, row.center().y());
    QTest::mouseClick(shown.view().viewport(), Qt::LeftButton, {}, icon);
    EXPECT_TRUE(fake.clipboard.texts.isEmpty());
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().contains(kCopyTooDeep));
    // Looked up by the same constant as the text, so the tone belongs to this message and not to
    // another one that happens to be open.
    EXPECT_EQ(ui::SnackBarManager::instance().toneOf(kCopyTooDeep), ui::SnackTone::warning);
}

namespace {

using ui::probe::bestContrastIn;

// The two themes' roles the viewer reads, as the application sets them.
QPalette themePalette(bool dark) {
    QPalette p;
    const QColor window = dark ? QColor(0x14, 0x12, 0x18) : QColor(0xFE, 0xF7, 0xFF);
    const QColor text = dark ? QColor(0xE6, 0xE0, 0xE9) : QColor(0x1D, 0x1B, 0x20);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::Base, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, text);
    p.setColor(QPalette::ToolTipText, dark ? QColor(0x32, 0x2F, 0x35) : QColor(0xF5, 0xEF, 0xF7));
    return p;
}

}  // namespace

TEST(JsonExplorerWidget, ASwitchOfTheApplicationPaletteRecoloursThePillAndTheKeys) {
    app();
    // The palette belongs to the application and outlives this test, so it is kept here and set
    // again at the end.
    const QPalette before = QApplication::palette();
    // Starts light, so that the first round, to dark, is a real change.
    QApplication::setPalette(themePalette(false));
    {
        Shown s(Json{{"first_key", 1}, {"second_key", "text"}});
        ASSERT_TRUE(s.waitBuilt(0));
        ASSERT_TRUE(s.waitBuilt(1));
        // Goes there, back and there again, which also catches a viewer that follows only the
        // first switch.
        for (bool dark : {true, false, true}) {
            SCOPED_TRACE(dark ? "to dark" : "to light");
            const QPalette pal = themePalette(dark);
            QApplication::setPalette(pal);
            // The theme is rebuilt after the palette call has returned, and its key colour shows
            // when that is done.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] { return s.view().theme().objectKeyStyle.color == pal.color(QPalette::WindowText); }, 10000));
            // Handles what the new theme has queued, so that the picture is not taken from the old
            // layout.
            QApplication::processEvents();
            const QImage shot = s.widget->grab().toImage();
            const QColor window = pal.color(QPalette::Window);

            // The pill: a point inside its rounded border, right of the empty field.
            QWidget* bar = s.widget->searchField()->parentWidget();
            const QPoint inPill = bar->mapTo(s.widget.get(), QPoint(bar->width() - 24, bar->height() / 2));
            const QColor pill = shot.pixelColor(inPill);
            const QColor wanted = pal.color(QPalette::ToolTipText);
            // The three channel differences are added and may come to 6 in all, for example 2 in
            // each, which leaves room for rounding when the fill is blended. The two themes' fills
            // are much further apart.
            EXPECT_LE(std::abs(pill.red() - wanted.red()) + std::abs(pill.green() - wanted.green())
                          + std::abs(pill.blue() - wanted.blue()),
                      6)
                << pill.name().toStdString() << " for " << wanted.name().toStdString();

            // Each key as drawn: its strongest pixels stand out from the background.
            JsonAttribute::Context c;
            // The same theme, hooks and store that the view uses, so the layout computed here
            // agrees with what is on screen.
            c.theme = &s.view().theme();
            c.hooks = &s.view().hooks();
            c.store = &s.store();
            for (int row = 0; row < 2; ++row) {
                NodeViewModelState* node = s.view().listModel()->nodeAt(row);
                ASSERT_NE(node, nullptr);
                const QRect rowRect = s.view().visualRect(s.view().listModel()->index(row));
                // Gives rectangles relative to the row's top left corner. The width matters, as
                // the layout has to fit the same row.
                const auto parts = JsonAttribute::layout(*node, c, rowRect.width());
                // The key and the value (the orange accent, darkened on a light page).
                for (const QRectF& part : {parts.keyRect, parts.valueRect}) {
                    // From row to viewport to widget coordinates, since the picture was taken of
                    // the whole widget.
                    const QRect inWidget(s.view().viewport()->mapTo(s.widget.get(), rowRect.topLeft() + part.topLeft().toPoint()),
                                         part.size().toSize());
                    // An empty rectangle has no pixels, and its contrast would say nothing about
                    // the text.
                    ASSERT_FALSE(inWidget.isEmpty());
                    // Takes the strongest contrast in the rectangle, because the smoothed edges of
                    // letters are paler than their cores. Text left in the old theme's colour
                    // would be close to the new background and fall below the limit.
                    EXPECT_GE(bestContrastIn(shot, inWidget, window), 4.5) << "row " << row;
                }
            }
            // The scroll bars take the new theme too: their style sheet is set again.
            EXPECT_TRUE(QTest::qWaitFor([&] {
                return s.view().verticalScrollBar()->palette().color(QPalette::Window) == window;
            }, 10000)) << s.view().verticalScrollBar()->palette().color(QPalette::Window).name().toStdString();
        }
    }
    // Set only after the block above has destroyed the viewer, so no open viewer has to follow
    // this last change.
    QApplication::setPalette(before);
}
