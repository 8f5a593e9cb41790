// The sync item table against the loopback sync agent: the reload limit and paging, the trim
// near the top, search, filters and sort sent as the agent sees them, the row actions with
// their snack bars, and an agent that is not running against one that fails.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <QTimer>

#include "screens/sync/agent_reachability.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_item/sync_item_detail_dialog.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_item/sync_item_list_state.h"
#include "settings/theme_notifier.h"
#include "contrast_test_support.h"
#include "sync_agent_support.h"
#include "ui_common/contrast.h"
#include "sync_client/client.hpp"
#include "sync_client/serializers.hpp"
#include "ui_common/plain_text.h"
#include "vardelo_testing/loopback_sockets.hpp"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

using namespace vardelo;
using namespace vardelo::testing;
using Chip = SyncItemListState::StatusChip;
using PChip = SyncItemListState::PriorityChip;

namespace {

class SyncItemListTest : public AgentSuite {};

bool settle(SyncItemListState& s, int ms = 30000) {
    return QTest::qWaitFor([&] { return !s.loading() && !s.loadingMore(); }, ms);
}

// A list in a shown window, its first answer in.
struct ShownList {
    QWidget window;
    SyncItemList* list;
    explicit ShownList(std::int64_t source = 1, int width = 1200) {
        window.resize(width, 700);
        list = new SyncItemList(source, testProgram().services(), &window);
        list->setGeometry(0, 0, width, 700);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(settle(list->state()));
    }
    SyncItemTable& table() { return *list->table(); }
    QPoint rowPoint(int row) {
        auto* body = table().body();
        return body->visualRect(body->model()->index(row, 1)).center();
    }
};

TEST_F(SyncItemListTest, ReloadAsksForWhatIsLoadedAndLoadMorePagesOn) {
    agent().seed({{"items", itemRows(120)}});
    SyncItemListState state(testProgram().services().sync, 1);
    ASSERT_TRUE(settle(state));
    EXPECT_EQ(state.loadedCount(), 50);
    EXPECT_TRUE(state.moreAvailable());
    // The first request: source, sort, direction, offset and limit, no search and no filters.
    EXPECT_EQ(queryText(itemListRequests(agent()).front()),
              "source_id=1&order_by=last_update&order_direction=desc&offset=0&limit=50");

    state.loadMoreItems();
    ASSERT_TRUE(settle(state));
    state.loadMoreItems();
    ASSERT_TRUE(settle(state));
    EXPECT_EQ(state.loadedCount(), 120);
    EXPECT_FALSE(state.moreAvailable());  // the last page had 20 rows
    // The pages asked for beyond the first, in order; a polling pass (offset 0) may come
    // between them while one is late.
    std::vector<std::pair<std::string, std::string>> pages;
    for (const auto& r : itemListRequests(agent()))
        if (r.queryValue("offset").value_or("0") != "0")
            pages.emplace_back(*r.queryValue("offset"), r.queryValue("limit").value_or(""));
    EXPECT_EQ(pages, (std::vector<std::pair<std::string, std::string>>{{"50", "50"}, {"100", "50"}}));

    // The next polling pass asks for all 120 at offset 0.
    agent().clearRequests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !itemListRequests(agent()).empty(); }, 30000));
    ASSERT_TRUE(settle(state));
    const auto poll = itemListRequests(agent()).front();
    EXPECT_EQ(poll.queryValue("offset"), "0");
    EXPECT_EQ(poll.queryValue("limit"), "120");
    EXPECT_EQ(state.refreshIntervalMs(), SyncItemListState::kPollMs);
}

// A polling pass asked for the 50 rows loaded; a page comes in while it is held; its
// later answer does not take the page away.
TEST_F(SyncItemListTest, APassThatAnswersAfterAPageCameInKeepsThePage) {
    agent().seed({{"items", itemRows(120)}});
    SyncItemListState state(testProgram().services().sync, 1);
    ASSERT_TRUE(settle(state));
    ASSERT_EQ(state.loadedCount(), 50);
    agent().clearRequests();
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "hold"}, {"times", 1}});
    // Held: the rule has fired once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return agent().state()["faults"][0].value("hits", 0) == 1; }, 30000));
    ASSERT_EQ(itemListRequests(agent()).back().queryValue("limit"), "50");
    state.loadMoreItems();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.loadedCount() == 100 && !state.loadingMore(); }, 30000));
    // The held pass answers, then the next one asks for the 100 rows.
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const auto& r : itemListRequests(agent()))
                if (r.queryValue("offset") == "0" && r.queryValue("limit") == "100") return true;
            return false;
        },
        30000));
    ASSERT_TRUE(settle(state));
    EXPECT_EQ(state.loadedCount(), 100);
    EXPECT_EQ(state.rows()->back().dataIdentifier(), "item-0021");
}

TEST_F(SyncItemListTest, FewRowsAskFiftyAndOfferNoMore) {
    agent().seed({{"items", itemRows(30)}});
    ShownList shown;
    EXPECT_EQ(shown.list->state().loadedCount(), 30);
    EXPECT_FALSE(shown.list->state().moreAvailable());
    EXPECT_FALSE(static_cast<bool>(shown.table().inputs().onLoadMore));
    EXPECT_EQ(itemListRequests(agent()).back().queryValue("limit"), "50");
    EXPECT_EQ(shown.list->contentState(), "table");
    EXPECT_EQ(shown.table().displayData().front().dataIdentifier(), "item-0030");  // newest first
}

TEST_F(SyncItemListTest, TrimNearTheTopAtItsBoundary) {
    for (int total : {201, 200}) {
        SCOPED_TRACE(total);
        agent().seed({{"items", itemRows(total)}});
        SyncItemListState state(testProgram().services().sync, 1);
        ASSERT_TRUE(settle(state));
        while (state.moreAvailable()) {
            state.loadMoreItems();
            ASSERT_TRUE(settle(state));
        }
        ASSERT_EQ(state.loadedCount(), total);
        state.onScrollNearTop();
        EXPECT_EQ(state.loadedCount(), total > 200 ? 100 : 200);
        EXPECT_EQ(state.moreAvailable(), total > 200);
    }
}

TEST_F(SyncItemListTest, ScrollingTheTableLoadsMoreAndTrims) {
    agent().seed({{"items", itemRows(260)}});
    ShownList shown;
    auto* body = shown.table().body();
    body->setCurrentIndex(body->model()->index(0, 0));
    body->setFocus();
    // Each press at the end brings one page, even while a polling pass is out meanwhile.
    for (int loaded : {100, 150, 200, 250}) {
        SCOPED_TRACE(loaded);
        QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return shown.list->state().loadedCount() == loaded && !shown.list->state().loadingMore(); }, 30000))
            << shown.list->state().loadedCount();
    }
    EXPECT_EQ(shown.list->state().loadedCount(), 250);
    EXPECT_EQ(shown.table().displayData().size(), 250u);
    QTest::keyClick(body, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(shown.list->state().loadedCount(), 100);
    EXPECT_EQ(shown.table().displayData().size(), 100u);
    EXPECT_TRUE(shown.list->state().moreAvailable());
}

TEST_F(SyncItemListTest, SearchIsDebouncedAndSentAsTyped) {
    agent().seed({{"items", itemRows(30)}});
    ShownList shown;
    EXPECT_FALSE(shown.list->clearAction()->isVisible());
    agent().clearRequests();
    QTest::keyClicks(shown.list->searchField(), QStringLiteral(" item-002 "));
    EXPECT_FALSE(shown.list->clearAction()->isVisible());  // not applied yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().appliedSearchText() == " item-002 "; }, 30000));
    ASSERT_TRUE(settle(shown.list->state()));
    EXPECT_TRUE(shown.list->clearAction()->isVisible());
    std::vector<std::string> queries;
    for (const auto& r : itemListRequests(agent()))
        if (auto q = r.queryValue("query")) queries.push_back(*q);
    // Searched only after the last keystroke, with its spaces: no text typed on the way was
    // sent (a polling pass while the search is out asks with it again).
    ASSERT_FALSE(queries.empty());
    for (const auto& q : queries) EXPECT_EQ(q, " item-002 ");
    EXPECT_EQ(itemListRequests(agent()).back().queryValue("limit"), "50");

    // The clear button empties the field; the empty search sends no query.
    QToolButton* clear = nullptr;
    for (auto* b : shown.list->searchField()->findChildren<QToolButton*>())
        if (b->defaultAction() == shown.list->clearAction()) clear = b;
    ASSERT_NE(clear, nullptr);
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(shown.list->searchField()->text().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().appliedSearchText().isEmpty(); }, 30000));
    ASSERT_TRUE(settle(shown.list->state()));
    EXPECT_FALSE(itemListRequests(agent()).back().queryValue("query").has_value());
    EXPECT_EQ(shown.list->state().loadedCount(), 30);
}

TEST_F(SyncItemListTest, FirstSortClickAsksAscendingAndResetsThePage) {
    agent().seed({{"items", itemRows(80)}});
    ShownList shown;
    auto& table = shown.table();
    EXPECT_EQ(table.sortColumnIndex(), SyncItemListState::kLastUpdateColumn);
    EXPECT_FALSE(table.sortAscending());
    shown.list->state().loadMoreItems();
    ASSERT_TRUE(settle(shown.list->state()));
    ASSERT_EQ(shown.list->state().loadedCount(), 80);

    agent().clearRequests();
    QTest::mouseClick(table.header(), Qt::LeftButton, {}, table.header()->cellRect(6).center());
    ASSERT_TRUE(settle(shown.list->state()));
    auto sent = itemListRequests(agent()).front();
    EXPECT_EQ(queryText(sent), "source_id=1&order_by=last_update&order_direction=asc&offset=0&limit=50");
    EXPECT_TRUE(table.sortAscending());
    EXPECT_EQ(table.displayData().front().dataIdentifier(), "item-0001");

    agent().clearRequests();
    QTest::mouseClick(table.header(), Qt::LeftButton, {}, table.header()->cellRect(4).center());
    ASSERT_TRUE(settle(shown.list->state()));
    sent = itemListRequests(agent()).front();
    EXPECT_EQ(sent.queryValue("order_by"), "attempts");
    EXPECT_EQ(sent.queryValue("order_direction"), "asc");
    EXPECT_EQ(table.sortColumnIndex(), 4);

    // A column without a sort key sends nothing.
    agent().clearRequests();
    QTest::mouseClick(table.header(), Qt::LeftButton, {}, table.header()->cellRect(0).center());
    // A reload would start at the click; every request made so far has had its answer, so the
    // agent has logged it.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(shown.list->state().loading());
    ASSERT_TRUE(QTest::qWaitFor([] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    for (const auto& r : itemListRequests(agent())) EXPECT_EQ(r.queryValue("order_by"), "attempts");
}

TEST_F(SyncItemListTest, ChipsSetTheFiltersAndDeselectingReturnsToAll) {
    agent().seed({{"items", itemRows(30)}});
    ShownList shown;
    auto* list = shown.list;
    EXPECT_TRUE(list->statusChip(Chip::all)->isChecked());
    EXPECT_TRUE(list->priorityChip(PChip::all)->isChecked());

    const auto click = [&](QPushButton* chip) {
        agent().clearRequests();
        QTest::mouseClick(chip, Qt::LeftButton);
        EXPECT_TRUE(settle(list->state()));
    };
    click(list->statusChip(Chip::synchronized));
    EXPECT_EQ(itemListRequests(agent()).front().queryValue("is_synchronized"), "true");
    EXPECT_TRUE(list->statusChip(Chip::synchronized)->isChecked());
    EXPECT_FALSE(list->statusChip(Chip::all)->isChecked());
    EXPECT_EQ(list->state().loadedCount(), 6);

    click(list->statusChip(Chip::notSynchronized));
    EXPECT_EQ(itemListRequests(agent()).front().queryValue("is_synchronized"), "false");
    click(list->statusChip(Chip::notSynchronized));  // deselected: back to all
    EXPECT_FALSE(itemListRequests(agent()).front().queryValue("is_synchronized").has_value());
    EXPECT_TRUE(list->statusChip(Chip::all)->isChecked());

    click(list->priorityChip(PChip::prioritized));
    EXPECT_EQ(queryText(itemListRequests(agent()).front()),
              "source_id=1&has_priority=true&order_by=last_update&order_direction=desc&offset=0&limit=50");

    // Clicking the selected "All" changes nothing and sends nothing.
    agent().clearRequests();
    QTest::mouseClick(list->statusChip(Chip::all), Qt::LeftButton);
    EXPECT_TRUE(list->statusChip(Chip::all)->isChecked());
    EXPECT_FALSE(list->state().loading());
    EXPECT_FALSE(list->state().statusFilter().has_value());
}

TEST_F(SyncItemListTest, RowMenuPrioritizesAndResetsWithTheirSnackBars) {
    agent().seed({{"items", itemRows(3)}});
    ShownList shown;
    auto& snacks = ui::SnackBarManager::instance();
    const auto chooseFromMenu = [&](int row, int action) {
        QTest::mousePress(shown.table().body()->viewport(), Qt::RightButton, {}, shown.rowPoint(row));
        QMenu* menu = shown.list->rowMenu();
        EXPECT_NE(menu, nullptr);
        if (!menu) return;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
        EXPECT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text(), "Prioritize");
        EXPECT_EQ(menu->actions()[1]->text(), "Re-sync");
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions()[action]).center());
    };
    // Row 0 is the newest, item-0003.
    chooseFromMenu(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Prioritized: item-0003"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Prioritized: item-0003"), ui::SnackTone::info);
    const auto items = agent().state()["items"];
    EXPECT_TRUE(items[2]["has_priority"].get<bool>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.table().displayData().size() == 3u && shown.table().displayData()[0].hasPriority(); }, 30000));

    chooseFromMenu(1, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Reset: item-0002"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Reset: item-0002"), ui::SnackTone::warning);

    agent().addFault({{"method", "PATCH"}, {"path_prefix", "/api/v1/sync/items/"}, {"action", "status"}, {"status", 404},
                      {"body", {{"detail", "Sync item not found"}}}});
    chooseFromMenu(0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Failed to prioritize item: Sync item not found"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Failed to prioritize item: Sync item not found"), ui::SnackTone::failure);
    chooseFromMenu(0, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Failed to reset item: Sync item not found"); }, 30000));
}

TEST_F(SyncItemListTest, RowClickOpensTheDetailsAndAFailedFetchOpensNothing) {
    agent().seed({{"items", itemRows(3)}});
    ShownList shown;
    const auto dialogs = [] {
        QWidgetList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SyncItemDetailDialog*>(w) && w->isVisible()) out << w;
        return out;
    };
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items/3"}, {"action", "status"}, {"status", 500}, {"times", 1}});
    QTest::mouseClick(shown.table().body()->viewport(), Qt::LeftButton, {}, shown.rowPoint(0));
    // The dialog would open on the item's answer: the agent has answered it, and the answer
    // has been handed on.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto logged = agent().requests();
            const bool asked = std::any_of(logged.begin(), logged.end(), [](const auto& r) {
                return r.method == "GET" && r.path == "/api/v1/sync/items/3";
            });
            return asked && testProgram().services().sync.client().httpClient().callsInFlight() == 0;
        },
        30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(dialogs().isEmpty());

    QTest::mouseClick(shown.table().body()->viewport(), Qt::LeftButton, {}, shown.rowPoint(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs().isEmpty(); }, 30000));
    auto* dialog = qobject_cast<SyncItemDetailDialog*>(dialogs().front());
    EXPECT_EQ(dialog->title(), "Sync Item Details - item-0003");
}

// An items answer that never ends is refused for its size: the table says so, the agent
// counts as reachable, and the event loop keeps running while the answer is read.
TEST_F(SyncItemListTest, AnEndlessAnswerIsRefusedAsTooLargeAndTheAgentStaysReachable) {
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "endless"}});
    QWidget window;
    window.resize(1200, 700);
    auto* list = new SyncItemList(1, testProgram().services(), &window);
    list->setGeometry(0, 0, 1200, 700);
    window.show();
    int ticks = 0;
    QTimer timer;
    timer.setInterval(100);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->contentState() == "error"; }, 60000));
    EXPECT_EQ(list->errorText()->text(), agentAnswerTooLargeText());
    EXPECT_FALSE(list->state().agentUnreachable());
    // The loop keeps its usual pace: the next pass is armed at the reachable interval.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->state().refreshPending(); }, 30000));
    EXPECT_EQ(list->state().refreshIntervalMs(), SyncItemListState::kPollMs);
    // Two more refused answers read while the timer is counted: it fired between them.
    const auto before = itemListRequests(agent()).size();
    const int ticksBefore = ticks;
    ASSERT_TRUE(QTest::qWaitFor([&] { return itemListRequests(agent()).size() >= before + 2; }, 60000));
    EXPECT_GT(ticks, ticksBefore);
    EXPECT_EQ(list->errorText()->text(), agentAnswerTooLargeText());
}

TEST_F(SyncItemListTest, FailingAgentAgainstOneThatIsNotRunning) {
    agent().seed({{"items", itemRows(5)}});
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "status"}, {"status", 500},
                      {"body", {{"detail", "database locked"}}}, {"times", 1}});
    ShownList shown;
    EXPECT_EQ(shown.list->contentState(), "error");
    EXPECT_EQ(shown.list->errorText()->text(), "Failed to load sync items: database locked");
    EXPECT_FALSE(shown.list->state().agentUnreachable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().refreshPending(); }, 30000));
    EXPECT_EQ(shown.list->state().refreshIntervalMs(), SyncItemListState::kPollMs);
    // The next pass brings the table back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->contentState() == "table"; }, 30000));

    // No agent at the address: the not-running text and a slower loop.
    testProgram().services().sync.applyAgentConfig(sync_client::SyncAgentConfig(
        QStringLiteral("gone"), QStringLiteral("Gone"), QStringLiteral("http://127.0.0.1:%1/").arg(vardelo_testing::unusedPort())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->contentState() == "error"; }, 30000));
    EXPECT_EQ(shown.list->errorText()->text(), SyncItemListState::notRunningText());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().refreshPending(); }, 30000));
    EXPECT_EQ(shown.list->state().refreshIntervalMs(), SyncItemListState::kUnreachablePollMs);
    EXPECT_EQ(shown.table().displayData().size(), 5u);  // the rows stay behind the error

    // "Retry" against the agent again shows the table.
    testProgram().services().sync.applyAgentConfig(config());
    QTest::mouseClick(shown.list->retryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->contentState() == "table"; }, 30000));
    EXPECT_FALSE(shown.list->state().agentUnreachable());
}

// A polling pass the agent holds says so after a while, over the rows it keeps, until it is answered.
TEST_F(SyncItemListTest, AHeldPassSaysTheAgentIsNotAnsweringUntilItIsAnswered) {
    agent().seed({{"items", itemRows(5)}});
    ShownList shown;
    EXPECT_FALSE(shown.list->silenceNotice()->isVisibleTo(&shown.window));
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "delay"}, {"seconds", 8},
                      {"times", 1}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().agentSilent(); }, 30000));
    EXPECT_TRUE(shown.list->silenceNotice()->isVisibleTo(&shown.window));
    EXPECT_EQ(shown.list->silenceNotice()->text(), "The agent is not answering");
    EXPECT_EQ(shown.list->silenceNotice()->textFormat(), Qt::PlainText);
    EXPECT_EQ(shown.list->contentState(), "table");
    EXPECT_EQ(shown.table().displayData().size(), 5u);
    // The held answer comes: the notice goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.list->state().agentSilent(); }, 30000));
    EXPECT_FALSE(shown.list->silenceNotice()->isVisibleTo(&shown.window));
    EXPECT_EQ(shown.list->contentState(), "table");
}

TEST_F(SyncItemListTest, AnotherSourceStartsOverAndLateAnswersAreDropped) {
    json items = itemRows(60);
    for (auto& row : itemRows(4, 2, 500)) items.push_back(row);
    agent().seed({{"items", items}});
    SyncItemListState state(testProgram().services().sync, 1);
    ASSERT_TRUE(settle(state));
    state.loadMoreItems();
    ASSERT_TRUE(settle(state));
    ASSERT_EQ(state.loadedCount(), 60);
    state.setSourceId(2);
    ASSERT_TRUE(settle(state));
    EXPECT_EQ(state.loadedCount(), 4);
    EXPECT_EQ(itemListRequests(agent()).back().queryValue("limit"), "50");
    EXPECT_EQ(itemListRequests(agent()).back().queryValue("source_id"), "2");

    // A list ended while its request waits: the request is cancelled, nothing arrives.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "delay"}, {"seconds", 0.5}});
    auto gone = std::make_unique<SyncItemListState>(testProgram().services().sync, 1);
    auto pending = gone->loadSyncItems();
    gone.reset();
    EXPECT_TRUE(pending.wait(30000));
    // The agent answers the cancelled request later; the program's end ends the HTTP clients
    // (the tests' environment), so nothing is still connecting while Qt shuts down.
}

TEST_F(SyncItemListTest, AThemeSwitchRestylesTheSearchBarAndChips) {
    agent().seed({{"items", itemRows(3)}});
    const QPalette saved = QApplication::palette();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
    };
    for (bool darkFirst : {true, false}) {
        QApplication::setPalette(buildTheme(darkFirst).palette());
        ShownList shown;
        const auto expectScheme = [&](bool dark) {
            const ColorScheme scheme = buildTheme(dark).scheme;
            const QColor bar = shown.list->findChild<QWidget*>(QStringLiteral("itemSearchBar"))->grab().toImage().pixelColor(4, 4);
            EXPECT_EQ(bar.rgb(), scheme.surface.rgb()) << (dark ? "dark" : "light");
            // The chip's outline, drawn at the middle of its top edge.
            QPushButton* chip = shown.list->statusChip(Chip::synchronized);
            const QColor edge = chip->grab().toImage().pixelColor(chip->width() / 2, 0);
            const QColor outline = scheme.outline;
            EXPECT_TRUE(near(edge, outline))
                << (dark ? "dark " : "light ") << edge.name().toStdString() << " vs " << outline.name().toStdString();
        };
        expectScheme(darkFirst);
        // The title bar's switch replaces the application's palette.
        QApplication::setPalette(buildTheme(!darkFirst).palette());
        QCoreApplication::processEvents();
        expectScheme(!darkFirst);
    }
    QApplication::setPalette(saved);
}

}  // namespace

namespace {

// Distinct colours inside a rectangle of a widget's image: a cell with text has many.
int coloursIn(QWidget* widget, const QRect& rect) {
    const QImage image = widget->grab(rect).toImage();
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

}  // namespace

TEST_F(SyncItemListTest, TheRowThatHeldTheLoadingRowShowsItsCellsAgain) {
    agent().seed({{"items", itemRows(120)}});
    ShownList shown;
    auto* body = shown.table().body();
    ASSERT_EQ(shown.list->state().loadedCount(), 50);
    // Item answers wait, so the loading row stands at position 50 meanwhile.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/items"}, {"action", "delay"}, {"seconds", 0.5}});
    body->setCurrentIndex(body->model()->index(0, 0));
    body->setFocus();
    QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.list->state().loadingMore(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->columnSpan(50, 0) > 1; }, 30000));
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.list->state().loadingMore(); }, 30000));
    ASSERT_TRUE(settle(shown.list->state()));
    ASSERT_EQ(shown.list->state().loadedCount(), 100);
    EXPECT_EQ(body->columnSpan(50, 0), 1);
    body->scrollTo(body->model()->index(50, 1));
    QApplication::processEvents();
    const QRect cell = body->visualRect(body->model()->index(50, 1));
    ASSERT_TRUE(cell.isValid());
    EXPECT_GT(coloursIn(body->viewport(), cell), 3) << "cell (50, 1) paints no text";
    EXPECT_GT(coloursIn(body->viewport(), body->visualRect(body->model()->index(50, 0))), 3);
}

TEST_F(SyncItemListTest, PastAThousandRowsTheReloadAsksInPagesAnAgentWithAPageCapAccepts) {
    agent().seed({{"items", itemRows(1050)}});
    ShownList shown;
    auto& state = shown.list->state();
    while (state.moreAvailable() && state.loadedCount() < 1050) {
        state.loadMoreItems();
        ASSERT_TRUE(settle(state));
    }
    ASSERT_EQ(state.loadedCount(), 1050);
    // The agent now refuses pages above 1,000 rows, and one row changes.
    auto items = itemRows(1050);
    items[0]["data_identifier"] = "item-0001-renamed";
    agent().seed({{"items", items}, {"item_page_limit", 1000}});
    agent().clearRequests();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto& rows = *state.rows();
            return rows.size() == 1050 && rows.back().dataIdentifier() == "item-0001-renamed";
        },
        30000));
    EXPECT_FALSE(state.errorText().has_value());
    EXPECT_EQ(shown.list->contentState(), "table");
    EXPECT_TRUE(state.moreAvailable());
    // A pass came in two pages, none above the cap. A pass that was out when the log was
    // cleared shows only its later page: the pair looked at is a whole pass begun after it.
    std::vector<fakes::LoggedRequest> requests;
    std::size_t first = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            requests = itemListRequests(agent());
            for (first = 0; first < requests.size(); ++first)
                if (requests[first].queryValue("offset") == "0") break;
            return first + 1 < requests.size();
        },
        30000));
    EXPECT_EQ(requests[first].queryValue("limit"), "1000");
    EXPECT_EQ(requests[first + 1].queryValue("offset"), "1000");
    EXPECT_EQ(requests[first + 1].queryValue("limit"), "50");
    for (const auto& r : requests) EXPECT_LE(std::stoi(r.queryValue("limit").value_or("0")), 1000);
}

// The detail dialog holds the keyboard: End typed at the table below pages nothing in, and
// Escape closes the dialog.
TEST_F(SyncItemListTest, TheDetailDialogTakesTheKeysAimedAtTheTable) {
    agent().seed({{"items", itemRows(120)}});
    ShownList shown;
    auto* body = shown.table().body();
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, shown.rowPoint(0));
    QPointer<SyncItemDetailDialog> dialog;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<SyncItemDetailDialog*>(w); d && d->isVisible()) dialog = d;
            return !dialog.isNull();
        },
        30000));
    agent().clearRequests();
    QTest::keyClick(body, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(body, Qt::Key_PageDown);
    QApplication::processEvents();
    EXPECT_FALSE(shown.list->state().loadingMore());
    EXPECT_EQ(shown.list->state().loadedCount(), 50);
    EXPECT_EQ(body->verticalScrollBar()->value(), 0);
    for (const auto& r : itemListRequests(agent())) EXPECT_EQ(r.queryValue("offset"), "0");
    QTest::keyClick(body, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull() || !dialog->isVisible(); }, 30000));
}

namespace {

// In a 1600 px window the item table gets the width beside the source column.
constexpr int kTableWidthAt1600 = 1600 - SyncDashboard::kSourceColumnWidth;

// A cell painted by the table's own delegate into an image `width` pixels wide.
QImage paintedCell(QTableView* body, const QModelIndex& index, int width) {
    QStyleOptionViewItem option;
    option.initFrom(body->viewport());
    option.state &= ~QStyle::State_MouseOver;
    option.rect = QRect(0, 0, width, body->rowHeight(index.row()));
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(body->viewport()->font());
    body->itemDelegate()->paint(&p, option, index);
    return image;
}

int columnTitled(const SyncItemTable& table, const QString& title) {
    const auto& layouts = table.columnLayouts();
    for (std::size_t i = 0; i < layouts.size(); ++i)
        if (layouts[i].title == title) return static_cast<int>(i);
    return -1;
}

}  // namespace

// Every status badge paints the same at its column's width as with room to spare, so none is
// cut; and the Status, Priority and Attempts titles fit with their sort arrows.
TEST_F(SyncItemListTest, AtSixteenHundredPixelsNoBadgeOrTitleIsCut) {
    agent().seed({{"items", itemRows(5)}});
    ShownList shown(1, kTableWidthAt1600);
    auto& table = shown.table();
    auto* body = table.body();
    ASSERT_EQ(body->model()->rowCount(), 5);
    const int status = columnTitled(table, QStringLiteral("Status"));
    ASSERT_GE(status, 0);
    const int width = body->columnWidth(status);
    std::set<QString> seen;
    for (int row = 0; row < 5; ++row) {
        const QModelIndex index = body->model()->index(row, status);
        seen.insert(index.data().toString());
        const QImage atWidth = paintedCell(body, index, width);
        const QImage roomy = paintedCell(body, index, width + 400).copy(0, 0, width, atWidth.height());
        EXPECT_TRUE(atWidth == roomy) << "badge cut: " << index.data().toString().toStdString();
        EXPECT_FALSE(table.cellIsCut(row, status));
    }
    EXPECT_EQ(seen.size(), 5u);

    QFont titleFont = table.font();
    titleFont.setPixelSize(14);
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    for (const QString& title : {QStringLiteral("Status"), QStringLiteral("Priority"), QStringLiteral("Attempts")}) {
        const int column = columnTitled(table, title);
        ASSERT_GE(column, 0);
        const int arrow = table.columnLayouts()[static_cast<std::size_t>(column)].sortable ? 20 : 0;
        const QRect cell = table.header()->cellRect(column);
        EXPECT_GE(cell.width() - 24, fm.horizontalAdvance(title) + arrow) << title.toStdString();
        EXPECT_EQ(table.header()->shownTitle(column), title);
        EXPECT_EQ(cell.width(), body->columnWidth(column));
    }
    // The columns still fill the row.
    int sum = 0;
    for (int w : table.columnWidths()) sum += w;
    EXPECT_EQ(sum, body->viewport()->width());
}

// A window of 1024 pixels leaves the table less than its titles need: each title is cut a
// little, none loses its words to a sort arrow, and the columns still fill the row.
TEST_F(SyncItemListTest, AtTenTwentyFourPixelsEveryTitleKeepsItsFirstWord) {
    agent().seed({{"items", itemRows(5)}});
    ShownList shown(1, kTableWidthAt1600);
    auto& table = shown.table();
    auto* body = table.body();
    ASSERT_EQ(body->model()->rowCount(), 5);
    // A real resize, as when the window is made smaller.
    const int narrow = 1024 - SyncDashboard::kSourceColumnWidth;
    shown.window.resize(narrow, 700);
    shown.list->setGeometry(0, 0, narrow, 700);
    ASSERT_TRUE(QTest::qWaitFor([&] { return body->viewport()->width() <= narrow; }, 20000));
    QCoreApplication::processEvents();
    const auto& layouts = table.columnLayouts();
    for (std::size_t column = 0; column < layouts.size(); ++column) {
        const QString title = layouts[column].title;
        const QString shownTitle = table.header()->shownTitle(static_cast<int>(column));
        // "Priority" as "Prior…", never "" or "…".
        EXPECT_TRUE(shownTitle.startsWith(title.left(4))) << title.toStdString() << " shown as " << shownTitle.toStdString();
    }
    int sum = 0;
    for (int w : table.columnWidths()) sum += w;
    EXPECT_EQ(sum, body->viewport()->width());
}

// In a window of 1024 pixels with an owner on every row, the last update keeps a whole date
// and every status badge its whole word (the five statuses, one a row), whatever the
// identifiers' length: the long texts are cut first.
TEST_F(SyncItemListTest, AtTenTwentyFourPixelsWithOwnersTheStatusAndTheLastUpdateStayWhole) {
    const struct {
        const char* owner;
        int identifierLength;
    } cases[] = {{"alice", 12}, {"alice", 40}, {"alice", 120}, {"alice.wonderland@beamline.example.org", 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.owner) + " " + std::to_string(c.identifierLength));
        auto items = itemRows(5);
        for (auto& item : items) {
            item["owner"] = c.owner;
            item["data_identifier"] = "run/" + std::string(c.identifierLength, 'r');
            item["last_update"] = "2026-12-17T14:35:00Z";
        }
        agent().seed({{"items", items}});
        ShownList shown(1, kTableWidthAt1600);
        auto& table = shown.table();
        auto* body = table.body();
        ASSERT_EQ(body->model()->rowCount(), 5);
        // The table's width in a 1024 pixel window, less the page's margins and scroll bar.
        for (int narrow = 1024 - SyncDashboard::kSourceColumnWidth; narrow >= 564; narrow -= 40) {
            shown.window.resize(narrow, 700);
            shown.list->setGeometry(0, 0, narrow, 700);
            ASSERT_TRUE(QTest::qWaitFor([&] { return body->viewport()->width() <= narrow; }, 20000));
            QCoreApplication::processEvents();
            const int lastUpdate = columnTitled(table, QStringLiteral("Last Update"));
            const int status = columnTitled(table, QStringLiteral("Status"));
            for (int row = 0; row < 5; ++row) {
                EXPECT_FALSE(table.cellIsCut(row, lastUpdate)) << row << " at " << narrow;
                EXPECT_FALSE(table.cellIsCut(row, status)) << row << " at " << narrow;
            }
        }
    }
}

// A cut cell shows its whole text as a plain tooltip on a real help event; a cell that fits
// shows none.
TEST_F(SyncItemListTest, ACutCellShowsItsWholeTextAsAPlainTooltip) {
    const std::string identifier = "<b>bold</b> " + std::string(300, 'x');
    auto items = itemRows(3);
    items[0]["data_identifier"] = identifier;
    items[0]["last_update"] = "2030-01-01T00:00:00Z";
    agent().seed({{"items", items}});
    ShownList shown(1, kTableWidthAt1600);
    auto& table = shown.table();
    auto* body = table.body();
    ASSERT_EQ(body->model()->rowCount(), 3);
    const int column = columnTitled(table, QStringLiteral("Data Identifier"));
    ASSERT_EQ(table.displayData()[0].dataIdentifier(), identifier);
    ASSERT_TRUE(table.cellIsCut(0, column));

    const auto help = [&](int row, int col) {
        const QPoint at = body->visualRect(body->model()->index(row, col)).center();
        QHelpEvent event(QEvent::ToolTip, at, body->viewport()->mapToGlobal(at));
        QApplication::sendEvent(body->viewport(), &event);
    };
    help(0, column);
    ASSERT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 10000));
    EXPECT_EQ(QToolTip::text(), ui::plainToolTip(QString::fromStdString(identifier)));
    EXPECT_FALSE(QToolTip::text().contains(QStringLiteral("<b>")));

    const int attempts = columnTitled(table, QStringLiteral("Attempts"));
    ASSERT_FALSE(table.cellIsCut(0, attempts));
    help(0, attempts);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 10000));
}

namespace {

// Every status badge of the item table reads on the table in both themes, after a switch too:
// the text 4.5 : 1 on its own tint, the icon 3 : 1.
TEST(SyncItemBadges, EveryStatusReadsInBothThemes) {
    ensureApp();
    const QPalette before = QApplication::palette();
    const auto columns = syncItemColumns();
    const auto status = std::find_if(columns.begin(), columns.end(), [](const auto& c) { return c.title == "Status"; });
    ASSERT_NE(status, columns.end());
    for (const bool dark : {false, true, false}) {
        QApplication::setPalette(buildTheme(dark).palette());
        const ColorScheme scheme = buildTheme(dark).scheme;
        // The plain row, and the darkest the table paints: a shaded row under the pointer.
        const QColor shadedHovered =
            ui::blended(scheme.onSurface, 0.05, ui::blended(scheme.surfaceContainerHighest, 0.3, scheme.surface));
        for (const char* name : {"synchronized", "pending", "error", "no_mapping", "no_credentials"})
        for (const QColor& rowColor : {scheme.surface, shadedHovered}) {
            SCOPED_TRACE(std::string(dark ? "dark, " : "light, ") + name + " on " + rowColor.name().toStdString());
            json row = itemRows(1)[0];
            row["status"] = name;
            const auto item = sync_client::customSerializers().decodeAs<sync_client::SyncItemReadSummaryV1>(row);
            QImage image(220, 40, QImage::Format_ARGB32);
            image.fill(rowColor);
            {
                QPainter p(&image);
                p.setFont(QApplication::font());
                status->cellBuilder(p, QRect(4, 0, 212, 40), item);
            }
            // The badge: from its left edge, icon at 8..24, the text after it.
            const QRect badge(4 + 3, 10, 200, 20);
            const QColor tint = vardelo::testing::dominantColorIn(image, badge);
            EXPECT_GE(vardelo::testing::bestContrastIn(image, QRect(4 + 8 + 16 + 4, 12, 60, 16), tint), 4.5);
            EXPECT_GE(vardelo::testing::bestContrastIn(image, QRect(4 + 8, 12, 16, 16), tint), 3.0);
        }
    }
    QApplication::setPalette(before);
}

}  // namespace

namespace {

// An item whose answer is over the agent bound (16 MB) cannot be opened; the user hears why.
TEST_F(SyncItemListTest, AnItemOverTheAnswerBoundSaysItWasRefusedAsTooLarge) {
    json items = itemRows(1);
    items[0]["sync_record"] = {{"version", 1}, {"dataset_sync_path", std::string(17u << 20, 'x')}};
    agent().seed({{"items", items}});
    ShownList shown;
    ASSERT_EQ(shown.table().displayData().size(), 1u);
    (void)shown.list->state().showItemDetail(1).wait(60000);
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ui::SnackBarManager::instance().visibleTexts().contains(agentAnswerTooLargeText()); }, 30000));
}

// The same bound reached by many fields of a megabyte each, the answer's length announced or
// not: the user hears that it was refused as too large, and nothing is reported as uncaught.
TEST_F(SyncItemListTest, AnItemOfManyMegabyteFieldsOverTheBoundSaysTooLargeAndNothingUncaught) {
    json items = itemRows(1);
    json record = {{"version", 1}};
    for (int i = 0; i < 17; ++i) record["field_" + std::to_string(i)] = std::string((1u << 20) + 20000, 'a' + i % 26);
    items[0]["sync_record"] = record;
    agent().seed({{"items", items}});
    ShownList shown;
    ASSERT_EQ(shown.table().displayData().size(), 1u);
    ui::SnackBarManager::instance().dismissAll();
    const qsizetype logStart = appLogText().size();
    const auto done = shown.list->state().showItemDetail(1);
    ASSERT_TRUE(done.wait(60000));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ui::SnackBarManager::instance().visibleTexts().contains(agentAnswerTooLargeText()); }, 30000))
        << ui::SnackBarManager::instance().visibleTexts().join("|").toStdString();
    const QString logged = appLogText().mid(logStart);
    EXPECT_FALSE(logged.contains("Uncaught error")) << logged.left(2000).toStdString();
}

}  // namespace

namespace {

// Clicks on rows while the agent is slow open one item dialog; a click while it is open
// brings it forward instead of stacking another.
TEST_F(SyncItemListTest, TwoClicksOpenOneItemDialog) {
    agent().seed({{"items", itemRows(3)}});
    ShownList shown;
    const auto dialogs = [] {
        QWidgetList out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<SyncItemDetailDialog*>(w) && w->isVisible()) out << w;
        return out;
    };
    const auto itemReads = [] {
        int n = 0;
        for (const auto& r : agent().requests())
            if (r.method == "GET" && r.path.rfind("/api/v1/sync/items/", 0) == 0) ++n;
        return n;
    };
    agent().clearRequests();
    agent().addFault({{"method", "GET"}, {"path_prefix", "/api/v1/sync/items/"}, {"action", "delay"}, {"seconds", 1.5}});
    QTest::mouseClick(shown.table().body()->viewport(), Qt::LeftButton, {}, shown.rowPoint(0));
    QTest::mouseClick(shown.table().body()->viewport(), Qt::LeftButton, {}, shown.rowPoint(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs().isEmpty(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return testProgram().services().sync.client().httpClient().callsInFlight() == 0; }, 30000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_EQ(itemReads(), 1);

    // Open: another row's click reads nothing and opens nothing.
    QTest::mouseClick(shown.table().body()->viewport(), Qt::LeftButton, {}, shown.rowPoint(2));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialogs().size(), 1);
    EXPECT_EQ(itemReads(), 1);
    agent().clearFaults();
}

}  // namespace
