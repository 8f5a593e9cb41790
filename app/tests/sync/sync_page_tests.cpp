// The sync agent page against the loopback agent: default selection, the polling loop and
// its pace, start and stop, the page tour, and a fresh page for every agent switch.

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

#include "services/frame_services.h"
#include "screens/home/home_page.h"
#include "screens/sync/agent_reachability.h"
#include "screens/sync/shared/pass_loop.h"
#include "screens/home/vardelo_pages.h"
#include "screens/sync/sync_dashboard.h"
#include "screens/sync/sync_dashboard_state.h"
#include "screens/sync/sync_item/sync_item_list.h"
#include "screens/sync/sync_source/source_detail_panel.h"
#include "screens/sync/sync_source/sync_source_list.h"
#include "screens/sync/sync_source/sync_source_tiles.h"
#include "screens/sync/sync_top_bar/sync_top_bar.h"
#include "services/onboarding/sync_tour.h"
#include "services/onboarding/tour_overlay.h"
#include "startup/composition_root.h"
#include "sync/active_sync_agent_notifier.h"
#include "sync_agent_support.h"
#include "sync_client/client.hpp"
#include "test_program.h"
#include "startup/session_wiring.h"
#include "startup/shell_objects.h"

namespace vardelo {
namespace {

using namespace std::chrono_literals;
using testing::AgentWaitsForTest;
using testing::json;
using testing::sourceJson;
using testing::statusJson;
using onboarding::SyncTour;
using onboarding::TourOverlay;

const QStringList kAnchors{"a1", "a2", "a3", "a4"};

class SyncPageTest : public testing::SyncAgentSuite {};

// The page as the program's composition root builds it, with its detail panel and item table.
std::unique_ptr<SyncDashboard> rootPage() {
    const CompositionRoot root(testProgram().services());
    return std::make_unique<SyncDashboard>(nullptr, root.services(), root.syncPage());
}

// The root's view of the sync page: the slot that rebuilds the page for each active agent.
std::unique_ptr<QWidget> rootSyncView() {
    return std::unique_ptr<QWidget>(CompositionRoot(testProgram().services()).pageViews()(PageId::syncAgent, nullptr));
}

// Makes every layout asked for so far (and those they ask for in turn), so geometry read
// next is the page's settled one and not that of a layout still waiting in the queue.
void makePendingLayouts() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

// Every height a widget is given from now on.
class HeightLog : public QObject {
  public:
    explicit HeightLog(QWidget* watched) { watched->installEventFilter(this); }
    std::vector<int> heights;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) heights.push_back(static_cast<QWidget*>(watched)->height());
        return false;
    }
};

// Waits for the first pass of a state (and its default selection) to end.
void settle(SyncDashboardState& state, int passes = 1) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.passesCompleted() >= passes && !state.loading(); }, 30000));
}

// The selected source's panel is the one its builder hands in; a page without one is refused
// before it shows anything.
TEST_F(SyncPageTest, TheDetailAreaShowsTheHandedInPanelWhichIsRequired) {
    seedSources(json::array({sourceJson(1, "A"), sourceJson(2, "B")}));
    seedStatus("running");
    SyncDashboard::Deps deps = CompositionRoot(testProgram().services()).syncPage();
    std::vector<SyncSourceDetailView*> made;
    const auto build = deps.detailPanel;
    deps.detailPanel = [&made, build](QWidget* parent, std::function<void()> refresh) {
        made.push_back(build(parent, std::move(refresh)));
        return made.back();
    };
    SyncDashboard page(nullptr, testProgram().services(), deps);
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.detailPanel() != nullptr; }, 30000));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(page.detailPanel(), made[0]);
    EXPECT_EQ(page.rightSideView(), "selection");
    EXPECT_NE(page.detailPanel()->findChild<sync_source::SyncSourceDetailPanel*>(), nullptr);

    SyncDashboard::Deps none = CompositionRoot(testProgram().services()).syncPage();
    none.detailPanel = nullptr;
    EXPECT_THROW(SyncDashboard(nullptr, testProgram().services(), none), std::invalid_argument);
}

TEST_F(SyncPageTest, ThreeSourcesSelectTheLastAndPassesRunEverySecond) {
    seedSources(json::array({sourceJson(1, "A"), sourceJson(2, "B"), sourceJson(3, "C")}));
    seedStatus("running");
    SyncDashboardState state(testProgram().services().sync, kAnchors);
    EXPECT_TRUE(state.loading());
    state.start();
    settle(state);
    ASSERT_TRUE(state.selectedSource());
    EXPECT_EQ(state.selectedSource()->name(), "C");
    ASSERT_TRUE(state.status());
    EXPECT_EQ(state.status()->syncIterationCount(), 7);
    EXPECT_FALSE(state.agentUnreachable());
    EXPECT_EQ(state.pendingPassInterval(), 1000ms);
    // The next pass refreshes the selected source by its id.
    agent().clearRequests();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.passesCompleted() >= 2; }, 30000));
    EXPECT_GE(requestsTo("GET", "/api/v1/sync/sources/3"), 1);
}

TEST_F(SyncPageTest, AnAgentThatHoldsTheStatusRequestIsSaidNotToAnswerUntilItDoes) {
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "delay"}, {"seconds", 8},
                      {"times", 1}});
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    EXPECT_FALSE(page.silenceNotice()->isVisibleTo(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().agentSilent(); }, 30000));
    EXPECT_TRUE(page.silenceNotice()->isVisibleTo(&page));
    EXPECT_EQ(page.silenceNotice()->text(), "The agent is not answering");
    // The held answer comes at last: the notice goes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().status().has_value(); }, 30000));
    EXPECT_FALSE(page.state().agentSilent());
    EXPECT_FALSE(page.silenceNotice()->isVisibleTo(&page));
}

// When the source column's pass waits as well, its line says it once, right below the bar.
TEST_F(SyncPageTest, AnAgentThatHoldsEveryRequestIsSaidNotToAnswerOnceAboveTheSources) {
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.sourceList()->state().passesCompleted() >= 1; }, 30000));
    agent().addFault({{"method", "GET"}, {"path_prefix", "/api/v1/sync/"}, {"action", "delay"}, {"seconds", 8},
                      {"times", 4}});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return page.state().agentSilent() && page.sourceList()->state().agentSilent(); }, 30000));
    EXPECT_TRUE(page.sourceList()->silenceNotice()->isVisibleTo(&page));
    EXPECT_FALSE(page.silenceNotice()->isVisibleTo(&page));
    // Answered at last: no line stays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !page.state().agentSilent() && !page.sourceList()->state().agentSilent(); }, 30000));
    EXPECT_FALSE(page.sourceList()->silenceNotice()->isVisibleTo(&page));
    EXPECT_FALSE(page.silenceNotice()->isVisibleTo(&page));
}

// An agent that answers in 6 s: "The agent is not answering" comes and goes in a place of its
// own, and the chips and the item table stay where they were before the notice.
TEST_F(SyncPageTest, TheNotAnsweringNoticeMovesNeitherChipsNorTable) {
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    // Everything the page shows has landed, in whatever order the answers came: the tiles
    // (their column's pass may end after the item table's), the item rows; then the layouts
    // those asked for are made.
    SyncItemList* items = nullptr;
    QWidget* tiles = page.sourceList()->listView();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        items = page.findChild<SyncItemList*>();
        return items && items->isVisibleTo(&page) && items->state().loadedCount() > 0 &&
               page.sourceList()->state().passesCompleted() >= 1 && tiles->isVisibleTo(&page);
    }, 30000));
    makePendingLayouts();
    QWidget* body = items->table()->body();
    QWidget* chip = items->statusChip(SyncItemListState::StatusChip::synchronized);
    const auto at = [&](QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
    const QRect bodyBefore = at(body), chipBefore = at(chip), tilesBefore = at(tiles);
    const auto noticeShown = [&] {
        return page.silenceNotice()->isVisibleTo(&page) || page.sourceList()->silenceNotice()->isVisibleTo(&page) ||
               items->silenceNotice()->isVisibleTo(&page);
    };
    ASSERT_FALSE(noticeShown());

    agent().addFault({{"method", "GET"}, {"path_prefix", "/api/v1/sync/"}, {"action", "delay"}, {"seconds", 6},
                      {"times", 6}});
    ASSERT_TRUE(QTest::qWaitFor(noticeShown, 30000));
    makePendingLayouts();
    EXPECT_EQ(at(body), bodyBefore);
    EXPECT_EQ(at(chip), chipBefore);
    EXPECT_EQ(at(tiles), tilesBefore);
    // The table's own notice, then none once the answers came.
    ASSERT_TRUE(QTest::qWaitFor([&] { return items->silenceNotice()->isVisibleTo(&page); }, 30000));
    makePendingLayouts();
    EXPECT_EQ(at(body), bodyBefore);
    EXPECT_EQ(at(chip), chipBefore);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !noticeShown(); }, 60000));
    makePendingLayouts();
    EXPECT_EQ(at(body), bodyBefore);
    EXPECT_EQ(at(chip), chipBefore);
    EXPECT_EQ(at(tiles), tilesBefore);
}

// The source column's line has two texts, the too slow one longer than the column: the tiles
// stay where they were while it says either, and when it goes.
TEST_F(SyncPageTest, TheSourceColumnsNoticeMovesNoTileWhicheverTextItSays) {
    const auto saved = sync_client::agentWaits();
    const AgentWaitsForTest waits({rest::Milliseconds(3000), saved.control, rest::RateFloor{64, rest::Milliseconds(2500)}});
    seedSources(json::array({sourceJson(1, "A"), sourceJson(2, "B")}));
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    SyncSourceList& column = *page.sourceList();
    QWidget* tiles = column.listView();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return column.state().passesCompleted() >= 1 && column.model().rowCount() == 2 && tiles->isVisibleTo(&page);
    }, 30000));
    makePendingLayouts();
    QLabel* notice = column.silenceNotice();
    ASSERT_FALSE(notice->isVisibleTo(&page));
    // The fixture shows the fault: at this width the too slow line needs more lines than the other.
    const auto needs = [&](const QString& text) {
        QLabel probe(text);
        probe.setFont(notice->font());
        probe.setWordWrap(true);
        probe.setContentsMargins(notice->contentsMargins());
        return probe.heightForWidth(notice->width());
    };
    ASSERT_GT(needs(agentTooSlowText()), needs(PassLoop::kNotAnswering));
    const auto at = [&](QWidget* w) { return QRect(w->mapTo(&page, QPoint(0, 0)), w->size()); };
    const QRect tilesBefore = at(tiles);

    // A drip: the pass hears bytes, and its read ends as too slow.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "trickle"}, {"interval", 1.0},
                      {"body", {{"detail", std::string(200, 'd')}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(&page) && notice->text() == agentTooSlowText(); }, 60000));
    makePendingLayouts();
    EXPECT_EQ(at(tiles), tilesBefore);
    EXPECT_GE(notice->height(), needs(agentTooSlowText()));  // all of it shows
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisibleTo(&page); }, 60000));
    makePendingLayouts();
    EXPECT_EQ(at(tiles), tilesBefore);

    // Held answers, with the usual read wait: the pass hears nothing, and the line says the
    // shorter text.
    sync_client::setAgentWaits(saved);
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/sources"}, {"action", "delay"}, {"seconds", 7}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisibleTo(&page) && notice->text() == PassLoop::kNotAnswering; }, 60000));
    makePendingLayouts();
    EXPECT_EQ(at(tiles), tilesBefore);
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notice->isVisibleTo(&page); }, 60000));
    makePendingLayouts();
    EXPECT_EQ(at(tiles), tilesBefore);
    EXPECT_EQ(column.model().rowCount(), 2);
}

// The first status fills the bar's row before the row shows: showing it lays the page out at
// once, and a row measured with its hidden errors button would put everything below two
// pixels lower until the next layout.
TEST_F(SyncPageTest, TheFirstStatusLaysTheBarOutAtItsOneHeight) {
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    makePendingLayouts();
    QWidget* bar = page.topBar()->parentWidget();
    const int shown = bar->height();
    HeightLog log(bar);
    settle(page.state());
    ASSERT_TRUE(page.topBar()->statusBadge()->isVisibleTo(&page));
    makePendingLayouts();
    EXPECT_EQ(bar->height(), shown);
    for (const int height : log.heights) EXPECT_EQ(height, shown);
}

TEST_F(SyncPageTest, AnAgentWithoutSourcesAsksToSelectOne) {
    seedSources(json::array());
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    EXPECT_EQ(page.rightSideView(), "loading");
    settle(page.state());
    EXPECT_FALSE(page.state().selectedSource());
    EXPECT_EQ(page.rightSideView(), "noSelection");
    auto* hint = page.findChild<QLabel*>("selectSourceHint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Select a sync source to view details");
}

TEST_F(SyncPageTest, AnUnreachableAgentSlowsTheLoopAndAnHttpErrorDoesNot) {
    pointAt(closedAddress());
    {
        const auto built = rootPage();
        SyncDashboard& page = *built;
        settle(page.state());
        EXPECT_TRUE(page.state().agentUnreachable());
        EXPECT_EQ(page.state().pendingPassInterval(), 10000ms);
        EXPECT_FALSE(page.state().status());
        EXPECT_TRUE(page.topBar()->unreachableBadge()->isVisibleTo(&page));
        EXPECT_EQ(page.topBar()->unreachableBadge()->text(), "Agent unreachable");
        EXPECT_FALSE(page.topBar()->toggleButton()->isVisibleTo(&page));
    }
    // An answer with an error status came from the agent: it is reachable.
    pointAt(agent().baseUrl() + "/");
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "status"}, {"status", 500}});
    SyncDashboardState state(testProgram().services().sync, kAnchors);
    state.start();
    settle(state);
    EXPECT_FALSE(state.agentUnreachable());
    EXPECT_FALSE(state.status());
    EXPECT_EQ(state.pendingPassInterval(), 1000ms);
}

TEST_F(SyncPageTest, AnAgentThatComesUpIsPolledEverySecondAgain) {
    pointAt(closedAddress());
    SyncDashboardState state(testProgram().services().sync, kAnchors);
    state.start();
    settle(state);
    ASSERT_EQ(state.pendingPassInterval(), 10000ms);
    pointAt(agent().baseUrl() + "/");
    // The interval is judged above; the wait allows a late answer on top of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.status().has_value(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.pendingPassInterval().has_value(); }, 30000));
    EXPECT_FALSE(state.agentUnreachable());
    EXPECT_EQ(state.pendingPassInterval(), 1000ms);
}

TEST_F(SyncPageTest, TheTopBarSaysUnreachableWhilePassesFailAndTheStatusAgainOncePassesAnswer) {
    seedStatus("running");
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    auto* bar = page.topBar();
    ASSERT_EQ(bar->statusBadge()->text(), "Running");
    ASSERT_TRUE(bar->lastUpdateLabel()->isVisibleTo(&page));
    pointAt(closedAddress());
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().agentUnreachable(); }, 30000));
    EXPECT_EQ(page.state().pendingPassInterval(), 10000ms);
    // No frozen "Running" and "Last Update": the bar says the agent is unreachable.
    EXPECT_TRUE(bar->unreachableBadge()->isVisibleTo(&page));
    EXPECT_FALSE(bar->statusBadge()->isVisibleTo(&page));
    EXPECT_FALSE(bar->lastUpdateLabel()->isVisibleTo(&page));
    EXPECT_FALSE(bar->toggleButton()->isVisibleTo(&page));
    // The agent is back: the very next pass shows its status again.
    pointAt(agent().baseUrl() + "/");
    const int passes = page.state().passesCompleted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() > passes; }, 30000));
    EXPECT_FALSE(page.state().agentUnreachable());
    EXPECT_FALSE(bar->unreachableBadge()->isVisibleTo(&page));
    EXPECT_TRUE(bar->statusBadge()->isVisibleTo(&page));
    EXPECT_EQ(bar->statusBadge()->text(), "Running");
    EXPECT_TRUE(bar->lastUpdateLabel()->isVisibleTo(&page));
}

// An answer refused as too large (endless, or announced beyond the bound) came from an agent
// that is there: it is never counted unreachable, and the next answers show the status.
TEST_F(SyncPageTest, AnAgentWhoseStatusAnswersAreRefusedAsTooLargeStaysReachable) {
    seedStatus("running");
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    settle(page.state());
    auto* bar = page.topBar();
    ASSERT_EQ(bar->statusBadge()->text(), "Running");
    for (const char* action : {"endless", "huge_length"}) {
        SCOPED_TRACE(action);
        agent().clearFaults();
        agent().addFault(
            {{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", action}, {"times", 2}});
        const int before = requestsTo("GET", "/api/v1/sync/agent/status");
        bool sawUnreachable = false;
        // Both refused answers spent and a third status request answered.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The bar may say the status is not known meanwhile, never that the agent is away.
                sawUnreachable = sawUnreachable || page.state().agentUnreachable() ||
                                 (bar->unreachableBadge()->isVisibleTo(&page) &&
                                  bar->unreachableBadge()->text() == SyncDashboardState::kAgentUnreachable);
                // The bar shows the status again once an answer after them was read.
                return requestsTo("GET", "/api/v1/sync/agent/status") >= before + 3 &&
                       page.state().passesCompleted() > 0 && !page.state().agentUnreachable() &&
                       bar->statusBadge()->isVisibleTo(&page);
            },
            120000));
        EXPECT_FALSE(sawUnreachable);
        EXPECT_TRUE(bar->statusBadge()->isVisibleTo(&page));
        EXPECT_EQ(bar->statusBadge()->text(), "Running");
    }
}

TEST_F(SyncPageTest, ADeletedSourceFallsBackToTheFirstThenToNone) {
    seedSources(json::array({sourceJson(1, "A"), sourceJson(2, "B"), sourceJson(3, "C")}));
    const auto built = rootPage();
    SyncDashboard& page = *built;
    settle(page.state());
    ASSERT_EQ(page.state().selectedId(), 3);
    EXPECT_EQ(page.rightSideView(), "selection");
    // The root's detail panel shows the selected source.
    auto* panel = page.findChild<sync_source::SyncSourceDetailPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowValue("Name"), "C");

    seedSources(json::array({sourceJson(2, "B"), sourceJson(3, "C renamed")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().selectedSource()->name() == "C renamed"; }, 30000));
    EXPECT_EQ(page.findChild<sync_source::SyncSourceDetailPanel*>()->rowValue("Name"), "C renamed");

    seedSources(json::array({sourceJson(2, "B")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().selectedId() == 2; }, 30000));
    seedSources(json::array());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page.state().selectedSource(); }, 30000));
    EXPECT_EQ(page.rightSideView(), "noSelection");
}

TEST_F(SyncPageTest, AnUnchangedRecordIsNotAppliedAgain) {
    seedSources(json::array({sourceJson(1, "A")}));
    SyncDashboardState state(testProgram().services().sync, kAnchors);
    state.start();
    settle(state);
    QSignalSpy spy(&state, &SyncDashboardState::selectionChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.passesCompleted() >= 3; }, 30000));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(SyncPageTest, StartAndStopReportTheirOutcome) {
    seedStatus("stopped");
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.show();
    settle(page.state());
    auto& snacks = ui::SnackBarManager::instance();
    QPushButton* toggle = page.topBar()->toggleButton();
    EXPECT_EQ(toggle->text(), "Start");
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(page.state().toggling());
    EXPECT_FALSE(toggle->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Sync started"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Sync started"), ui::SnackTone::success);
    EXPECT_EQ(toggle->text(), "Stop");
    EXPECT_TRUE(toggle->isEnabled());

    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return snacks.visibleTexts().contains("Sync stopped"); }, 30000));
    EXPECT_EQ(snacks.toneOf("Sync stopped"), ui::SnackTone::warning);

    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/start"}, {"action", "status"}, {"status", 409},
                      {"body", {{"detail", "agent is busy"}}}});
    QSignalSpy messages(&page.state(), &SyncDashboardState::message);
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, 30000));
    EXPECT_EQ(messages[0][0].toString(), "Error updating sync status: agent is busy");
    EXPECT_EQ(messages[0][1].value<ui::SnackTone>(), ui::SnackTone::failure);
    EXPECT_EQ(messages[0][2].value<std::chrono::milliseconds>(), 5000ms);
    EXPECT_FALSE(page.state().toggling());
}

// A status request the agent never answers ends at the read wait; the next pass asks again
// and the bar shows the agent's new iteration.
TEST_F(SyncPageTest, AStatusAnswerHeldForEverEndsAtTheReadWaitAndTheNextPassAsksAgain) {
    seedStatus("running");
    const AgentWaitsForTest waits({rest::Milliseconds(1500), rest::Milliseconds(30000)});
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "hang"}, {"times", 1},
                      {"seconds", 120}});
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/api/v1/sync/agent/status") == 1; }, 30000));
    agent().seed({{"status", statusJson("running", 42)}});
    // The hung request is never answered: a second one must leave on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/api/v1/sync/agent/status") >= 2; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().status().has_value(); }, 30000));
    EXPECT_EQ(page.state().status()->syncIterationCount(), 42);
    EXPECT_TRUE(page.topBar()->iterationLabel()->text().contains("42"));
    EXPECT_FALSE(page.state().agentUnreachable());
}

// While the agent drips its status the bar shows no "Running" beside "The agent is not
// answering": the status is not known, and the bar says so, not that the agent is away. A sound
// answer brings the status back.
TEST_F(SyncPageTest, WhileTheAgentDripsItsStatusTheBarSaysTheStatusIsNotKnown) {
    seedStatus("running");
    const AgentWaitsForTest waits({rest::Milliseconds(3000), rest::Milliseconds(30000), rest::RateFloor{8, rest::Milliseconds(1500)}});
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.topBar()->statusBadge()->isVisible(); }, 30000));
    EXPECT_EQ(page.topBar()->statusBadge()->text(), "Running");
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "trickle"},
                      {"interval", 0.5}, {"body", {{"detail", std::string(300, 'd')}}}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.topBar()->unreachableBadge()->isVisible(); }, 60000));
    EXPECT_FALSE(page.topBar()->statusBadge()->isVisible());
    EXPECT_EQ(page.topBar()->unreachableBadge()->text(), SyncDashboardState::kStatusUnknown);
    EXPECT_FALSE(page.state().agentUnreachable());
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.topBar()->statusBadge()->isVisible(); }, 60000));
    EXPECT_EQ(page.topBar()->statusBadge()->text(), "Running");
    EXPECT_FALSE(page.topBar()->unreachableBadge()->isVisible());
}

// An agent that took the status read and went silent past the read wait is there, stalled: the
// loop waits as for an agent away, but the bar says the status is not known, never that the
// agent is unreachable; once it answers again the status comes back.
TEST_F(SyncPageTest, AStalledStatusReadIsSaidStatusUnknownNotAgentUnreachable) {
    seedStatus("running");
    const AgentWaitsForTest waits({rest::Milliseconds(1500), rest::Milliseconds(30000)});
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1200, 700);
    page.show();
    auto* bar = page.topBar();
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->statusBadge()->isVisible(); }, 30000));
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "delay"}, {"seconds", 6}});
    bool saidUnreachable = false;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            saidUnreachable = saidUnreachable || (bar->unreachableBadge()->isVisible() &&
                                                  bar->unreachableBadge()->text() == SyncDashboardState::kAgentUnreachable);
            return page.state().agentUnreachable() && page.state().pendingPassInterval().has_value();
        },
        60000));
    EXPECT_EQ(page.state().pendingPassInterval(), 10000ms);
    EXPECT_TRUE(bar->unreachableBadge()->isVisible());
    EXPECT_EQ(bar->unreachableBadge()->text(), SyncDashboardState::kStatusUnknown);
    EXPECT_FALSE(bar->statusBadge()->isVisible());
    agent().clearFaults();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            saidUnreachable = saidUnreachable || (bar->unreachableBadge()->isVisible() &&
                                                  bar->unreachableBadge()->text() == SyncDashboardState::kAgentUnreachable);
            return bar->statusBadge()->isVisible();
        },
        60000));
    EXPECT_FALSE(saidUnreachable);
    EXPECT_EQ(bar->statusBadge()->text(), "Running");
}

// A Start the agent never answers ends at the control wait: the button is usable again.
TEST_F(SyncPageTest, AHungStartEndsAtItsOwnWait) {
    seedStatus("stopped");
    const AgentWaitsForTest waits({rest::Milliseconds(10000), rest::Milliseconds(1500)});
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.show();
    settle(page.state());
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/start"}, {"action", "hang"}, {"times", 1},
                      {"seconds", 120}});
    QPushButton* toggle = page.topBar()->toggleButton();
    ASSERT_EQ(toggle->text(), "Start");
    QSignalSpy messages(&page.state(), &SyncDashboardState::message);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(page.state().toggling());
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages.count() == 1; }, 30000));
    EXPECT_TRUE(messages[0][0].toString().startsWith("Error updating sync status: "));
    EXPECT_FALSE(page.state().toggling());
    EXPECT_TRUE(toggle->isEnabled());
}

// Which requests wait how long: every read, Start and Stop their own, installs none.
TEST(AgentWaitsTest, EachKindOfRequestGetsItsOwnWait) {
    const sync_client::AgentWaits waits{rest::Milliseconds(111), rest::Milliseconds(222)};
    const struct {
        const char* method;
        const char* path;
        std::optional<rest::Milliseconds> wait;
    } cases[] = {
        {"GET", "/api/v1/sync/agent/status", rest::Milliseconds(111)},
        {"GET", "/api/v1/sync/items", rest::Milliseconds(111)},
        {"GET", "/api/v1/sync/sources/3", rest::Milliseconds(111)},
        {"POST", "/api/v1/sync/agent/start", rest::Milliseconds(222)},
        {"POST", "/api/v1/sync/agent/stop/", rest::Milliseconds(222)},
        {"POST", "/api/v1/sync/connectors/install/pypi", std::nullopt},
        {"POST", "/api/v1/sync/converters/update/local", std::nullopt},
        {"POST", "/api/v1/sync/sources/4/start", std::nullopt},
        {"DELETE", "/api/v1/sync/sources/4", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sync_client::agentReceiveTimeout(c.method, c.path, waits), c.wait) << c.method << " " << c.path;
}

TEST_F(SyncPageTest, AStartAnsweredWithoutABodyEndsTogglingQuietly) {
    seedStatus("stopped");
    SyncDashboardState state(testProgram().services().sync, kAnchors);
    state.start();
    settle(state);
    // No further passes: the status can only change through the start.
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "drop"}});
    agent().addFault({{"method", "POST"}, {"path", "/api/v1/sync/agent/start"}, {"action", "status"}, {"status", 200},
                      {"body", ""}, {"content_type", "application/json"}});
    QSignalSpy messages(&state, &SyncDashboardState::message);
    state._toggleSyncStatus().wait(30000);
    EXPECT_FALSE(state.toggling());
    ASSERT_TRUE(state.status());
    EXPECT_EQ(state.status()->syncAgentStatus(), sync_client::SyncAgentStatus::stopped);
    EXPECT_EQ(messages.count(), 0);
    // Without a known status there is nothing to toggle.
    SyncDashboardState fresh(testProgram().services().sync, kAnchors);
    fresh._toggleSyncStatus();
    EXPECT_FALSE(fresh.toggling());
}

TEST_F(SyncPageTest, TheTourOffersFourStepsWithAStatusAndTwoWithout) {
    pointAt(closedAddress());
    SyncDashboardState unreachable(testProgram().services().sync, kAnchors);
    QSignalSpy noStatus(&unreachable, &SyncDashboardState::tourRequested);
    unreachable.start();
    settle(unreachable);
    EXPECT_EQ(noStatus.count(), 0);  // not opened yet
    unreachable._replayTour();
    ASSERT_EQ(noStatus.count(), 1);
    EXPECT_EQ(noStatus[0][0].toStringList(), QStringList({"a1", "a2"}));

    pointAt(agent().baseUrl() + "/");
    SyncDashboardState known(testProgram().services().sync, kAnchors);
    QSignalSpy withStatus(&known, &SyncDashboardState::tourRequested);
    known.start();
    settle(known);
    known._replayTour();
    ASSERT_EQ(withStatus.count(), 1);
    EXPECT_EQ(withStatus[0][0].toStringList(), kAnchors);
}

TEST_F(SyncPageTest, OpeningThePageStartsTheTourOnceAndReplayShowsItAgain) {
    const auto built = rootPage();
    SyncDashboard& page = *built;
    page.resize(1300, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    settle(page.state());
    auto& overlay = testProgram().services().tour;
    onboarding::SyncPageTourLauncher::notifyOpened(testProgram().services().tour);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(SyncTour::pageTourName); }, 30000));
    EXPECT_EQ(overlay.currentStepKey(SyncTour::pageTourName), page.tourAnchors()[0]);
    for (int i = 1; i < 4; ++i) {
        overlay.next(SyncTour::pageTourName);
        EXPECT_EQ(overlay.currentStepKey(SyncTour::pageTourName), page.tourAnchors()[i]);
    }
    overlay.next(SyncTour::pageTourName);
    EXPECT_FALSE(overlay.isStepShown(SyncTour::pageTourName));
    // Later passes do not offer it again.
    const int passes = page.state().passesCompleted();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.state().passesCompleted() > passes + 1; }, 30000));
    EXPECT_FALSE(overlay.isStepShown(SyncTour::pageTourName));

    QTest::mouseClick(page.replayButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay.isStepShown(SyncTour::pageTourName); }, 30000));
    EXPECT_EQ(overlay.currentStepKey(SyncTour::pageTourName), page.tourAnchors()[0]);
    overlay.dismiss(SyncTour::pageTourName);
}

TEST_F(SyncPageTest, ClosingThePageWhileAPassWaitsChangesNothingMore) {
    agent().addFault({{"method", "GET"}, {"path", "/api/v1/sync/agent/status"}, {"action", "delay"}, {"seconds", 1}});
    auto page = rootPage();
    const rest::CancelToken token = page->state().cancelToken();
    ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("GET", "/api/v1/sync/agent/status") == 1; }, 30000));
    QSignalSpy messages(&page->state(), &SyncDashboardState::message);
    page.reset();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(token.reason(), SyncDashboardState::kDisposedReason);
    agent().clearRequests();
    // A second page opened now: once it has ended two passes, the closed page's next poll
    // (due a pass interval after its delayed answer, which came first) would have been sent.
    auto probe = rootPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe->state().passesCompleted() >= 2; }, 60000));
    const int probePolls = probe->state().passesCompleted() + (probe->state().pendingPassInterval() ? 0 : 1);
    EXPECT_EQ(requestsTo("GET", "/api/v1/sync/agent/status"), probePolls);
    EXPECT_EQ(messages.count(), 0);
    EXPECT_TRUE(ui::SnackBarManager::instance().visibleTexts().isEmpty());
}

TEST_F(SyncPageTest, SwitchingTheAgentGivesAFreshPageAgainstTheNewAgent) {
    fakes::SyncAgentFake second;
    second.start();
    second.seed({{"sources", json::array({sourceJson(9, "Remote only")})}});
    seedSources(json::array({sourceJson(1, "A"), sourceJson(2, "B")}));
    SettingsManager::setSyncAgents({sync_client::SyncAgentConfig::builtinAgent(),
                                    {"one", "One", agent().baseUrl() + "/"},
                                    {"two", "Two", second.baseUrl() + "/"}});
    SettingsManager::setActiveSyncAgentId("one");
    ActiveSyncAgentNotifier agents(testProgram().services().sync);
    frameServices().activeSyncAgent = &agents;
    {
        const auto view = rootSyncView();
        ASSERT_NE(qobject_cast<SyncPageSlot*>(view.get()), nullptr);
        QWidget& slot = *view;
        auto* first = slot.findChild<SyncDashboard*>();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->objectName(), "sync-dashboard-one");
        settle(first->state());
        EXPECT_EQ(first->state().selectedId(), 2);
        EXPECT_TRUE(first->topBar()->agentChip()->isVisibleTo(first));
        const rest::CancelToken oldToken = first->state().cancelToken();
        QPointer<SyncDashboard> old(first);

        agents.setActive("two");
        ASSERT_TRUE(QTest::qWaitFor([&] { return old.isNull(); }, 30000));
        EXPECT_TRUE(oldToken.isCancelled());
        auto* fresh = slot.findChild<SyncDashboard*>();
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->objectName(), "sync-dashboard-two");
        // Fresh: nothing of the old agent's page came along (its first load may be over already).
        EXPECT_NE(fresh->state().selectedId(), 2);
        EXPECT_FALSE(fresh->state().cancelToken().isCancelled());
        EXPECT_FALSE(fresh->state().pageTourStarted());
        // The old page going away left the new one's tour and starter in place.
        EXPECT_TRUE(testProgram().services().tour.isRegistered(SyncTour::pageTourName));
        EXPECT_TRUE(onboarding::SyncPageTourLauncher::hasStarter(testProgram().services().tour));
        settle(fresh->state());
        EXPECT_EQ(fresh->state().selectedId(), 9);
        EXPECT_EQ(fresh->state().selectedSource()->name(), "Remote only");
    }
    EXPECT_FALSE(onboarding::SyncPageTourLauncher::hasStarter(testProgram().services().tour));
    frameServices().activeSyncAgent = nullptr;
}

}  // namespace
}  // namespace vardelo
